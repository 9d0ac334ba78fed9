#pragma once

#include <optional>
#include <string>
#include <vector>

#include "control/main_window_model.h"
#include "control/poll_state.h"
#include "control/state_read.h"
#include "devices/device_table.h"

namespace mlink {

// Where a value of a page comes from.
enum class ValueSource : std::uint8_t {
  Stored,        // the name list
  ChannelCount,  // an amplifier's channel count, which its level queries tell
  Setting,       // a setting the state read asks
  Status,        // the status code the state read asks
  Derived,       // follows from a setting (the source's name)
  Measurement,   // the polled readings (temperatures, meters), which only the poll cycle reads
};

struct PanelValue {
  std::string key{};
  std::string value{};
  ValueSource source{ValueSource::Stored};
  std::optional<SettingRef> setting{};  // for Setting and Derived
  std::optional<ReadingRef> reading{};  // for Measurement

  bool operator==(const PanelValue&) const = default;
};
using PanelValues = std::vector<PanelValue>;

// What the page of a device shows, as key=value pairs named like the settings
// of "mlink set" and in the devices' own values (a level of 20 is the bus
// value 20, not a bar position).
PanelValues panelValues(const MainWindowModel& model, const PollState& poll, DeviceAddress device);

// Whether the device gave the value in the state read `read`: stored values
// always count; settings, the status, the channel count and what follows from
// them only when answered; measurements never (the state read does not ask
// them).
enum class ReadState : std::uint8_t { Read, Unread, Absent };
ReadState readStateOf(const PanelValue& value, const StateReadResult& read);
// Whether the state read asks the device for the value, so that a value it
// did not give is named as unread.
bool askedInStateRead(const PanelValue& value);

// The values of `now` that differ from `before` (or that `before` lacks), in
// the order of `now`.
PanelValues changedValues(const PanelValues& before, const PanelValues& now);

}  // namespace mlink
