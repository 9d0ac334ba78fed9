#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bus/device_kinds.h"

namespace mlink {

// Every value the program only reads from a device.
enum class ReadingId : std::uint8_t { Status, Temperature, Meter };

// One channel of a reading: amplifier channel 2's temperature (channels
// count from 0, like a setting's items).
struct ReadingRef {
  ReadingId id;
  std::size_t channel = 0;
  auto operator<=>(const ReadingRef&) const = default;
};

// How an answer of the reading reads.
enum class ReadingForm : std::uint8_t {
  Code,     // two characters as they came: a state code
  Degrees,  // the two characters as they came, then the unit; a number when they are digits
  Number,   // two digits; anything else is no value
};

// One row of the table of readings: where the value lives on the bus, and
// its names in the bus monitor, on the command line, in the history and in
// the metrics.
struct Reading {
  ReadingId id;
  // The kind that has it; none: every kind (the status query, which is
  // discovery's and the monitor's presence probe).
  std::optional<DeviceType> deviceType;
  char parameter;             // case-sensitive parameter letter
  std::string_view channels;  // one character per channel: "1", "1234"
  int min = 0;                // range of an answered value
  int max = 99;
  ReadingForm form;
  std::string_view name;         // the bus monitor's "Temperature"
  std::string_view historyName;  // "mlink read", the history and its exports: "temperature"
  // The gauge of /metrics, one sample per device and channel; empty: none.
  std::string_view metricName = {};
  std::string_view metricHelp = {};
  std::string_view unit = {};     // after a Degrees value: "°C"
  std::string_view meaning = {};  // the parameter catalogue's
  // Asked of every channel of the device by the poll cycle while its page
  // shows, and by the installation monitor's round.
  bool polled = false;
  // A poll that gets no value leaves the page's last one (a meter's bar);
  // else the page shows none until the next answer (a temperature's "- °C").
  bool keepsLastAnswer = false;

  bool perChannel() const { return channels.size() > 1; }
  char channelChar(std::size_t channel) const { return channels[channel]; }
  bool of(DeviceType type) const { return !deviceType || *deviceType == type; }
};

// The whole table.
std::span<const Reading> readingsTable();
// The row of a reading; every id used comes from the table.
const Reading& reading(ReadingId id);
// By its name in the history ("temperature").
const Reading* readingNamed(std::string_view historyName);
// The reading a frame to a device of `type` is about; none where it is no
// reading.
const Reading* readingOf(char type, char parameter, char channel);

// Puts another table in place of the program's own while it lives: a test
// adds a reading and follows it through the program. Not for use across
// threads.
class ScopedReadingsTable {
 public:
  explicit ScopedReadingsTable(std::span<const Reading> table);
  ~ScopedReadingsTable();
  ScopedReadingsTable(const ScopedReadingsTable&) = delete;
  ScopedReadingsTable& operator=(const ScopedReadingsTable&) = delete;

 private:
  std::span<const Reading> previous_;
};
// The program's own table, for a test table to start from.
std::span<const Reading> programReadingsTable();

// An answer as the panel, "mlink read" and the bus monitor show it: a
// temperature as its two characters as received (one that is not printable
// as \xNN) and " °C", a number as the number, anything else as it came.
std::string readingText(const Reading& r, char tens, char ones);
// The answer as a number; none when it is not two digits, or a code.
std::optional<int> readingValue(const Reading& r, char tens, char ones);

}  // namespace mlink
