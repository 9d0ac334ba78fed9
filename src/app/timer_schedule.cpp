/*
 * Keeps a deadline for each timer and sleeps on the given clock until the earliest running one,
 * then returns its id for the caller to handle. Nothing runs in the background: a timer ticks only
 * through waitForNext, which also sets its next deadline.
 */
#include "app/timer_schedule.h"

#include <algorithm>
#include <iterator>

namespace mlink {

TimerSchedule::TimerSchedule(Clock& clock) : clock_(clock) {
  entry(TimerId::StartUp).intervalMs = kStartUpFirstIntervalMs;
  entry(TimerId::Com).intervalMs = kComIntervalMs;
  entry(TimerId::Update).intervalMs = kUpdateIntervalMs;
  entry(TimerId::Reconnect).intervalMs = kReconnectIntervalMs;
}

void TimerSchedule::start(TimerId id) {
  Entry& e = entry(id);
  // Starting a running timer changes nothing, so repeated calls do not postpone its tick.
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
  e.intervalMs = ms > 0 ? ms : 1;
  // A running timer begins a full new period from now; a stopped one just keeps the value for its
  // next start.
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

std::optional<TimerId> TimerSchedule::waitForNext(std::int64_t untilMs) {
  std::optional<TimerId> next;
  for (TimerId id : kAllTimers) {
    const Entry& e = entry(id);
    if (!e.running || e.due > untilMs) continue;
    // On equal deadlines the timer started earlier goes first, which keeps the order of ticks
    // predictable.
    if (!next || e.due < entry(*next).due ||
        (e.due == entry(*next).due && e.order < entry(*next).order)) {
      next = id;
    }
  }
  const std::int64_t now = clock_.nowMs();
  if (!next) {
    const bool anyRunning = std::any_of(std::begin(kAllTimers), std::end(kAllTimers),
                                        [this](TimerId id) { return running(id); });
    // With no timer running it returns at once instead of sleeping until untilMs.
    if (anyRunning) clock_.sleepMs(untilMs - now);
    return std::nullopt;
  }
  Entry& e = entry(*next);
  clock_.sleepMs(e.due - now);
  // Due again one period after this tick, but never in the past: a handler
  // that blocked longer than the period does not cause a burst of ticks.
  e.due = std::max(e.due, clock_.nowMs()) + e.intervalMs;
  return next;
}

}  // namespace mlink
