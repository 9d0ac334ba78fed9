#include "diagnostics/sniffer.h"

#include <algorithm>

namespace mlink {

namespace {

constexpr std::string_view kSniffPrefix = "Sniff: ";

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

bool Sniffer::SnifferStep(Bus& bus) {
  InterfaceAdapter& adapter = bus.adapter();
  Log& log = bus.log();
  // Frames that a transaction heard but did not take came before anything
  // that waits on the line now.
  if (const std::optional<KeptFrame> kept = adapter.reports().take()) {
    std::copy(kept->bytes.begin(), kept->bytes.begin() + kept->length, chunk_.begin());
    std::fill(chunk_.begin() + kept->length, chunk_.end(), kResponseFill);
    // A frame half taken from the line before the exchange was purged with it.
    captureLength_ = 0;
    // The transaction that heard it showed it to the tap and noted it then.
    return takeWholeFrame(log);
  }
  FramePort& port = adapter.port();
  for (std::size_t taken = 0; taken < kMaxBytesPerStep; ++taken) {
    const BusBytes got = port.readBusBytes(chunk_);
    if (got.noise) {
      bus.noise(std::span(chunk_).first(got.count), got.length);
      continue;
    }
    if (got.count == 0) return false;
    if (got.wholeFrame) {
      heardOnLine(bus, std::span(chunk_).first(kFrameLength));
      return takeWholeFrame(log);
    }
    const std::uint8_t byte = chunk_[0];
    if (byte == '<') {
      captureLength_ = 0;
      captureTapped_ = false;
      line_ = kSniffPrefix;
      lineBytes_ = 0;
    }
    if (captureLength_ < capture_.size()) capture_[captureLength_++] = byte;
    if (lineBytes_ < kMaxSniffLineBytes) {
      appendLogByte(line_, byte);
      ++lineBytes_;
    }
    if (byte == '>') {
      // Bytes that continue a frame already ended are no new frame.
      if (!captureTapped_) heardOnLine(bus, std::span(capture_).first(captureLength_));
      captureTapped_ = true;
      if (enabled_) log.appendAs(kLineReport, line_);
      return true;
    }
  }
  return false;
}

void Sniffer::heardOnLine(Bus& bus, std::span<const std::uint8_t> frame) {
  if (FrameTap* tap = bus.adapter().frameTap()) tap->frame(FrameWay::Heard, frame);
  // A whole frame names who sent it to whom; the end of one whose beginning
  // another reader took still may.
  if (frame.size() == kFrameLength && frame.front() == '<' && frame.back() == '>') {
    bus.heardBetweenExchanges(frame);
  } else if (!frame.empty() && frame.front() != '<' && frame.back() == '>') {
    bus.heardTailBetweenExchanges(frame);
  }
}

bool Sniffer::takeWholeFrame(Log& log) {
  std::copy(chunk_.begin(), chunk_.end(), capture_.begin());
  line_ = kSniffPrefix;
  for (std::uint8_t b : chunk_) {
    appendLogByte(line_, b);
    if (b == '>') break;
  }
  lineBytes_ = 0;
  if (enabled_) log.appendAs(kLineReport, line_);
  return true;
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
