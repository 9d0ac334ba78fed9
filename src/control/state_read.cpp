#include "control/state_read.h"

#include <algorithm>
#include <string>

#include "control/reading_display.h"
#include "control/setting_controls.h"
#include "control/status_display.h"

namespace mlink {
namespace {

// Channels 3 and 4 (items 2 and 3) are there only on a four-channel amplifier.
constexpr std::size_t kFirstOptionalChannel = 2;

// The settings of a device type in the order the state read asks them.
std::vector<const Setting*> readOrderOf(DeviceType deviceType) {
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
  c.model.setPosition({s.id, item}, position);
  read.taken = true;
  nameEntry(c.model, s.id, item, position);
  return read;
}

void showChannels(const ControlContext& c, const StateReadResult& result);
void readStatus(const ControlContext& c, char x, StateReadResult& result);

void readSourceController(const ControlContext& c, char x, StateReadResult& result) {
  MainWindowModel& m = c.model;
  m.page = Page::SourceController;
  m.source.name = c.deviceNames.lookup(DeviceAddress{DeviceType::SourceController, x}.key());
  markPageNotRead(m, DeviceType::SourceController);
  // Entry names this zone has not given are no other zone's either.
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != DeviceType::SourceController || !s.namesEntriesOf) continue;
    std::vector<std::string>* entries = controlEntries(m, *s.namesEntriesOf);
    for (std::size_t i = 0; entries && i < s.items() && i < entries->size(); ++i) {
      if (m.notRead.setting(s.id, i)) (*entries)[i].clear();
    }
  }

  // The status code is asked after the configuration, before the live values.
  bool statusAsked = false;
  for (const Setting* s : readOrderOf(DeviceType::SourceController)) {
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
  m.amplifier.name = c.deviceNames.lookup(DeviceAddress{DeviceType::Amplifier, x}.key());
  markPageNotRead(m, DeviceType::Amplifier);
  c.poll.AmpChannelCount = kTwoChannels;
  for (const Setting* s : readOrderOf(DeviceType::Amplifier)) {
    for (std::size_t item = 0; item < s->items(); ++item) {
      result.settings.push_back(readSetting(c, *s, item, x));
    }
  }
  showChannels(c, result);
}

void showChannels(const ControlContext& c, const StateReadResult& result) {
  if (result.channelCount() == kFourChannels) c.poll.AmpChannelCount = kFourChannels;
  // Channels it refused are channels it does not have; silence tells
  // nothing, and leaves them not read.
  const SettingId first = readOrderOf(DeviceType::Amplifier).front()->id;
  for (std::size_t item = kFirstOptionalChannel; item < kAmpChannels; ++item) {
    c.model.amplifier.channelAbsent[item] = result.absent({first, item});
  }
}

void readStatus(const ControlContext& c, char x, StateReadResult& result) {
  const Reading& status = reading(ReadingId::Status);
  const Exchange e = c.bus.BusTransact(DeviceType::SourceController, x, status.parameter,
                                       status.channelChar(0), kQueryValue);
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
  if (!c.bus.answerTimes().took(device) || c.bus.answerTimes().beyondWait(device)) return;
  if (result.status == TransactResult::NoAnswer) readStatus(c, device.index, result);
  for (SettingRead& r : result.settings) {
    if (r.result != TransactResult::NoAnswer) continue;
    r = readSetting(c, setting(r.ref.id), r.ref.item, device.index);
    addMoreEntries(c.model, r.ref.id);
  }
  if (device.type == DeviceType::Amplifier) showChannels(c, result);
}

}  // namespace

std::optional<int> StateReadResult::channelCount() const {
  if (!device || device->type != DeviceType::Amplifier) return std::nullopt;
  int refused = 0;
  const auto firstAsked = std::find_if(settings.begin(), settings.end(), [](const SettingRead& r) {
    return setting(r.ref.id).items() > kFirstOptionalChannel;
  });
  if (firstAsked == settings.end()) return std::nullopt;
  for (const SettingRead& r : settings) {
    if (r.ref.id != firstAsked->ref.id || r.ref.item < kFirstOptionalChannel) continue;
    if (r.result == TransactResult::Ack) return kFourChannels;
    if (r.result == TransactResult::Refused) ++refused;
  }
  if (refused == kFourChannels - kTwoChannels) return kTwoChannels;
  return std::nullopt;
}

bool StateReadResult::absent(SettingRef ref) const {
  return setting(ref.id).hasChannels() && ref.item >= kFirstOptionalChannel &&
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
  // An empty status, as for an amplifier, compares unequal to Ack and leaves the decision to the
  // settings.
  return status == TransactResult::Ack ||
         std::any_of(settings.begin(), settings.end(),
                     [](const SettingRead& r) { return r.result == TransactResult::Ack; });
}

bool StateReadResult::complete() const {
  // A missing status does not count against the read, because only source controllers are asked
  // for one. A result without any queries, as for a sequencer, is complete too.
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
    case DeviceType::SourceController:
      readSourceController(context, device->index, result);
      askAgainWhatCameLate(context, *device, result);
      break;
    case DeviceType::Amplifier:
      readAmplifier(context, device->index, result);
      askAgainWhatCameLate(context, *device, result);
      break;
    case DeviceType::PowerSequencer:
      context.model.sequencer.name = context.deviceNames.lookup(device->key());
      [[fallthrough]];
    default:
      // Any other kind: its page, at its empty values, and its settings of
      // the table (a sequencer has none), in their read order.
      if (const DeviceKind* kind = deviceKind(device->type)) {
        context.model.page = kind->page;
        markPageNotRead(context.model, device->type);
        for (const Setting* s : readOrderOf(device->type)) {
          for (std::size_t item = 0; item < s->items(); ++item) {
            result.settings.push_back(readSetting(context, *s, item, device->index));
          }
        }
        if (!result.settings.empty()) askAgainWhatCameLate(context, *device, result);
      }
      break;
  }
  return result;
}

void markPageNotRead(MainWindowModel& m, DeviceType deviceType) {
  NotRead& n = m.notRead;
  forgetReadings(m, deviceType);
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != deviceType) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      // A dialog change that waits keeps the user's value.
      if (m.pending.has({s.id, item})) continue;
      m.setPosition({s.id, item}, s.emptyPosition);
      n.markSetting(s.id, item, true);
    }
  }
  switch (deviceType) {
    case DeviceType::SourceController:
      m.source.status = StatusBox{"", std::nullopt};
      n.sourceStatus = true;
      break;
    case DeviceType::Amplifier:
      m.amplifier.status = StatusBox{"", std::nullopt};
      n.amplifierStatus = true;
      m.amplifier.channelAbsent.fill(false);
      break;
    case DeviceType::PowerSequencer:
      m.sequencer.status = StatusBox{"", std::nullopt};
      n.sequencerStatus = true;
      break;
    default:
      break;
  }
}

}  // namespace mlink
