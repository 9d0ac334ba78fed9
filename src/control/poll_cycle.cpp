#include "control/poll_cycle.h"

#include <array>
#include <string>

#include "bus/settings_table.h"
#include "control/setting_controls.h"
#include "control/source_labels.h"
#include "control/status_display.h"

namespace mlink {
namespace {

constexpr const char* kDegrees = " °C";

char digitChar(std::size_t n) {
  return static_cast<char>('0' + n);
}

// Sends what the control of a setting shows, as the device's value.
Exchange sendSetting(const ControlContext& c, SettingId id, char index, std::size_t item = 0) {
  const Setting& s = setting(id);
  const int value = controlDeviceValue(c.model, s, item);
  return c.bus.BusTransact(s.type, index, s.parameter, s.channelToSet(item),
                           static_cast<std::uint8_t>(value));
}

// The setting that a configuration code of the dialog names.
std::optional<SettingId> configCodeSetting(int code) {
  switch (code) {
    case 1:
      return SettingId::Backlight;
    case 2:
      return SettingId::Ir;
    case 3:
      return SettingId::Paging;
    case 11:
      return SettingId::RemoteBacklight;
    case 12:
      return SettingId::RemoteIr;
    default:
      return std::nullopt;
  }
}

// Sends the first pending change of the source controller, in priority order.
std::optional<Exchange> sendPendingSourceChange(const ControlContext& c, char x) {
  PendingChanges& p = c.poll.pending;
  MainWindowModel& m = c.model;
  ConfigDialogModel& d = m.config;

  if (p.SourceChanged) {
    p.SourceChanged = false;
    // Typed text that names no entry selects nothing: there is nothing to send.
    if (m.source.sourceIndex >= 0) return sendSetting(c, SettingId::Source, x);
    return std::nullopt;
  }
  if (d.SourceLabelCode != kNothingPending) {
    const int n = takePendingCode(d.SourceLabelCode, d.queuedSourceLabelCodes);
    if (n >= 1 && n <= 5) {
      const auto item = static_cast<std::size_t>(n - 1);
      const int label = d.labels[item];
      if (label >= 0 && label < static_cast<int>(kSourceLabelCount)) {
        const Exchange e = sendSetting(c, SettingId::Label, x, item);
        auto& entries = m.source.sourceEntries;
        if (entries.size() < item + 1) entries.resize(item + 1);
        entries[item] = std::string(kSourceLabelNames[static_cast<std::size_t>(label)]);
        return e;
      }
    }
    return std::nullopt;
  }
  if (d.ConfigCode != kNothingPending) {
    const std::optional<SettingId> id =
        configCodeSetting(takePendingCode(d.ConfigCode, d.queuedConfigCodes));
    if (id) return sendSetting(c, *id, x);
    return std::nullopt;
  }
  struct Flagged {
    bool& flag;
    SettingId id;
  };
  for (const Flagged& f :
       {Flagged{p.LevelChanged, SettingId::Level}, Flagged{p.MuteChanged, SettingId::Mute},
        Flagged{p.MicChanged, SettingId::Mic}, Flagged{p.PgmChanged, SettingId::Pgm}}) {
    if (!f.flag) continue;
    f.flag = false;
    return sendSetting(c, f.id, x);
  }
  return std::nullopt;
}

std::optional<Exchange> amplifierStep(const ControlContext& c, char x) {
  PollState& poll = c.poll;
  AmplifierPanel& amp = c.model.amplifier;
  std::optional<Exchange> sent;
  if (poll.AmpPollCounter > kAmpPollAfter) {
    poll.AmpPollCounter = 0;
    amp.temperatures.fill(kNoTemperatureText);
    c.model.notRead.temperatures.fill(true);
    const std::size_t channels = poll.AmpChannelCount == 4 ? 4 : 2;
    for (std::size_t ch = 1; ch <= channels; ++ch) {
      if (const Exchange t = c.bus.BusTransact('A', x, 't', digitChar(ch), kQueryValue);
          t.acknowledged()) {
        // Shown as received; a byte that is not printable shows as \xNN.
        std::string text;
        appendLogByte(text, static_cast<std::uint8_t>(t.answer.tens()));
        appendLogByte(text, static_cast<std::uint8_t>(t.answer.ones()));
        amp.temperatures[ch - 1] = text + kDegrees;
        c.model.notRead.temperatures[ch - 1] = false;
      }
      if (const Exchange v = c.bus.BusTransact('A', x, 'v', digitChar(ch), kQueryValue);
          v.acknowledged()) {
        if (v.answer.value() < 100) {
          amp.meters[ch - 1] = v.answer.value();
          c.model.notRead.meters[ch - 1] = false;
        }
      }
    }
  } else {
    for (std::size_t ch = 0; ch < kAmpChannels; ++ch) {
      if (!poll.pending.AmpLevelChanged[ch]) continue;
      poll.pending.AmpLevelChanged[ch] = false;
      sent = sendSetting(c, SettingId::AmpLevel, x, ch);
      break;
    }
  }
  // Counting ticks keeps temperatures and meters fresh (about every 3 s)
  // while the page shows, instead of reading them once per selection.
  if (poll.AmpPollCounter < kAmpPollDue) ++poll.AmpPollCounter;
  return sent;
}

// Shows a reported value of a setting when it fits its control.
void showReported(const ControlContext& c, SettingId id, int value) {
  const Setting& s = setting(id);
  if (s.inRange(value)) setControlPosition(c.model, id, 0, positionOf(s, value));
}

}  // namespace

void applyReport(const ControlContext& c, char index, const BusBuffer& capture) {
  BusFrame f = BusFrame::fromBytes(capture);
  // A frame addressed to a wall remote counts for the device type that sent it;
  // one addressed to every index ("A") counts for the selected one.
  const char type = f.type() == 'R' ? static_cast<char>(capture[4]) : f.type();
  const char target = f.index() == 'A' ? index : f.index();
  if (type != 'Z' || target != index) return;

  SourcePanel& s = c.model.source;
  PendingChanges& p = c.poll.pending;
  switch (f.parameter()) {
    case 's':
      if (f.channel() == '1') {
        showStatusCode(s.status, c.stateTexts, f.tens(), f.ones());
        c.model.notRead.sourceStatus = false;
      }
      break;
    case 'S':
      if (const int v = f.digit(); setting(SettingId::Source).inRange(v)) {
        setControlPosition(c.model, SettingId::Source, 0,
                           v < static_cast<int>(s.sourceEntries.size()) ? v : -1);
      }
      p.SourceChanged = false;
      break;
    case 'L':
      showReported(c, SettingId::Level, f.value());
      p.LevelChanged = false;
      break;
    case 'K':
      setControlPosition(c.model, SettingId::Mute, 0,
                         positionOf(setting(SettingId::Mute), f.digit()));
      p.MuteChanged = false;
      break;
    case 'M':
      if (f.channel() == '1') showReported(c, SettingId::Mic, f.value());
      if (f.channel() == '2') showReported(c, SettingId::Pgm, f.value());
      p.MicChanged = false;
      p.PgmChanged = false;
      break;
    default:
      break;
  }
}

std::optional<Exchange> servePollTick(const ControlContext& c, bool captured,
                                      const BusBuffer& capture) {
  const std::optional<DeviceAddress> device = SelectedDevice(c.table, c.model.devices.selectedRow);
  if (!device) return std::nullopt;
  if (device->type == 'Z' && c.model.page == Page::SourceController) {
    if (captured) {
      applyReport(c, device->index, capture);
      return std::nullopt;
    }
    return sendPendingSourceChange(c, device->index);
  }
  if (device->type == 'A' && c.model.page == Page::Amplifier)
    return amplifierStep(c, device->index);
  return std::nullopt;
}

}  // namespace mlink
