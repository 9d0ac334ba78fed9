/*
 * Offers the simulated bus through the operations of a serial adapter, with all times taken from
 * the given clock. Apart from open and close, the operations here first go through ready(), which
 * turns away a closed link, brings the bus up to the present and reports an unplugged adapter.
 * Line settings are kept here and handed to the bus as a whole when one of them changes. Only read
 * waits: it alternates between sleeping and advancing the bus.
 */
#include "sim/sim_link.h"

#include <algorithm>

namespace mlink::sim {
namespace {
// What an FTDI chip can be set to.
constexpr std::uint32_t kMinBaud = 183;
constexpr std::uint32_t kMaxBaud = 3'000'000;
constexpr std::uint8_t kHighestParity = 4;  // none, odd, even, mark, space
}  // namespace

SimLink::SimLink(const Scenario& scenario, Clock& clock, bool pace)
    : clock_(clock), bus_(scenario, pace, clock.nowMs()) {}

FtStatus SimLink::ready() {
  if (!open_) return ft::kInvalidHandle;
  bus_.advanceTo(clock_.nowMs());
  return bus_.unplugged() ? loss_.lose(notices_, "the simulated adapter", "unplugged") : ft::kOk;
}

FtStatus SimLink::open(int deviceNumber) {
  problem_.clear();
  bus_.advanceTo(clock_.nowMs());
  if (bus_.unplugged()) {
    // From here on ready() answers kInvalidHandle and no longer reports the loss.
    open_ = false;
    problem_ = "the simulated adapter has been unplugged";
    return ft::kDeviceNotFound;
  }
  if (deviceNumber != 0) return ft::kDeviceNotFound;  // there is one adapter
  // Opening twice succeeds and keeps the line settings and time-outs; only a fresh open resets
  // them.
  if (open_) return ft::kOk;
  open_ = true;
  line_ = LineSettings{};
  flow_ = kFlowNone;
  readTimeoutMs_ = 0;
  writeTimeoutMs_ = 0;
  bus_.setHostLine(line_, clock_.nowMs());
  return ft::kOk;
}

FtStatus SimLink::close() {
  if (!open_) return ft::kInvalidHandle;
  open_ = false;
  return ft::kOk;
}

FtStatus SimLink::read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) {
  got = 0;
  if (const FtStatus s = ready(); s != ft::kOk) return s;
  std::int64_t now = clock_.nowMs();
  // With a time-out of 0 the deadline is now, so read takes what has arrived and returns without
  // sleeping.
  const std::int64_t deadline = now + readTimeoutMs_;
  for (;;) {
    got += bus_.hostRead(buffer + got, wanted - got, now);
    // Running out of time also gives kOk; only `got` shows that the read fell short.
    if (got == wanted || now >= deadline) return ft::kOk;
    const std::int64_t next = bus_.nextActivityMs().value_or(deadline);
    // The deadline is still ahead here, so now + 1 cannot exceed it and the clamp's bounds are in
    // order. With now 100 and deadline 150, activity at 120 wakes at 120, activity at 400 at 150.
    const std::int64_t wake = std::clamp(next, now + 1, deadline);
    clock_.sleepMs(wake - now);
    // Stepping at least 1 ms ensures that the loop reaches its deadline even if the clock has not
    // moved.
    now = std::max(clock_.nowMs(), now + 1);
    bus_.advanceTo(now);
    // A pulled adapter fails the read in progress; what it had delivered is kept.
    if (bus_.unplugged()) return loss_.lose(notices_, "the simulated adapter", "unplugged");
  }
}

FtStatus SimLink::write(const std::uint8_t* data, std::size_t length, std::size_t& written) {
  written = 0;
  if (const FtStatus s = ready(); s != ft::kOk) return s;
  bus_.hostWrite({data, length}, clock_.nowMs());
  written = length;
  return ft::kOk;
}

FtStatus SimLink::resetDevice() {
  if (const FtStatus s = ready(); s != ft::kOk) return s;
  // The chip comes back empty, at 9600 8N1 without flow control.
  const std::int64_t now = clock_.nowMs();
  bus_.purgeHostReceive(now);
  bus_.purgeHostTransmit(now);
  line_ = LineSettings{};
  flow_ = kFlowNone;
  bus_.setHostLine(line_, now);
  return ft::kOk;
}

FtStatus SimLink::setBaudRate(std::uint32_t baud) {
  if (const FtStatus s = ready(); s != ft::kOk) return s;
  // Tested before line_ is touched, so a refused rate leaves the old settings in force.
  if (baud < kMinBaud || baud > kMaxBaud) return ft::kInvalidBaudRate;
  line_.baud = baud;
  bus_.setHostLine(line_, clock_.nowMs());
  return ft::kOk;
}

FtStatus SimLink::setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                         std::uint8_t parity) {
  if (const FtStatus s = ready(); s != ft::kOk) return s;
  if ((dataBits != 7 && dataBits != 8) || (stopBits != kStopBits1 && stopBits != 2) ||
      parity > kHighestParity) {
    return ft::kInvalidParameter;
  }
  line_.dataBits = dataBits;
  line_.stopBits = stopBits;
  line_.parity = parity;
  bus_.setHostLine(line_, clock_.nowMs());
  return ft::kOk;
}

FtStatus SimLink::setFlowControl(std::uint16_t flow, std::uint8_t /*xon*/, std::uint8_t /*xoff*/) {
  if (const FtStatus s = ready(); s != ft::kOk) return s;
  flow_ = flow;
  return ft::kOk;
}

FtStatus SimLink::purge(std::uint32_t mask) {
  if (const FtStatus s = ready(); s != ft::kOk) return s;
  if ((mask & kPurgeRx) != 0) bus_.purgeHostReceive(clock_.nowMs());
  if ((mask & kPurgeTx) != 0) bus_.purgeHostTransmit(clock_.nowMs());
  return ft::kOk;
}

FtStatus SimLink::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  if (const FtStatus s = ready(); s != ft::kOk) return s;
  readTimeoutMs_ = readMs;
  writeTimeoutMs_ = writeMs;
  return ft::kOk;
}

}  // namespace mlink::sim
