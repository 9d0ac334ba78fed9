/*
 * Passes each due timer to the session; `done` is tested before the first wait too, so no tick
 * precedes it.
 */
#include "session/timer_loop.h"

namespace mlink {

bool runTimerLoop(BusSession& session, TimerSchedule& timers, std::int64_t untilMs,
                  const std::function<bool()>& done) {
  if (done && done()) return true;
  while (std::optional<TimerId> fired = timers.waitForNext(untilMs)) {
    session.onTimer(*fired);
    if (done && done()) return true;
  }
  return false;
}

}  // namespace mlink
