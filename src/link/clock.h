#pragma once

#include <cstdint>
#include <optional>

namespace mlink {

// The system's wall clock, milliseconds since 1970 (UTC): the one place the
// program reads it. Use a Clock's wallMs() where there is one.
std::int64_t systemWallMs();

// Milliseconds on a monotonic scale, and waiting. Tests use VirtualClock so that
// long waits (a 150 s product-id wait) run in microseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowMs() = 0;
  virtual void sleepMs(std::int64_t ms) = 0;
  // The time a record, a row or a line is dated with: milliseconds since
  // 1970 (UTC). It may jump (the system's clock set); nowMs() never does.
  virtual std::int64_t wallMs() { return systemWallMs(); }
};

class SteadyClock final : public Clock {
 public:
  std::int64_t nowMs() override;
  void sleepMs(std::int64_t ms) override;
};

class VirtualClock final : public Clock {
 public:
  std::int64_t nowMs() override { return now_; }
  void sleepMs(std::int64_t ms) override {
    if (ms > 0) now_ += ms;
  }
  void advanceTo(std::int64_t t) {
    if (t > now_) now_ = t;
  }
  // The system's time unless a test pins it: then the wall clock reads
  // `wallAtZero` plus the virtual time, so records follow the virtual clock.
  std::int64_t wallMs() override { return wallAtZero_ ? *wallAtZero_ + now_ : systemWallMs(); }
  void setWallAtZero(std::int64_t wallAtZero) { wallAtZero_ = wallAtZero; }

 private:
  std::int64_t now_ = 0;
  std::optional<std::int64_t> wallAtZero_;
};

}  // namespace mlink
