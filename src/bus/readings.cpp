/*
 * Answers which value a bus frame or a name refers to, and turns the two characters of an answer
 * into text or a number. The lookups search one process-wide view, which starts on the built-in
 * constant table and can be pointed at another for a scope. They return pointers and references
 * into that table, so a result lasts no longer than the table behind it.
 */
#include "bus/readings.h"

#include <algorithm>
#include <array>

#include "bus/bus_frame.h"
#include "link/hex_text.h"

namespace mlink {
namespace {

constexpr auto kReadings = std::to_array<Reading>({
    {.id = ReadingId::Status,
     .deviceType = std::nullopt,
     .parameter = 's',
     .channels = "1",
     .form = ReadingForm::Code,
     .name = "Status",
     .historyName = "status",
     .meaning = "state code (presence probe of discovery)"},
    {.id = ReadingId::Temperature,
     .deviceType = DeviceType::Amplifier,
     .parameter = 't',
     .channels = "1234",
     .form = ReadingForm::Degrees,
     .name = "Temperature",
     .historyName = "temperature",
     .metricName = "morvaline_amplifier_temperature_celsius",
     .metricHelp = "The temperature an amplifier channel answered last, in degrees Celsius.",
     .unit = "°C",
     .meaning = "temperature of channel A..D",
     .polled = true},
    {.id = ReadingId::Meter,
     .deviceType = DeviceType::Amplifier,
     .parameter = 'v',
     .channels = "1234",
     .form = ReadingForm::Number,
     .name = "Meter",
     .historyName = "meter",
     .metricName = "morvaline_amplifier_meter",
     .metricHelp = "The meter an amplifier channel answered last (0..99).",
     .meaning = "meter of channel A..D",
     .polled = true,
     .keepsLastAnswer = true},
});

// A view, not a copy: a table put in its place must outlive its use here.
std::span<const Reading> activeReadings = kReadings;

}  // namespace

std::span<const Reading> readingsTable() {
  return activeReadings;
}

std::span<const Reading> programReadingsTable() {
  return kReadings;
}

const Reading& reading(ReadingId id) {
  // The result is dereferenced unchecked, so a substitute table needs a row for each id still
  // asked for.
  return *std::find_if(activeReadings.begin(), activeReadings.end(),
                       [id](const Reading& r) { return r.id == id; });
}

const Reading* readingNamed(std::string_view historyName) {
  const auto it =
      std::find_if(activeReadings.begin(), activeReadings.end(),
                   [historyName](const Reading& r) { return r.historyName == historyName; });
  return it == activeReadings.end() ? nullptr : &*it;
}

const Reading* readingOf(char type, char parameter, char channel) {
  for (const Reading& r : activeReadings) {
    if (r.parameter != parameter || r.channels.find(channel) == std::string_view::npos) continue;
    // A row without a device type accepts whatever letter comes, so the deviceKind test is what
    // can still turn an unknown one down.
    if (r.of(static_cast<DeviceType>(type)) && deviceKind(static_cast<DeviceType>(type))) return &r;
  }
  return nullptr;
}

// Remembers the table active at this moment, not the built-in one, so nested scopes unwind
// correctly when destroyed in reverse order.
ScopedReadingsTable::ScopedReadingsTable(std::span<const Reading> table)
    : previous_(activeReadings) {
  activeReadings = table;
}

ScopedReadingsTable::~ScopedReadingsTable() {
  activeReadings = previous_;
}

std::string readingText(const Reading& r, char tens, char ones) {
  std::string text;
  switch (r.form) {
    case ReadingForm::Number:
      // Characters that give no value leave the switch and are shown as they came, like a code.
      if (const std::optional<int> v = readingValue(r, tens, ones)) return std::to_string(*v);
      break;
    case ReadingForm::Degrees:
    case ReadingForm::Code:
      break;
  }
  appendLogByte(text, static_cast<std::uint8_t>(tens));
  appendLogByte(text, static_cast<std::uint8_t>(ones));
  // '2' and '3' become "23 °C"; the unit follows even when the characters are no digits.
  if (r.form == ReadingForm::Degrees) text += " " + std::string(r.unit);
  return text;
}

std::optional<int> readingValue(const Reading& r, char tens, char ones) {
  if (r.form == ReadingForm::Code) return std::nullopt;
  const int v = DecodeTwoDigits(tens, ones);
  // Results from kQueryValue up count as no value; the row's own min and max are not consulted.
  if (v >= kQueryValue) return std::nullopt;
  return v;
}

}  // namespace mlink
