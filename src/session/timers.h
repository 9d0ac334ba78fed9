#pragma once

#include <cstddef>
#include <cstdint>

namespace mlink {

// The timers of the main window: the start-up search, the poll cycle, the
// firmware update, and the watch for a lost link coming back.
enum class TimerId : std::uint8_t { StartUp, Com, Update, Reconnect };
inline constexpr std::size_t kTimerCount = 4;
inline constexpr TimerId kAllTimers[kTimerCount] = {TimerId::StartUp, TimerId::Com, TimerId::Update,
                                                    TimerId::Reconnect};

inline constexpr int kStartUpFirstIntervalMs = 500;
inline constexpr int kStartUpRetryIntervalMs = 2000;
inline constexpr int kComIntervalMs = 100;
inline constexpr int kUpdateIntervalMs = 50;
// A lost device node is looked for this often; a lost server is retried
// with a pause that doubles from the first to the last.
inline constexpr int kReconnectIntervalMs = 1000;
inline constexpr int kReconnectLongestMs = 10000;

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
