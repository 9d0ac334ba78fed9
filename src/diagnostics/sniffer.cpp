#include "diagnostics/sniffer.h"

namespace mlink {

namespace {

constexpr std::string_view kSniffPrefix = "Sniff: ";
constexpr std::size_t kPacketCaptureCapacity = 25;

// A line that never delivers a '>' must neither hold the user-interface
// thread for ever nor grow a line without end: one step takes at most this
// many bytes (the rest waits for the next tick; a 9600-baud line brings about
// 100 per tick), and one sniff line keeps at most this many.
constexpr std::size_t kMaxBytesPerStep = 512;
constexpr std::size_t kMaxSniffLineBytes = 1024;

}  // namespace

const char* snifferButtonCaption(bool enabled) {
  return enabled ? "disable Sniffer" : "enable Sniffer";
}

bool Sniffer::SnifferStep(InterfaceAdapter& adapter, Log& log) {
  switch (adapter.kind()) {
    case InterfaceKind::PacketInterface:
      return packetStep(adapter, log);
    case InterfaceKind::SerialAdapter:
      return serialStep(adapter, log);
    case InterfaceKind::NoInterface:
      return false;
  }
  return false;
}

bool Sniffer::packetStep(InterfaceAdapter& adapter, Log& log) {
  if (adapter.ReceivePacket(kCmdBusFrameIn, capture_.data(), kPacketCaptureCapacity) !=
      PacketResult::Received) {
    return false;
  }
  line_ = kSniffPrefix;
  for (std::size_t i = 0; i < kPacketCaptureCapacity; ++i) {
    appendLogByte(line_, capture_[i]);
    if (capture_[i] == '>') break;
  }
  lineBytes_ = 0;
  if (enabled_) log.append(line_);
  return true;
}

bool Sniffer::serialStep(InterfaceAdapter& adapter, Log& log) {
  Link& link = adapter.link();
  for (std::size_t taken = 0; taken < kMaxBytesPerStep; ++taken) {
    std::uint8_t byte = 0;
    std::size_t got = 0;
    link.read(&byte, 1, got);
    if (got != 1) return false;
    if (byte == '<') {
      captureLength_ = 0;
      line_ = kSniffPrefix;
      lineBytes_ = 0;
    }
    if (captureLength_ < capture_.size()) capture_[captureLength_++] = byte;
    if (lineBytes_ < kMaxSniffLineBytes) {
      appendLogByte(line_, byte);
      ++lineBytes_;
    }
    if (byte == '>') {
      if (enabled_) log.append(line_);
      return true;
    }
  }
  return false;
}

void Sniffer::Button4Click(InterfaceAdapter& adapter) {
  if (enabled_) {
    enabled_ = false;
    return;
  }
  enabled_ = true;
  line_ = kSniffPrefix;
  lineBytes_ = 0;
  adapter.link().purge(kPurgeRx);
  adapter.link().purge(kPurgeTx);
}

}  // namespace mlink
