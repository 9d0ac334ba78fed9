#include "control/state_read.h"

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

void readSourceController(const ControlContext& c, char x, StateReadResult& result) {
  MainWindowModel& m = c.model;
  m.page = Page::SourceController;
  m.source.name = c.deviceNames.lookup(std::string{'Z', x});

  for (const Setting* s : readOrderOf('Z')) {
    if (s->readOrder == kLiveValuesReadOrder) {
      const Exchange e = c.bus.BusTransact('Z', x, 's', '1', kQueryValue);
      result.status = e.result;
      if (e.acknowledged())
        showStatusCode(m.source.status, c.stateTexts, e.answer.tens(), e.answer.ones());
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
  c.poll.AmpChannelCount = kTwoChannels;
  const Setting& level = setting(SettingId::AmpLevel);
  for (std::size_t item = 0; item < level.items(); ++item) {
    const SettingRead read = readSetting(c, level, item, x);
    if (read.result == TransactResult::Ack && item >= kFirstOptionalChannel) {
      c.poll.AmpChannelCount = kFourChannels;
    }
    result.settings.push_back(read);
  }
}

}  // namespace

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
      break;
    default:
      break;
  }
  return result;
}

}  // namespace mlink
