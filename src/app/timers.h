#pragma once

#include <cstdint>

namespace mlink {

// The three timers of the main window.
enum class TimerId : std::uint8_t { StartUp, Com, Update };

inline constexpr int kStartUpFirstIntervalMs = 500;
inline constexpr int kStartUpRetryIntervalMs = 2000;
inline constexpr int kComIntervalMs = 100;
inline constexpr int kUpdateIntervalMs = 50;

// Starts, stops and sets the interval of a timer. The window maps them to
// QTimer; the command line and the tests run them on a Clock (TimerSchedule).
// Setting the interval of a running timer restarts its period.
class Timers {
 public:
  virtual ~Timers() = default;
  virtual void start(TimerId id) = 0;
  virtual void stop(TimerId id) = 0;
  virtual void setInterval(TimerId id, int ms) = 0;
  virtual bool running(TimerId id) const = 0;
  virtual int interval(TimerId id) const = 0;
};

}  // namespace mlink
