#include "control/poll_cycle.h"

#include <array>
#include <string>

#include "bus/catalogue.h"
#include "bus/log.h"
#include "control/source_labels.h"
#include "control/status_display.h"

namespace mlink {
namespace {

constexpr const char* kNoTemperature = "- °C";
constexpr const char* kDegrees = " °C";

char digitChar(std::size_t n) { return static_cast<char>('0' + n); }

std::uint8_t busValue(int v) { return static_cast<std::uint8_t>(v); }

// Sends the configuration code of the dialog, if it names a setting.
void sendConfigCode(const PollContext& c, char x, int code) {
  const ConfigDialogModel& d = c.model.config;
  switch (code) {
    case 1: c.bus.BusTransact('Z', x, 'C', '1', busValue(d.backlight)); break;
    case 2: c.bus.BusTransact('Z', x, 'C', '2', d.irEnabled ? 1 : 0); break;
    case 3: c.bus.BusTransact('Z', x, 'C', '3', d.pagingEnabled ? 1 : 0); break;
    case 11: c.bus.BusTransact('R', x, 'C', '1', busValue(d.remoteBacklight)); break;
    case 12: c.bus.BusTransact('R', x, 'C', '2', d.remoteIrEnabled ? 1 : 0); break;
    default: break;
  }
}

int codeNumber(const std::string& code) {
  int n = 0;
  for (char ch : code) {
    if (ch < '0' || ch > '9' || n > 99) return -1;
    n = n * 10 + (ch - '0');
  }
  return code.empty() ? -1 : n;
}

// Sends the first pending change of the source controller, in priority order.
void sendPendingSourceChange(const PollContext& c, char x) {
  PendingChanges& p = c.poll.pending;
  MainWindowModel& m = c.model;
  ConfigDialogModel& d = m.config;

  if (p.SourceChanged) {
    p.SourceChanged = false;
    // Typed text that names no entry selects nothing: there is nothing to send.
    if (m.source.sourceIndex >= 0) c.bus.BusTransact('Z', x, 'S', 'A', busValue(m.source.sourceIndex));
    return;
  }
  if (d.SourceLabelCode != kNothingPending) {
    const int n = codeNumber(d.SourceLabelCode);
    if (n >= 1 && n <= 5) {
      const int label = d.labels[static_cast<std::size_t>(n - 1)];
      if (label >= 0 && label < static_cast<int>(kSourceLabelCount)) {
        c.bus.BusTransact('Z', x, 'T', digitChar(static_cast<std::size_t>(n)), busValue(label));
        auto& entries = m.source.sourceEntries;
        if (entries.size() < static_cast<std::size_t>(n)) entries.resize(static_cast<std::size_t>(n));
        entries[static_cast<std::size_t>(n - 1)] =
            std::string(kSourceLabelNames[static_cast<std::size_t>(label)]);
      }
    }
    d.SourceLabelCode = kNothingPending;
    return;
  }
  if (d.ConfigCode != kNothingPending) {
    sendConfigCode(c, x, codeNumber(d.ConfigCode));
    d.ConfigCode = kNothingPending;
    return;
  }
  if (p.LevelChanged) {
    p.LevelChanged = false;
    c.bus.BusTransact('Z', x, 'L', 'A', busValue(kBarMaximum - m.source.level));
    return;
  }
  if (p.MuteChanged) {
    p.MuteChanged = false;
    c.bus.BusTransact('Z', x, 'K', 'A', m.source.mute ? 0 : 1);
    return;
  }
  if (p.MicChanged) {
    p.MicChanged = false;
    c.bus.BusTransact('Z', x, 'M', '1', busValue(kBarMaximum - m.source.mic));
    return;
  }
  if (p.PgmChanged) {
    p.PgmChanged = false;
    c.bus.BusTransact('Z', x, 'M', '2', busValue(kBarMaximum - m.source.pgm));
  }
}

void amplifierStep(const PollContext& c, char x) {
  PollState& poll = c.poll;
  AmplifierPanel& amp = c.model.amplifier;
  if (poll.AmpPollCounter > kAmpPollAfter) {
    poll.AmpPollCounter = 0;
    amp.temperatures.fill(kNoTemperature);
    const std::size_t channels = poll.AmpChannelCount == 4 ? 4 : 2;
    for (std::size_t ch = 1; ch <= channels; ++ch) {
      const BusBuffer& r = c.bus.ResponseBuffer;
      if (c.bus.BusTransact('A', x, 't', digitChar(ch), kQueryValue) == TransactResult::Ack) {
        // Shown as received; a byte that is not printable shows as \xNN.
        std::string text;
        appendLogByte(text, r[10]);
        appendLogByte(text, r[11]);
        amp.temperatures[ch - 1] = text + kDegrees;
      }
      if (c.bus.BusTransact('A', x, 'v', digitChar(ch), kQueryValue) == TransactResult::Ack) {
        const int v = DecodeTwoDigits(static_cast<char>(r[10]), static_cast<char>(r[11]));
        if (v < 100) amp.meters[ch - 1] = v;
      }
    }
  } else {
    for (std::size_t ch = 0; ch < kAmpChannels; ++ch) {
      if (!poll.pending.AmpLevelChanged[ch]) continue;
      poll.pending.AmpLevelChanged[ch] = false;
      c.bus.BusTransact('A', x, 'L', digitChar(ch + 1), busValue(amp.faders[ch]));
      break;
    }
  }
  // Counting ticks keeps temperatures and meters fresh (about every 3 s)
  // while the page shows, instead of reading them once per selection.
  if (poll.AmpPollCounter < kAmpPollDue) ++poll.AmpPollCounter;
}

}  // namespace

void applyReport(const PollContext& c, char index, const BusBuffer& capture) {
  std::array<char, kFrameLength> f{};
  for (std::size_t i = 0; i < f.size(); ++i) f[i] = static_cast<char>(capture[i]);
  // A frame addressed to a wall remote counts for the device type that sent it.
  if (f[1] == 'R') f[1] = f[4];
  if (f[2] == 'A') f[2] = index;
  if (f[1] != 'Z' || f[2] != index) return;

  SourcePanel& s = c.model.source;
  PendingChanges& p = c.poll.pending;
  switch (f[7]) {
    case 's':
      if (f[8] == '1') showStatusCode(s.status, c.stateTexts, f[10], f[11]);
      break;
    case 'S':
      if (const int v = DecodeDigit(f[11]); v < 8) {
        s.sourceIndex = v < static_cast<int>(s.sourceEntries.size()) ? v : -1;
      }
      p.SourceChanged = false;
      break;
    case 'L':
      if (const int v = DecodeTwoDigits(f[10], f[11]); v <= kBarMaximum) s.level = kBarMaximum - v;
      p.LevelChanged = false;
      break;
    case 'K':
      s.mute = f[11] == '0';
      p.MuteChanged = false;
      break;
    case 'M':
      if (const int v = DecodeTwoDigits(f[10], f[11]); v <= kBarMaximum) {
        if (f[8] == '1') s.mic = kBarMaximum - v;
        if (f[8] == '2') s.pgm = kBarMaximum - v;
      }
      p.MicChanged = false;
      p.PgmChanged = false;
      break;
    default:
      break;
  }
}

void servePollTick(const PollContext& c, bool captured, const BusBuffer& capture) {
  const std::optional<DeviceAddress> device = SelectedDevice(c.table, c.model.devices.selectedRow);
  if (!device) return;
  if (device->type == 'Z' && c.model.page == Page::SourceController) {
    if (captured) {
      applyReport(c, device->index, capture);
    } else {
      sendPendingSourceChange(c, device->index);
    }
  } else if (device->type == 'A' && c.model.page == Page::Amplifier) {
    amplifierStep(c, device->index);
  }
}

}  // namespace mlink
