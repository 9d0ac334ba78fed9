/*
 * Turns the window model and poll state into the key=value list of one device's page, and tells
 * how far each value can be relied on. panelValues builds the list and tags each entry with its
 * source; readStateOf and askedInStateRead go by that tag to judge the entry against a state read.
 * changedValues compares two such lists.
 */
#include "cli/panel_values.h"

#include <algorithm>

#include "bus/settings_table.h"
#include "control/reading_display.h"
#include "control/setting_controls.h"

namespace mlink {
namespace {

// Appends one entry per item of each setting that belongs to the device type, in table order. The
// text comes from the control's position in the model, not from the device directly.
void addSettings(PanelValues& v, const MainWindowModel& model, DeviceType deviceType) {
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != deviceType) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      v.push_back({s.cliNameOf(item), settingValueText(s, model.position({s.id, item})),
                   ValueSource::Setting, SettingRef{s.id, item}});
    }
    // A list whose entries other settings name shows the chosen entry's name.
    if (const std::vector<std::string>* entries = controlEntries(model, s.id)) {
      // A position outside the list, such as -1, or 3 with three entries, gives an empty name
      // instead of reading past the vector.
      const int chosen = model.position({s.id, 0});
      const bool entry = chosen >= 0 && chosen < static_cast<int>(entries->size());
      v.push_back({std::string(s.cliName) + "-name",
                   entry ? (*entries)[static_cast<std::size_t>(chosen)] : "", ValueSource::Derived,
                   SettingRef{s.id, 0}});
    }
  }
}

}  // namespace

PanelValues panelValues(const MainWindowModel& model, const PollState& poll, DeviceAddress device) {
  PanelValues v;
  switch (device.type) {
    case DeviceType::SourceController:
      v = {{"name", model.source.name},
           {"status", model.source.status.text, ValueSource::Status, std::nullopt}};
      addSettings(v, model, DeviceType::SourceController);
      break;
    case DeviceType::Amplifier: {
      const AmplifierPanel& a = model.amplifier;
      v = {{"name", a.name},
           {"channels", std::to_string(poll.AmpChannelCount), ValueSource::ChannelCount}};
      addSettings(v, model, DeviceType::Amplifier);
      // "temperature-1".."temperature-4", then "meter-1".."meter-4".
      for (const Reading& r : readingsTable()) {
        if (!r.polled || !r.of(DeviceType::Amplifier)) continue;
        for (std::size_t c = 0; c < r.channels.size(); ++c) {
          // Keys count from 1 but ReadingRef from 0: c = 0 gives "temperature-1" with channel 0.
          v.push_back({std::string(r.historyName) + "-" + std::to_string(c + 1),
                       shownReadingText(model, {r.id, c}), ValueSource::Measurement, std::nullopt,
                       ReadingRef{r.id, c}});
        }
      }
      break;
    }
    case DeviceType::PowerSequencer:
      v = {{"name", model.sequencer.name}};
      break;
    default:
      // Any other kind: its settings of the table.
      if (deviceKind(device.type)) addSettings(v, model, device.type);
      break;
  }
  return v;
}

ReadState readStateOf(const PanelValue& value, const StateReadResult& read) {
  switch (value.source) {
    case ValueSource::Stored:
      return ReadState::Read;
    case ValueSource::Measurement:
      return ReadState::Unread;
    case ValueSource::Status:
      return read.status == TransactResult::Ack ? ReadState::Read : ReadState::Unread;
    case ValueSource::ChannelCount:
      return read.channelCount() ? ReadState::Read : ReadState::Unread;
    case ValueSource::Setting:
    case ValueSource::Derived:
      // Setting and Derived entries must carry a SettingRef, as addSettings gives them, because it
      // is dereferenced unchecked. Absence is tested first, so a setting the device lacks is not
      // reported as merely unread.
      if (read.absent(*value.setting)) return ReadState::Absent;
      return read.wasRead(*value.setting) ? ReadState::Read : ReadState::Unread;
  }
  return ReadState::Unread;
}

// Derived is left out because its value follows from a setting that is asked under its own key.
bool askedInStateRead(const PanelValue& value) {
  return value.source == ValueSource::Setting || value.source == ValueSource::Status ||
         value.source == ValueSource::ChannelCount;
}

PanelValues changedValues(const PanelValues& before, const PanelValues& now) {
  PanelValues changed;
  for (const PanelValue& v : now) {
    // Only key and text count, so a new source or reference alone is no change. A key that has
    // gone from `now` is not reported.
    const auto same = [&](const PanelValue& b) { return b.key == v.key && b.value == v.value; };
    if (std::none_of(before.begin(), before.end(), same)) changed.push_back(v);
  }
  return changed;
}

}  // namespace mlink
