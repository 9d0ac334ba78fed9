#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "link/clock.h"
#include "session/timers.h"

namespace mlink {

// The timers on a Clock, for a program's own loop (mlink, the window's bus
// thread) and for tests on a VirtualClock: a timer that is due fires once;
// ticks that were missed while a handler blocked are not made up.
class TimerSchedule final : public Timers {
 public:
  explicit TimerSchedule(Clock& clock);

  void start(TimerId id) override;
  void stop(TimerId id) override;
  void setInterval(TimerId id, int ms) override;
  bool running(TimerId id) const override;
  int interval(TimerId id) const override;

  // Waits until the next running timer is due, if that is no later than
  // `untilMs`, and returns it; its next tick is one interval later. Otherwise
  // waits until `untilMs` and returns none; with no timer running it returns
  // none at once. Ties go to the timer started first.
  std::optional<TimerId> waitForNext(std::int64_t untilMs);

  // Without waiting: the timer that is due at `nowMs` (as waitForNext would
  // choose it), with its next tick set one interval later; none when no
  // timer is due yet.
  std::optional<TimerId> takeDue(std::int64_t nowMs);
  // When the next running timer falls due; none when every timer is stopped.
  std::optional<std::int64_t> nextDueMs() const;

  // When the timer fires next; none when it is stopped.
  std::optional<std::int64_t> dueAt(TimerId id) const;

 private:
  struct Entry {
    bool running = false;
    int intervalMs = 0;
    std::int64_t due = 0;
    std::uint64_t order = 0;
  };
  Entry& entry(TimerId id) { return entries_[static_cast<std::size_t>(id)]; }
  const Entry& entry(TimerId id) const { return entries_[static_cast<std::size_t>(id)]; }
  // The running timer that falls due first, no later than `untilMs`.
  std::optional<TimerId> first(std::int64_t untilMs) const;
  void fired(TimerId id);

  Clock& clock_;
  std::array<Entry, kTimerCount> entries_{};
  std::uint64_t starts_ = 0;
};

}  // namespace mlink
