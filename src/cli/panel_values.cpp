#include "cli/panel_values.h"

#include <algorithm>

#include "control/source_labels.h"

namespace mlink {
namespace {

std::string onOff(bool on) { return on ? "on" : "off"; }

std::string labelName(int index) {
  if (index < 0 || index >= static_cast<int>(kSourceLabelCount)) return {};
  return std::string(kSourceLabelNames[static_cast<std::size_t>(index)]);
}

}  // namespace

PanelValues panelValues(const MainWindowModel& model, const PollState& poll, DeviceAddress device) {
  PanelValues v;
  switch (device.type) {
    case 'Z': {
      const SourcePanel& s = model.source;
      const ConfigDialogModel& d = model.config;
      const bool entry = s.sourceIndex >= 0 &&
                         s.sourceIndex < static_cast<int>(s.sourceEntries.size());
      v = {{"name", s.name},
           {"status", s.status.text},
           {"source", std::to_string(s.sourceIndex)},
           {"source-name", entry ? s.sourceEntries[static_cast<std::size_t>(s.sourceIndex)] : ""},
           {"level", std::to_string(kBarMaximum - s.level)},
           {"mute", onOff(s.mute)},
           {"mic", std::to_string(kBarMaximum - s.mic)},
           {"pgm", std::to_string(kBarMaximum - s.pgm)}};
      for (std::size_t n = 0; n < d.labels.size(); ++n) {
        v.emplace_back("label" + std::to_string(n + 1), labelName(d.labels[n]));
      }
      v.insert(v.end(), {{"backlight", std::to_string(d.backlight)},
                         {"ir", onOff(d.irEnabled)},
                         {"paging", onOff(d.pagingEnabled)},
                         {"remote-backlight", std::to_string(d.remoteBacklight)},
                         {"remote-ir", onOff(d.remoteIrEnabled)}});
      break;
    }
    case 'A': {
      const AmplifierPanel& a = model.amplifier;
      v = {{"name", a.name}, {"channels", std::to_string(poll.AmpChannelCount)}};
      for (std::size_t c = 0; c < kAmpChannels; ++c) {
        v.emplace_back("amp-level-" + std::to_string(c + 1), std::to_string(a.faders[c]));
      }
      for (std::size_t c = 0; c < kAmpChannels; ++c) {
        v.emplace_back("temperature-" + std::to_string(c + 1), a.temperatures[c]);
      }
      for (std::size_t c = 0; c < kAmpChannels; ++c) {
        v.emplace_back("meter-" + std::to_string(c + 1), std::to_string(a.meters[c]));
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

PanelValues changedValues(const PanelValues& before, const PanelValues& now) {
  PanelValues changed;
  for (const auto& pair : now) {
    if (std::find(before.begin(), before.end(), pair) == before.end()) changed.push_back(pair);
  }
  return changed;
}

}  // namespace mlink
