#pragma once

#include <cstdint>
#include <functional>

#include "session/bus_session.h"
#include "session/timer_schedule.h"

namespace mlink {

// The event loop of a program without a window: fires the session's timers as
// they fall due until the clock reaches `untilMs` or `done()` returns true
// (checked after every tick). Returns whether `done()` ended it.
bool runTimerLoop(BusSession& session, TimerSchedule& timers, std::int64_t untilMs,
                  const std::function<bool()>& done = {});

}  // namespace mlink
