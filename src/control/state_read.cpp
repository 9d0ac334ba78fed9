#include "control/state_read.h"

#include "control/dialog_codes.h"

#include <algorithm>
#include <string>

#include "control/setting_controls.h"
#include "control/source_labels.h"
#include "control/status_display.h"

namespace mlink {
namespace {

constexpr std::array<const char*, 3> kExtraSourceEntries = {"External", "Emergency", "Paging"};
constexpr std::size_t kSourceEntriesAfterRead = 8;
// The status code is asked after the configuration and before the live values,
// whose read order starts here.
constexpr int kLiveValuesReadOrder = 6;
// Channels 3 and 4 (items 2 and 3) are there only on a four-channel amplifier.
constexpr std::size_t kFirstOptionalChannel = 2;
constexpr int kTwoChannels = 2;
constexpr int kFourChannels = 4;

// The settings of a device type in the order the state read asks them.
std::vector<const Setting*> readOrderOf(char deviceType) {
  std::vector<const Setting*> rows;
  for (const Setting& s : settingsTable()) {
    if (s.deviceType == deviceType) rows.push_back(&s);
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Setting* a, const Setting* b) { return a->readOrder < b->readOrder; });
  return rows;
}

// Asks one item of a setting and shows an answer that fits in its control.
SettingRead readSetting(const ControlContext& c, const Setting& s, std::size_t item, char index) {
  SettingRead read{{s.id, item}};
  const Exchange e =
      c.bus.BusTransact(s.type, index, s.parameter, s.queryChannel(item), kQueryValue);
  read.result = e.result;
  if (!e.acknowledged()) return read;
  const std::optional<int> value = answeredValue(s, e.answer.tens(), e.answer.ones());
  if (!value) return read;
  setControlPosition(c.model, s.id, item, positionOf(s, *value));
  read.taken = true;
  if (s.id == SettingId::Label) {
    // The source selector names its inputs after the labels.
    std::vector<std::string>& entries = c.model.source.sourceEntries;
    if (entries.size() < item + 1) entries.resize(item + 1);
    entries[item] = std::string(kSourceLabelNames[static_cast<std::size_t>(*value)]);
  }
  return read;
}

// The empty value of a control that shows no value of the selected device.
int emptyPosition(SettingId id) {
  switch (id) {
    case SettingId::Source:
    case SettingId::Label:
      return -1;  // no entry chosen
    case SettingId::Backlight:
    case SettingId::RemoteBacklight:
      return kBacklightInitial;  // its field shows no number while not read
    default:
      return 0;
  }
}

// Before a device is read, every control of its page shows that it holds no
// value of this device yet; each answer taken fills its own again.
void markNotRead(MainWindowModel& m, char deviceType) {
  NotRead& n = m.notRead;
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != deviceType) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      if (dialogChangeWaits(m.config, s.id, item)) continue;
      setControlPosition(m, s.id, item, emptyPosition(s.id));
      n.markSetting(s.id, item, true);
    }
  }
  switch (deviceType) {
    case 'Z':
      m.source.status = StatusBox{"", std::nullopt};
      n.sourceStatus = true;
      break;
    case 'A':
      m.amplifier.status = StatusBox{"", std::nullopt};
      n.amplifierStatus = true;
      m.amplifier.temperatures.fill(kNoTemperatureText);
      n.temperatures.fill(true);
      m.amplifier.meters.fill(0);
      n.meters.fill(true);
      m.amplifier.channelAbsent.fill(false);
      break;
    case 'S':
      m.sequencer.status = StatusBox{"", std::nullopt};
      n.sequencerStatus = true;
      break;
    default:
      break;
  }
}

void readSourceController(const ControlContext& c, char x, StateReadResult& result) {
  MainWindowModel& m = c.model;
  m.page = Page::SourceController;
  m.source.name = c.deviceNames.lookup(std::string{'Z', x});
  markNotRead(m, 'Z');
  // Input names this zone has not given are no other zone's either.
  for (std::size_t i = 0; i < kInitialSourceEntries.size() && i < m.source.sourceEntries.size();
       ++i) {
    if (m.notRead.setting(SettingId::Label, i)) m.source.sourceEntries[i].clear();
  }

  for (const Setting* s : readOrderOf('Z')) {
    if (s->readOrder == kLiveValuesReadOrder) {
      const Exchange e = c.bus.BusTransact('Z', x, 's', '1', kQueryValue);
      result.status = e.result;
      if (e.acknowledged()) {
        showStatusCode(m.source.status, c.stateTexts, e.answer.tens(), e.answer.ones());
        m.notRead.sourceStatus = false;
      }
    }
    for (std::size_t item = 0; item < s->items(); ++item) {
      result.settings.push_back(readSetting(c, *s, item, x));
    }
    if (s->id == SettingId::Label) {
      if (m.source.sourceEntries.size() < kSourceEntriesAfterRead) {
        m.source.sourceEntries.resize(kSourceEntriesAfterRead);
      }
      for (std::size_t i = 0; i < kExtraSourceEntries.size(); ++i) {
        m.source.sourceEntries[5 + i] = kExtraSourceEntries[i];
      }
    }
  }
}

