#include "control/poll_cycle.h"

#include <array>
#include <string>
#include <vector>

#include "bus/readings.h"
#include "bus/settings_table.h"
#include "control/reading_display.h"
#include "control/setting_controls.h"
#include "control/status_display.h"

namespace mlink {
namespace {

// Sends what the control of a setting shows, as the device's value.
Exchange sendSetting(const ControlContext& c, SettingId id, char index, std::size_t item = 0) {
  const Setting& s = setting(id);
  const int value = controlDeviceValue(c.model, s, item);
  return c.bus.BusTransact(s.type, index, s.parameter, s.channelToSet(item),
                           static_cast<std::uint8_t>(value));
}

// Sends the first pending change of the device's page, in the table's send
// order. A list that chooses no entry (typed text that names none) has
// nothing to send: the change is taken all the same.
std::optional<Exchange> sendPendingChange(const ControlContext& c, DeviceType deviceType, char x) {
  const std::optional<SettingRef> next = c.model.pending.first(deviceType);
  if (!next) return std::nullopt;
  c.model.pending.drop(*next);
  const Setting& s = setting(next->id);
  const int position = c.model.position(*next);
  if (s.map == ControlMap::Entry && !s.inRange(position)) return std::nullopt;
  const Exchange e = sendSetting(c, s.id, x, next->item);
  nameEntry(c.model, s.id, next->item, position);
  return e;
}

std::optional<Exchange> amplifierStep(const ControlContext& c, char x) {
  PollState& poll = c.poll;
  std::optional<Exchange> sent;
  if (poll.AmpPollCounter > kAmpPollAfter) {
    poll.AmpPollCounter = 0;
    forgetReadings(c.model, DeviceType::Amplifier, true);
    const std::size_t channels = poll.AmpChannelCount == kFourChannels ? 4 : 2;
    // Channel by channel, each of its readings in the table's order.
    for (std::size_t ch = 0; ch < channels; ++ch) {
      for (const Reading& r : readingsTable()) {
        if (!r.polled || !r.of(DeviceType::Amplifier) || ch >= r.channels.size()) continue;
        const Exchange e = c.bus.BusTransact(DeviceType::Amplifier, x, r.parameter,
                                             r.channelChar(ch), kQueryValue);
        if (e.acknowledged()) takeReading(c.model, {r.id, ch}, e.answer.tens(), e.answer.ones());
      }
    }
  } else {
    sent = sendPendingChange(c, DeviceType::Amplifier, x);
  }
  // Counting ticks keeps temperatures and meters fresh (about every 3 s)
  // while the page shows, instead of reading them once per selection.
  if (poll.AmpPollCounter < kAmpPollDue) ++poll.AmpPollCounter;
  return sent;
}

// Shows a value a device reported of a setting, when it fits the control.
void showReported(const ControlContext& c, const Setting& s, const BusFrame& f) {
  const std::optional<int> value = answeredValue(s, f.tens(), f.ones());
  if (!value) return;
  int position = positionOf(s, *value);
  if (s.map == ControlMap::Entry && position >= entryCount(c.model, s.id)) position = -1;
  c.model.setPosition({s.id, 0}, position);
}

}  // namespace

void applyReport(const ControlContext& c, char index, const BusBuffer& capture) {
  BusFrame f = BusFrame::fromBytes(capture);
  // A frame addressed to a wall remote counts for the device type that sent it;
  // one addressed to every index ("A") counts for the selected one.
  const auto type = static_cast<DeviceType>(
      f.type() == letterOf(DeviceType::WallRemote) ? static_cast<char>(capture[4]) : f.type());
  const char target = f.index() == kEveryIndex ? index : f.index();
  if (type != DeviceType::SourceController || target != index) return;

  if (const Reading& status = reading(ReadingId::Status); f.parameter() == status.parameter) {
    if (f.channel() == status.channelChar(0)) {
      showStatusCode(c.model.source.status, c.stateTexts, f.tens(), f.ones());
      c.model.notRead.sourceStatus = false;
    }
    return;
  }
  // The panel's settings of the parameter: the one on the frame's channel,
  // or the only one there is whatever the channel (a set goes to channel
  // "A"). The device's value replaces every change of them that waits.
  std::vector<const Setting*> rows;
  for (const Setting& s : settingsTable()) {
    if (s.deviceType == DeviceType::SourceController && s.changes == Changes::Live &&
        s.parameter == f.parameter())
      rows.push_back(&s);
  }
  for (const Setting* s : rows) {
    if (rows.size() == 1 || s->queryChannel(0) == f.channel()) showReported(c, *s, f);
    for (std::size_t item = 0; item < s->items(); ++item) c.model.pending.drop({s->id, item});
  }
}

std::optional<Exchange> servePollTick(const ControlContext& c, bool captured,
                                      const BusBuffer& capture) {
  const std::optional<DeviceAddress> device = SelectedDevice(c.table, c.model.devices.selectedRow);
  if (!device) return std::nullopt;
  if (device->type == DeviceType::SourceController && c.model.page == Page::SourceController) {
    if (captured) {
      applyReport(c, device->index, capture);
      return std::nullopt;
    }
    return sendPendingChange(c, DeviceType::SourceController, device->index);
  }
  if (device->type == DeviceType::Amplifier && c.model.page == Page::Amplifier)
    return amplifierStep(c, device->index);
  // Any other kind on its page: the changes of its settings.
  if (const DeviceKind* kind = deviceKind(device->type); kind && c.model.page == kind->page)
    return sendPendingChange(c, device->type, device->index);
  return std::nullopt;
}

}  // namespace mlink
