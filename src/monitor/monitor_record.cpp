#include "monitor/monitor_record.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <utility>

namespace mlink {
namespace {

constexpr std::array<std::pair<Quantity, std::string_view>, 2> kQuantityNames = {{
    {Quantity::Temperature, "temperature"},
    {Quantity::Meter, "meter"},
}};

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

std::string_view quantityName(Quantity quantity) {
  for (const auto& [q, name] : kQuantityNames) {
    if (q == quantity) return name;
  }
  return "?";
}

std::optional<Quantity> quantityNamed(std::string_view name) {
  for (const auto& [q, n] : kQuantityNames) {
    if (n == name) return q;
  }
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
  using namespace std::chrono;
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

}  // namespace mlink
