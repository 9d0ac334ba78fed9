#include "link/ftdi_stream.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace mlink {

namespace {

// Every packet from the chip starts with its modem and line status.
constexpr std::size_t kStatusBytes = 2;
// What one transfer asks for at most: libftdi's own read chunk.
constexpr std::size_t kMaxTransfer = 4096;

int usbTimeout(std::int64_t leftMs) {
  return static_cast<int>(std::clamp<std::int64_t>(leftMs, FtdiStream::kMinUsbTimeoutMs, INT_MAX));
}

}  // namespace

void FtdiStream::start(std::size_t packetSize) {
  packetSize_ = packetSize > kStatusBytes ? packetSize : 64;
  pending_.clear();
  pendingStart_ = 0;
  why_.clear();
}

std::size_t FtdiStream::take(std::uint8_t* buffer, std::size_t wanted) {
  const std::size_t n = std::min(wanted, pending_.size() - pendingStart_);
  if (n > 0) std::memcpy(buffer, pending_.data() + pendingStart_, n);
  pendingStart_ += n;
  if (pendingStart_ == pending_.size()) {
    pending_.clear();
    pendingStart_ = 0;
  }
  return n;
}

bool FtdiStream::goneAfter(FtdiPipe::Result result, bool in) {
  const std::string name = pipe_.lastErrorName();
  switch (result) {
    case FtdiPipe::Result::Ok:
    case FtdiPipe::Result::TimedOut:
      return false;
    case FtdiPipe::Result::NoDevice:
      why_ = "the adapter is gone (" + name + ")";
      return true;
    case FtdiPipe::Result::Stalled:
      if (pipe_.clearStall(in)) return false;
      why_ = "its USB endpoint stalled and does not clear (" + name + ")";
      return true;
    case FtdiPipe::Result::IoError:
    case FtdiPipe::Result::Other:
      // A transfer fails this way both when the adapter was pulled and when
      // the bus was disturbed for a moment; only the first ends the link.
      if (pipe_.answers()) return false;
      why_ = "a USB transfer failed (" + name + ") and the adapter no longer answers";
      return true;
  }
  return false;
}

bool FtdiStream::fetch(int timeoutMs, std::size_t wantedPayload, bool& payload) {
  // Whole packets only: a buffer that ends inside one makes the host
  // controller report an overflow.
  const std::size_t perPacket = packetSize_ - kStatusBytes;
  const std::size_t packets = std::max<std::size_t>(1, (wantedPayload + perPacket - 1) / perPacket);
  const std::size_t size =
      std::min(packets, std::max<std::size_t>(1, kMaxTransfer / packetSize_)) * packetSize_;
  transfer_.resize(size);
  std::size_t n = 0;
  const FtdiPipe::Result result = pipe_.bulkIn(transfer_.data(), size, timeoutMs, n);
  n = std::min(n, size);
  // What came is delivered whatever the transfer's end: a time-out after
  // some packets still brought them.
  for (std::size_t at = 0; at < n; at += packetSize_) {
    const std::size_t end = std::min(n, at + packetSize_);
    if (end > at + kStatusBytes) {
      pending_.insert(pending_.end(),
                      transfer_.begin() + static_cast<std::ptrdiff_t>(at + kStatusBytes),
                      transfer_.begin() + static_cast<std::ptrdiff_t>(end));
      payload = true;
    }
  }
  return !goneAfter(result, true);
}

bool FtdiStream::read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got,
                      std::uint32_t timeoutMs) {
  got = take(buffer, wanted);
  const std::int64_t deadline = clock_.nowMs() + timeoutMs;
  // Even a read without time to wait asks the chip once for what it has.
  bool asked = false;
  while (got < wanted) {
    const std::int64_t before = clock_.nowMs();
    if (asked && before >= deadline) break;
    asked = true;
    bool payload = false;
    const bool alive = fetch(usbTimeout(deadline - before), wanted - got, payload);
    got += take(buffer + got, wanted - got);
    if (!alive) return false;
    // A pipe that answers at once with nothing would make this loop spin.
    if (!payload && clock_.nowMs() == before) clock_.sleepMs(1);
  }
  return true;
}

bool FtdiStream::write(const std::uint8_t* data, std::size_t length, std::size_t& written,
                       std::uint32_t timeoutMs) {
  written = 0;
  const std::int64_t deadline = clock_.nowMs() + timeoutMs;
  bool asked = false;
  while (written < length) {
    const std::int64_t before = clock_.nowMs();
    if (asked && before >= deadline) break;
    asked = true;
    std::size_t n = 0;
    const FtdiPipe::Result result =
        pipe_.bulkOut(data + written, length - written, usbTimeout(deadline - before), n);
    written += std::min(n, length - written);
    // A transfer that ran into the time-out is a short write.
    if (result == FtdiPipe::Result::TimedOut) break;
    if (goneAfter(result, false)) return false;
    if (n == 0 && clock_.nowMs() == before) clock_.sleepMs(1);
  }
  return true;
}

bool FtdiStream::discardInput() {
  pending_.clear();
  pendingStart_ = 0;
  const std::int64_t end = clock_.nowMs() + kDrainMs;
  // A real chip answers an empty receive queue with a packet of status
  // bytes within a latency period, an emulated one lets the transfer run
  // into its time-out: either ends the drain.
  for (;;) {
    bool payload = false;
    const bool alive = fetch(kMinUsbTimeoutMs, kMaxTransfer, payload);
    pending_.clear();
    pendingStart_ = 0;
    if (!alive) return false;
    if (!payload || clock_.nowMs() >= end) return true;
  }
}

}  // namespace mlink
