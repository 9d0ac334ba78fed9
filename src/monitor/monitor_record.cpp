/*
 * Converts the parts of a monitor record between values and text: reading and event names, UTC
 * times and durations. Names are looked up in a table in both directions, and a value with no
 * entry there prints as "?". The parsers return nothing for text that does not fit.
 */
#include "monitor/monitor_record.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <type_traits>
#include <utility>

namespace mlink {
namespace {

// Both directions read this one table, so a kind is written and recognised under the same name. A
// new EventKind needs a row here and a larger array size; without the row it prints as "?", which
// eventKindNamed() does not recognise.
constexpr std::array<std::pair<EventKind, std::string_view>, 10> kEventNames = {{
    {EventKind::Appeared, "appeared"},
    {EventKind::StoppedAnswering, "stopped-answering"},
    {EventKind::AnswersAgain, "answers-again"},
    {EventKind::StateChanged, "state-changed"},
    {EventKind::ThresholdCrossed, "threshold-crossed"},
    {EventKind::ThresholdCleared, "threshold-cleared"},
    {EventKind::LinkLost, "link-lost"},
    {EventKind::LinkBack, "link-back"},
    {EventKind::MonitorStarted, "monitor-started"},
    {EventKind::MonitorStopped, "monitor-stopped"},
}};

}  // namespace

std::string_view quantityName(ReadingId quantity) {
  for (const Reading& r : readingsTable()) {
    if (r.id == quantity) return r.historyName;
  }
  return "?";
}

std::optional<ReadingId> quantityNamed(std::string_view name) {
  if (const Reading* r = readingNamed(name)) return r->id;
  return std::nullopt;
}

std::string_view eventKindName(EventKind kind) {
  for (const auto& [k, name] : kEventNames) {
    if (k == kind) return name;
  }
  return "?";
}

std::optional<EventKind> eventKindNamed(std::string_view name) {
  for (const auto& [k, n] : kEventNames) {
    if (n == name) return k;
  }
  return std::nullopt;
}

std::string utcText(std::int64_t timeMs) {
  if (!recordTimeValid(timeMs)) return "invalid time";
  using namespace std::chrono;
  // A plain cast rounds towards zero and would put a time before 1970 in the following day. With
  // floor, -1 falls on 1969-12-31 with inDay 86399999, which prints as 23:59:59.999.
  const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(timeMs)));
  const year_month_day ymd(day);
  const std::int64_t inDay = timeMs - duration_cast<milliseconds>(day.time_since_epoch()).count();
  const auto h = inDay / 3'600'000;
  const auto m = inDay / 60'000 % 60;
  const auto s = inDay / 1000 % 60;
  const auto ms = inDay % 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                static_cast<unsigned>(ymd.day()), static_cast<long long>(h),
                static_cast<long long>(m), static_cast<long long>(s), static_cast<long long>(ms));
  return text;
}

std::optional<std::int64_t> parseDurationMs(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // A number without a unit is in seconds; "15m" gives 15 * 60000 = 900000.
  std::int64_t unit = 1000;
  switch (text.back()) {
    case 's':
      text.remove_suffix(1);
      break;
    case 'm':
      unit = 60'000;
      text.remove_suffix(1);
      break;
    case 'h':
      unit = 3'600'000;
      text.remove_suffix(1);
      break;
    case 'd':
      unit = 86'400'000;
      text.remove_suffix(1);
      break;
    default:
      break;
  }
  // A unit alone, such as "m", has no digits left and is refused. Nine digits keep the product in
  // range: 999999999 days are about 8.6e16 ms, and an int64 holds about 9.2e18.
  if (text.empty() || text.size() > 9) return std::nullopt;
  std::int64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n * unit;
}

std::optional<std::int64_t> parseUtcTime(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  int y = 0;
  unsigned mo = 0;
  unsigned d = 0;
  int h = 0;
  int mi = 0;
  int s = 0;
  const auto number = [&](std::size_t at, std::size_t length, auto& out) {
    if (at + length > text.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + length; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      v = v * 10 + (text[i] - '0');
    }
    out = static_cast<std::remove_reference_t<decltype(out)>>(v);
    return true;
  };
  // The size test has to stay ahead of text[4] and text[7], which are read without a bounds check
  // of their own.
  if (!number(0, 4, y) || text.size() < 10 || text[4] != '-' || !number(5, 2, mo) ||
      text[7] != '-' || !number(8, 2, d)) {
    return std::nullopt;
  }
  if (text.size() > 10) {
    if ((text[10] != 'T' && text[10] != ' ') || !number(11, 2, h) || text.size() < 16 ||
        text[13] != ':' || !number(14, 2, mi)) {
      return std::nullopt;
    }
    // Only lengths 10, 16 and 19 get through, so a fraction of a second is refused.
    if (text.size() > 16 && (text.size() != 19 || text[16] != ':' || !number(17, 2, s))) {
      return std::nullopt;
    }
  }
  using namespace std::chrono;
  const year_month_day ymd{year(y), month(mo), day(d)};
  // Without ok(), sys_days() would turn 2026-02-30 into 2 March instead of refusing it.
  if (!ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
  const auto t = sys_days(ymd) + hours(h) + minutes(mi) + seconds(s);
  return duration_cast<milliseconds>(t.time_since_epoch()).count();
}

}  // namespace mlink
