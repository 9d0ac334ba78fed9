/*
 * Reads the wall and steady clocks in whole milliseconds and sleeps the calling thread.
 */
#include "link/clock.h"

#include <chrono>
#include <thread>

namespace mlink {

std::int64_t systemWallMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SteadyClock::nowMs() {
  using namespace std::chrono;
  // The steady clock's epoch is unspecified, so only differences between readings mean anything.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SteadyClock::sleepMs(std::int64_t ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace mlink
