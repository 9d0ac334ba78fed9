/*
 * Keeps a due time for each timer, measured on the given clock, and picks the earliest.
 * `waitForNext` and `takeDue` share this choice in `first` and move the chosen timer on through
 * `fired`; the first sleeps on the clock, the second compares with a time the caller supplies.
 */
#include "session/timer_schedule.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace mlink {

TimerSchedule::TimerSchedule(Clock& clock) : clock_(clock) {
  entry(TimerId::StartUp).intervalMs = kStartUpFirstIntervalMs;
  entry(TimerId::Com).intervalMs = kComIntervalMs;
  entry(TimerId::Update).intervalMs = kUpdateIntervalMs;
  entry(TimerId::Reconnect).intervalMs = kReconnectIntervalMs;
}

void TimerSchedule::start(TimerId id) {
  Entry& e = entry(id);
  // Starting a running timer changes neither its due time nor its rank among ties.
  if (e.running) return;
  e.running = true;
  e.due = clock_.nowMs() + e.intervalMs;
  e.order = ++starts_;
}

void TimerSchedule::stop(TimerId id) {
  entry(id).running = false;
}

void TimerSchedule::setInterval(TimerId id, int ms) {
  Entry& e = entry(id);
  // At least 1 ms, so that `fired` moves the due time forward.
  e.intervalMs = ms > 0 ? ms : 1;
  if (e.running) e.due = clock_.nowMs() + e.intervalMs;
}

bool TimerSchedule::running(TimerId id) const {
  return entry(id).running;
}

int TimerSchedule::interval(TimerId id) const {
  return entry(id).intervalMs;
}

std::optional<std::int64_t> TimerSchedule::dueAt(TimerId id) const {
  const Entry& e = entry(id);
  if (!e.running) return std::nullopt;
  return e.due;
}

std::optional<TimerId> TimerSchedule::first(std::int64_t untilMs) const {
  std::optional<TimerId> next;
  for (TimerId id : kAllTimers) {
    const Entry& e = entry(id);
    if (!e.running || e.due > untilMs) continue;
    if (!next || e.due < entry(*next).due ||
        (e.due == entry(*next).due && e.order < entry(*next).order)) {
      next = id;
    }
  }
  return next;
}

void TimerSchedule::fired(TimerId id) {
  // Due again one period after this tick, but never in the past: a handler
  // that blocked longer than the period does not cause a burst of ticks.
  Entry& e = entry(id);
  // With a 100 ms interval, a tick due at 1100 but taken at 1350 is next due at 1450.
  e.due = std::max(e.due, clock_.nowMs()) + e.intervalMs;
}

std::optional<TimerId> TimerSchedule::waitForNext(std::int64_t untilMs) {
  const std::optional<TimerId> next = first(untilMs);
  const std::int64_t now = clock_.nowMs();
  if (!next) {
    // `first` also finds nothing when timers run but fall due after `untilMs`; only then is there
    // a reason to sleep.
    const bool anyRunning = std::any_of(std::begin(kAllTimers), std::end(kAllTimers),
                                        [this](TimerId id) { return running(id); });
    if (anyRunning) clock_.sleepMs(untilMs - now);
    return std::nullopt;
  }
  clock_.sleepMs(entry(*next).due - now);
  // Rescheduled before the caller handles the tick, so a `stop` or `setInterval` in the handler
  // has the last word.
  fired(*next);
  return next;
}

std::optional<TimerId> TimerSchedule::takeDue(std::int64_t nowMs) {
  const std::optional<TimerId> next = first(nowMs);
  if (next) fired(*next);
  return next;
}

std::optional<std::int64_t> TimerSchedule::nextDueMs() const {
  const std::optional<TimerId> next = first(std::numeric_limits<std::int64_t>::max());
  if (!next) return std::nullopt;
  return entry(*next).due;
}

}  // namespace mlink
