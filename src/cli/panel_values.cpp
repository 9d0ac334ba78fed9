#include "cli/panel_values.h"

#include <algorithm>

#include "bus/settings_table.h"
#include "control/setting_controls.h"
#include "control/source_labels.h"

namespace mlink {
namespace {

std::string labelName(int index) {
  if (index < 0 || index >= static_cast<int>(kSourceLabelCount)) return {};
  return std::string(kSourceLabelNames[static_cast<std::size_t>(index)]);
}

// A setting as "mlink set" takes it: switches as on/off, labels by name,
// everything else as the device's value.
std::string settingText(const MainWindowModel& model, const Setting& s, std::size_t item) {
  if (s.isSwitch()) return controlPosition(model, s.id, item) != 0 ? "on" : "off";
  if (s.id == SettingId::Label) return labelName(controlPosition(model, s.id, item));
  return std::to_string(controlDeviceValue(model, s, item));
}

void addSettings(PanelValues& v, const MainWindowModel& model, char deviceType) {
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != deviceType) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      v.push_back({s.cliNameOf(item), settingText(model, s, item), ValueSource::Setting,
                   SettingRef{s.id, item}});
    }
    if (s.id == SettingId::Source) {
      const SourcePanel& p = model.source;
      const bool entry =
          p.sourceIndex >= 0 && p.sourceIndex < static_cast<int>(p.sourceEntries.size());
      v.push_back({"source-name",
                   entry ? p.sourceEntries[static_cast<std::size_t>(p.sourceIndex)] : "",
                   ValueSource::Derived, SettingRef{s.id, 0}});
    }
  }
}

}  // namespace

PanelValues panelValues(const MainWindowModel& model, const PollState& poll, DeviceAddress device) {
  PanelValues v;
  switch (device.type) {
    case 'Z':
      v = {{"name", model.source.name},
           {"status", model.source.status.text, ValueSource::Status, std::nullopt}};
      addSettings(v, model, 'Z');
      break;
    case 'A': {
      const AmplifierPanel& a = model.amplifier;
      v = {{"name", a.name},
           {"channels", std::to_string(poll.AmpChannelCount), ValueSource::ChannelCount}};
      addSettings(v, model, 'A');
      for (std::size_t c = 0; c < kAmpChannels; ++c) {
        v.push_back({"temperature-" + std::to_string(c + 1), a.temperatures[c],
                     ValueSource::Measurement, std::nullopt});
      }
      for (std::size_t c = 0; c < kAmpChannels; ++c) {
        v.push_back({"meter-" + std::to_string(c + 1), std::to_string(a.meters[c]),
                     ValueSource::Measurement, std::nullopt});
      }
      break;
    }
    case 'S':
      v = {{"name", model.sequencer.name}};
      break;
    default:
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
      if (read.absent(*value.setting)) return ReadState::Absent;
      return read.wasRead(*value.setting) ? ReadState::Read : ReadState::Unread;
  }
  return ReadState::Unread;
}

bool askedInStateRead(const PanelValue& value) {
  return value.source == ValueSource::Setting || value.source == ValueSource::Status ||
         value.source == ValueSource::ChannelCount;
}

PanelValues changedValues(const PanelValues& before, const PanelValues& now) {
  PanelValues changed;
  for (const PanelValue& v : now) {
    const auto same = [&](const PanelValue& b) { return b.key == v.key && b.value == v.value; };
    if (std::none_of(before.begin(), before.end(), same)) changed.push_back(v);
  }
  return changed;
}

}  // namespace mlink
