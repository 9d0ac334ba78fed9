/*
 * Fills the window model with the settings of the selected device, one bus query for each value.
 * The entry point finds the device behind the selected row, and its type letter picks the reader
 * and the page. A query yields two value characters or nothing, and the readers decode and
 * range-check numbers before they store them. The names come from the stored list and not from the
 * bus.
 */
#include "devices/state_read.h"

#include <optional>
#include <string>

#include "bus/catalogue.h"
#include "control/source_labels.h"
#include "control/status_display.h"

namespace mlink {
namespace {

constexpr std::array<const char*, 3> kExtraSourceEntries = {"External", "Emergency", "Paging"};
// The five labels asked from the device plus the three fixed entries above.
constexpr std::size_t kSourceEntriesAfterRead = 8;

// One query; the two answered value characters after Ack, none otherwise.
struct Answer {
  char tens;
  char ones;
};

std::optional<Answer> query(Bus& bus, char type, char index, char parameter, char channel) {
  if (bus.BusTransact(type, index, parameter, channel, kQueryValue) != TransactResult::Ack) {
    return std::nullopt;
  }
  // Copied out of the bus's own buffer at once, so that the answer does not depend on later
  // exchanges.
  return Answer{static_cast<char>(bus.ResponseBuffer[10]),
                static_cast<char>(bus.ResponseBuffer[11])};
}

int twoDigits(const Answer& a) {
  return DecodeTwoDigits(a.tens, a.ones);
}
int oneDigit(const Answer& a) {
  return DecodeDigit(a.ones);
}

void readSourceController(const StateReadContext& c, char x) {
  MainWindowModel& m = c.model;
  Bus& bus = c.bus;
  m.page = Page::SourceController;
  m.source.name = c.deviceNames.lookup(std::string{'Z', x});

  for (std::size_t n = 1; n <= 5; ++n) {
    const auto a = query(bus, 'Z', x, 'T', static_cast<char>('0' + n));
    if (!a) continue;
    const int v = twoDigits(*a);
    if (v < 0 || v >= static_cast<int>(kSourceLabelCount)) continue;
    // Grows just far enough for label n: if the list is empty and label 3 is the first to answer,
    // it gets three entries, the first two empty.
    if (m.source.sourceEntries.size() < n) m.source.sourceEntries.resize(n);
    m.source.sourceEntries[n - 1] = std::string(kSourceLabelNames[static_cast<std::size_t>(v)]);
    m.config.labels[n - 1] = v;
  }
  // Makes sure that indexes 5 to 7, written next, exist even when no label was answered. A longer
  // list is not cut.
  if (m.source.sourceEntries.size() < kSourceEntriesAfterRead) {
    m.source.sourceEntries.resize(kSourceEntriesAfterRead);
  }
  for (std::size_t i = 0; i < kExtraSourceEntries.size(); ++i) {
    m.source.sourceEntries[5 + i] = kExtraSourceEntries[i];
  }

  if (const auto a = query(bus, 'Z', x, 'C', '1')) {
    if (const int v = twoDigits(*a); v >= kBacklightMinimum && v <= kBacklightMaximum) {
      m.config.backlight = v;
    }
  }
  if (const auto a = query(bus, 'Z', x, 'C', '2')) {
    if (const int v = oneDigit(*a); v <= 1) m.config.irEnabled = v == 1;
  }
  if (const auto a = query(bus, 'Z', x, 'C', '3')) {
    if (const int v = oneDigit(*a); v <= 1) m.config.pagingEnabled = v == 1;
  }
  // The remote is asked as type 'R' under the same index as the 'Z' device.
  if (const auto a = query(bus, 'R', x, 'C', '1')) {
    if (const int v = twoDigits(*a); v >= kBacklightMinimum && v <= kBacklightMaximum) {
      m.config.remoteBacklight = v;
    }
  }
  if (const auto a = query(bus, 'R', x, 'C', '2')) {
    if (const int v = oneDigit(*a); v <= 1) m.config.remoteIrEnabled = v == 1;
  }
  if (const auto a = query(bus, 'Z', x, 's', '1')) {
    showStatusCode(m.source.status, c.stateTexts, a->tens, a->ones);
  }
  if (const auto a = query(bus, 'Z', x, 'S', '1')) {
    if (const int v = oneDigit(*a); v < 8) m.source.sourceIndex = v;
  }
  if (const auto a = query(bus, 'Z', x, 'L', '1')) {
    // The scale is turned round: an answer of 0 puts the bar at kBarMaximum, and an answer of
    // kBarMaximum puts it at 0. The mic and pgm values below work the same way, while the
    // amplifier faders take the answer as it is.
    if (const int v = twoDigits(*a); v <= kBarMaximum) m.source.level = kBarMaximum - v;
  }
  if (const auto a = query(bus, 'Z', x, 'K', '1')) {
    // The digit counts the other way round here: '0' means that mute is on.
    m.source.mute = a->ones == '0';
  }
  if (const auto a = query(bus, 'Z', x, 'M', '1')) {
    if (const int v = twoDigits(*a); v <= kBarMaximum) m.source.mic = kBarMaximum - v;
  }
  if (const auto a = query(bus, 'Z', x, 'M', '2')) {
    if (const int v = twoDigits(*a); v <= kBarMaximum) m.source.pgm = kBarMaximum - v;
  }
}

void readAmplifier(const StateReadContext& c, char x) {
  MainWindowModel& m = c.model;
  m.page = Page::Amplifier;
  m.amplifier.name = c.deviceNames.lookup(std::string{'A', x});
  // Two channels are assumed until channel 3 or a higher one acknowledges. That answer alone
  // raises the count to 4, even if its value is then out of range.
  c.poll.AmpChannelCount = 2;
  for (std::size_t ch = 1; ch <= kAmpChannels; ++ch) {
    const auto a = query(c.bus, 'A', x, 'L', static_cast<char>('0' + ch));
    if (!a) continue;
    if (ch >= 3) c.poll.AmpChannelCount = 4;
    if (const int v = twoDigits(*a); v <= kBarMaximum) m.amplifier.faders[ch - 1] = v;
  }
}

}  // namespace

void ReadDeviceState(const StateReadContext& context) {
  // Comes before the early return, so the pending changes are dropped even when no device is
  // selected.
  context.poll.pending.clear();
  const std::optional<DeviceAddress> device =
      SelectedDevice(context.table, context.model.devices.selectedRow);
  if (!device) return;
  // Set for every device type, not just for amplifiers.
  context.poll.AmpPollCounter = kAmpPollDue;
  switch (device->type) {
    case 'Z':
      readSourceController(context, device->index);
      break;
    case 'A':
      readAmplifier(context, device->index);
      break;
    case 'S':
      context.model.page = Page::PowerSequencer;
      context.model.sequencer.name = context.deviceNames.lookup(device->key());
      break;
    default:
      break;
  }
}

}  // namespace mlink
