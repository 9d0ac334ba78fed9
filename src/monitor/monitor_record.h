#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bus/readings.h"

namespace mlink {

// What the installation monitor reads and keeps. Times are milliseconds
// since 1970 (UTC): a history outlives the run that wrote it.

// "temperature", "meter": a reading's name in the history and its exports
// (the table of readings' history name).
std::string_view quantityName(ReadingId quantity);
std::optional<ReadingId> quantityNamed(std::string_view name);

struct Sample {
  std::int64_t timeMs = 0;
  std::string device;  // "A1"
  ReadingId quantity = ReadingId::Temperature;
  int channel = 1;  // 1..4
  double value = 0;
  bool operator==(const Sample&) const = default;
};

enum class EventKind : std::uint8_t {
  Appeared,          // answered the monitor for the first time in this run
  StoppedAnswering,  // missed its presence probe twice in a row
  AnswersAgain,
  StateChanged,      // a new state code (source controllers, also amplifiers and sequencers)
  ThresholdCrossed,  // an amplifier channel went above its threshold
  ThresholdCleared,  // and came back below it (less the hysteresis)
  LinkLost,
  LinkBack,
  MonitorStarted,
  MonitorStopped,
};

// "appeared", "stopped-answering", ...: the names in the history.
std::string_view eventKindName(EventKind kind);
std::optional<EventKind> eventKindNamed(std::string_view name);

struct MonitorEvent {
  std::int64_t timeMs = 0;
  std::string device;  // empty for the link and the monitor itself
  EventKind kind = EventKind::MonitorStarted;
  std::string text;  // one line for the technician, without the time
  bool operator==(const MonitorEvent&) const = default;
};

// The times a record may carry: within 10 000 years (of 365.2425 days) of
// 1970 either way. A time beyond, read from a file, is a damaged or foreign
// record: its arithmetic would overflow, and no monitor ran then.
inline constexpr std::int64_t kMaxRecordTimeMs = 10'000LL * 31'556'952'000LL;
constexpr bool recordTimeValid(std::int64_t timeMs) {
  return timeMs >= -kMaxRecordTimeMs && timeMs <= kMaxRecordTimeMs;
}

// "2026-12-16T21:50:07.250Z": a time of the history as UTC text; "invalid
// time" for one that is not recordTimeValid().
std::string utcText(std::int64_t timeMs);

// "90s", "15m", "2h", "7d" or a number of seconds, in ms; none otherwise.
std::optional<std::int64_t> parseDurationMs(std::string_view text);
// "2026-12-16T21:50:07Z", "2026-12-16T21:50Z", "2026-12-16 21:50" or
// "2026-12-16" (all UTC), in ms since 1970; none otherwise.
std::optional<std::int64_t> parseUtcTime(std::string_view text);

}  // namespace mlink
