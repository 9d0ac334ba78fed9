#include "control/state_read.h"

#include <algorithm>
#include <string>

#include "control/setting_controls.h"
#include "control/status_display.h"

namespace mlink {
namespace {

// Channels 3 and 4 (items 2 and 3) are there only on a four-channel amplifier.
constexpr std::size_t kFirstOptionalChannel = 2;
constexpr int kChannelsOfTwo = 2;
constexpr int kChannelsOfFour = 4;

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
  const int position = positionOf(s, *value);
  setControlPosition(c.model, s.id, item, position);
  read.taken = true;
  nameEntry(c.model, s.id, item, position);
  return read;
}

void showChannels(const ControlContext& c, const StateReadResult& result);
void readStatus(const ControlContext& c, char x, StateReadResult& result);

void readSourceController(const ControlContext& c, char x, StateReadResult& result) {
  MainWindowModel& m = c.model;
  m.page = Page::SourceController;
  m.source.name = c.deviceNames.lookup(std::string{'Z', x});
  markPageNotRead(m, 'Z');
  // Entry names this zone has not given are no other zone's either.
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != 'Z' || !s.namesEntriesOf) continue;
    std::vector<std::string>* entries = controlEntries(m, *s.namesEntriesOf);
    for (std::size_t i = 0; entries && i < s.items() && i < entries->size(); ++i) {
      if (m.notRead.setting(s.id, i)) (*entries)[i].clear();
    }
  }

  // The status code is asked after the configuration, before the live values.
  bool statusAsked = false;
  for (const Setting* s : readOrderOf('Z')) {
    if (!statusAsked && s->changes == Changes::Live) {
      statusAsked = true;
      readStatus(c, x, result);
    }
    for (std::size_t item = 0; item < s->items(); ++item) {
      result.settings.push_back(readSetting(c, *s, item, x));
    }
    addMoreEntries(m, s->id);
  }
}

void readAmplifier(const ControlContext& c, char x, StateReadResult& result) {
  MainWindowModel& m = c.model;
  m.page = Page::Amplifier;
  m.amplifier.name = c.deviceNames.lookup(std::string{'A', x});
  markPageNotRead(m, 'A');
  c.poll.AmpChannelCount = kChannelsOfTwo;
  for (const Setting* s : readOrderOf('A')) {
    for (std::size_t item = 0; item < s->items(); ++item) {
      result.settings.push_back(readSetting(c, *s, item, x));
    }
  }
  showChannels(c, result);
}

void showChannels(const ControlContext& c, const StateReadResult& result) {
  if (result.channelCount() == kChannelsOfFour) c.poll.AmpChannelCount = kChannelsOfFour;
  // Channels it refused are channels it does not have; silence tells
  // nothing, and leaves them not read.
  const SettingId first = readOrderOf('A').front()->id;
  for (std::size_t item = kFirstOptionalChannel; item < kAmpChannels; ++item) {
    c.model.amplifier.channelAbsent[item] = result.absent({first, item});
  }
}

void readStatus(const ControlContext& c, char x, StateReadResult& result) {
  const Exchange e = c.bus.BusTransact('Z', x, 's', '1', kQueryValue);
  result.status = e.result;
  if (e.acknowledged()) {
    showStatusCode(c.model.source.status, c.stateTexts, e.answer.tens(), e.answer.ones());
    c.model.notRead.sourceStatus = false;
  }
}

// A device whose late answer came during the read (the listen before a
// later query heard it) is waited for as long as it took from then on: what
// it did not give in time is asked once more.
void askAgainWhatCameLate(const ControlContext& c, DeviceAddress device, StateReadResult& result) {
  const BusAddress address{device.type, device.index};
  if (!c.bus.answerTimes().took(address) || c.bus.answerTimes().beyondWait(address)) return;
  if (result.status == TransactResult::NoAnswer) readStatus(c, device.index, result);
  for (SettingRead& r : result.settings) {
    if (r.result != TransactResult::NoAnswer) continue;
    r = readSetting(c, setting(r.ref.id), r.ref.item, device.index);
    addMoreEntries(c.model, r.ref.id);
  }
  if (device.type == 'A') showChannels(c, result);
}

}  // namespace

std::optional<int> StateReadResult::channelCount() const {
  if (!device || device->type != 'A') return std::nullopt;
  int refused = 0;
  const auto firstAsked = std::find_if(settings.begin(), settings.end(), [](const SettingRead& r) {
    return setting(r.ref.id).items() > kFirstOptionalChannel;
  });
  if (firstAsked == settings.end()) return std::nullopt;
  for (const SettingRead& r : settings) {
    if (r.ref.id != firstAsked->ref.id || r.ref.item < kFirstOptionalChannel) continue;
    if (r.result == TransactResult::Ack) return kChannelsOfFour;
    if (r.result == TransactResult::Refused) ++refused;
  }
  if (refused == kChannelsOfFour - kChannelsOfTwo) return kChannelsOfTwo;
  return std::nullopt;
}

bool StateReadResult::absent(SettingRef ref) const {
  return setting(ref.id).deviceType == 'A' && ref.item >= kFirstOptionalChannel &&
         channelCount() == kChannelsOfTwo;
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
  context.model.pending.dropLive();
  const std::optional<DeviceAddress> device =
      SelectedDevice(context.table, context.model.devices.selectedRow);
  if (!device) return result;
  result.device = device;
  context.poll.AmpPollCounter = kAmpPollDue;
  switch (device->type) {
    case 'Z':
      readSourceController(context, device->index, result);
      askAgainWhatCameLate(context, *device, result);
      break;
    case 'A':
      readAmplifier(context, device->index, result);
      askAgainWhatCameLate(context, *device, result);
      break;
    case 'S':
      context.model.page = Page::PowerSequencer;
      context.model.sequencer.name = context.deviceNames.lookup(device->key());
      markPageNotRead(context.model, 'S');
      break;
    default:
      break;
  }
  return result;
}

void markPageNotRead(MainWindowModel& m, char deviceType) {
  NotRead& n = m.notRead;
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != deviceType) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      // A dialog change that waits keeps the user's value.
      if (m.pending.has({s.id, item})) continue;
      setControlPosition(m, s.id, item, s.emptyPosition);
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

}  // namespace mlink
