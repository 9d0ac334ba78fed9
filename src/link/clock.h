#pragma once

#include <cstdint>

namespace mlink {

// Milliseconds on a monotonic scale, and waiting. Tests use VirtualClock so that
// long waits (a 150 s product-id wait) run in microseconds.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t nowMs() = 0;
  virtual void sleepMs(std::int64_t ms) = 0;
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

 private:
  std::int64_t now_ = 0;
};

}  // namespace mlink