void readAmplifier(const ControlContext& c, char x, StateReadResult& result) {
  MainWindowModel& m = c.model;
  m.page = Page::Amplifier;
  m.amplifier.name = c.deviceNames.lookup(std::string{'A', x});
  markNotRead(m, 'A');
  c.poll.AmpChannelCount = kTwoChannels;
  const Setting& level = setting(SettingId::AmpLevel);
  for (std::size_t item = 0; item < level.items(); ++item) {
    const SettingRead read = readSetting(c, level, item, x);
    if (read.result == TransactResult::Ack && item >= kFirstOptionalChannel) {
      c.poll.AmpChannelCount = kFourChannels;
    }
    result.settings.push_back(read);
  }
  // Channels it refused are channels it does not have; silence tells
  // nothing, and leaves them not read.
  for (std::size_t item = kFirstOptionalChannel; item < kAmpChannels; ++item) {
    m.amplifier.channelAbsent[item] = result.absent({SettingId::AmpLevel, item});
  }
}

}  // namespace

bool dialogChangeWaits(const ConfigDialogModel& d, SettingId id, std::size_t item) {
  const auto waits = [](const std::string& shown, const std::vector<int>& queued, int code) {
    return pendingCodeNumber(shown) == code ||
           std::find(queued.begin(), queued.end(), code) != queued.end();
  };
  switch (id) {
    case SettingId::Label:
      return waits(d.SourceLabelCode, d.queuedSourceLabelCodes, static_cast<int>(item) + 1);
    case SettingId::Backlight:
      return waits(d.ConfigCode, d.queuedConfigCodes, 1);
    case SettingId::Ir:
      return waits(d.ConfigCode, d.queuedConfigCodes, 2);
    case SettingId::Paging:
      return waits(d.ConfigCode, d.queuedConfigCodes, 3);
    case SettingId::RemoteBacklight:
      return waits(d.ConfigCode, d.queuedConfigCodes, 11);
    case SettingId::RemoteIr:
      return waits(d.ConfigCode, d.queuedConfigCodes, 12);
    default:
      return false;
  }
}

std::optional<int> StateReadResult::channelCount() const {
  if (!device || device->type != 'A') return std::nullopt;
  int refused = 0;
  for (const SettingRead& r : settings) {
    if (r.ref.id != SettingId::AmpLevel || r.ref.item < kFirstOptionalChannel) continue;
    if (r.result == TransactResult::Ack) return kFourChannels;
    if (r.result == TransactResult::Refused) ++refused;
  }
  if (refused == kFourChannels - kTwoChannels) return kTwoChannels;
  return std::nullopt;
}

bool StateReadResult::absent(SettingRef ref) const {
  return ref.id == SettingId::AmpLevel && ref.item >= kFirstOptionalChannel &&
         channelCount() == kTwoChannels;
}

std::vector<SettingRef> StateReadResult::unread() const {
  std::vector<SettingRef> refs;
  for (const SettingRead& r : settings) {
    if (!r.taken && !absent(r.ref)) refs.push_back(r.ref);
  }
  return refs;
}

bool StateReadResult::wasRead(SettingRef ref) const {
  return std::any_of(settings.begin(), settings.end(),
                     [&](const SettingRead& r) { return r.ref == ref && r.taken; });
}

bool StateReadResult::anyAcknowledged() const {
  return status == TransactResult::Ack ||
         std::any_of(settings.begin(), settings.end(),
                     [](const SettingRead& r) { return r.result == TransactResult::Ack; });
}

bool StateReadResult::complete() const {
  return (!status || *status == TransactResult::Ack) && unread().empty();
}

StateReadResult ReadDeviceState(const ControlContext& context) {
  StateReadResult result;
  context.poll.pending.clear();
  const std::optional<DeviceAddress> device =
      SelectedDevice(context.table, context.model.devices.selectedRow);
  if (!device) return result;
  result.device = device;
  context.poll.AmpPollCounter = kAmpPollDue;
  switch (device->type) {
    case 'Z':
      readSourceController(context, device->index, result);
      break;
    case 'A':
      readAmplifier(context, device->index, result);
      break;
    case 'S':
      context.model.page = Page::PowerSequencer;
      context.model.sequencer.name = context.deviceNames.lookup(device->key());
      markNotRead(context.model, 'S');
      break;
    default:
      break;
  }
  return result;
}

}  // namespace mlink
