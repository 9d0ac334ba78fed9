/*
 * Plays the far end of a link in virtual time. feed() queues bytes with arrival times, read()
 * takes those due by its deadline and moves the clock instead of sleeping, and write() hands its
 * bytes to onWrite, which can feed the answer that the next read finds. Each link operation logs
 * itself before it looks up its scripted status, so a refused call shows up in calls too.
 */
#include "link/scripted_link.h"
#include "link/hex_text.h"

#include <algorithm>

namespace mlink {

void ScriptedLink::feed(std::span<const std::uint8_t> bytes, std::int64_t atMs) {
  const std::int64_t at = atMs < 0 ? clock_.nowMs() : atMs;
  // Times in the queue never decrease, which lets read() and purge() look at the front only: a
  // byte fed for 20 after one fed for 50 is stored with 50.
  for (std::uint8_t b : bytes) {
    // Keep arrival order: a byte never arrives before one fed earlier.
    const std::int64_t t = incoming_.empty() ? at : std::max(at, incoming_.back().at);
    incoming_.push_back({t, b});
  }
}

void ScriptedLink::feed(std::string_view text, std::int64_t atMs) {
  feed(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()),
                                     text.size()),
       atMs);
}

FtStatus ScriptedLink::statusOf(Op op) const {
  const auto it = status_.find(op);
  return it == status_.end() ? ft::kOk : it->second;
}

FtStatus ScriptedLink::open(int deviceNumber) {
  calls.push_back("open " + std::to_string(deviceNumber));
  const FtStatus s = statusOf(Op::Open);
  if (s == ft::kOk) isOpen = true;
  return s;
}

FtStatus ScriptedLink::close() {
  calls.push_back("close");
  isOpen = false;
  return statusOf(Op::Close);
}

FtStatus ScriptedLink::read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) {
  calls.push_back("read " + std::to_string(wanted));
  got = 0;
  if (const FtStatus s = statusOf(Op::Read); s != ft::kOk) return s;
  const std::int64_t deadline = clock_.nowMs() + readTimeoutMs;
  std::int64_t last = clock_.nowMs();
  while (got < wanted && !incoming_.empty() && incoming_.front().at <= deadline) {
    buffer[got++] = incoming_.front().byte;
    last = std::max(last, incoming_.front().at);
    incoming_.pop_front();
  }
  // A full read ends when its last byte arrived, a short one at the deadline. With the clock at
  // 100 and a time-out of 50, bytes due at 110 and 170 give a two-byte read one byte and the time
  // 150.
  clock_.advanceTo(got == wanted ? last : deadline);
  return ft::kOk;
}

FtStatus ScriptedLink::write(const std::uint8_t* data, std::size_t length, std::size_t& count) {
  const std::span<const std::uint8_t> bytes(data, length);
  calls.push_back("write " + hexBytes(bytes));
  count = 0;
  if (const FtStatus s = statusOf(Op::Write); s != ft::kOk) return s;
  count = length;
  written.insert(written.end(), bytes.begin(), bytes.end());
  // Runs after the bytes are recorded, so the callback already sees them in written.
  if (onWrite) onWrite(bytes);
  return ft::kOk;
}

FtStatus ScriptedLink::resetDevice() {
  calls.push_back("reset");
  return statusOf(Op::Reset);
}

FtStatus ScriptedLink::setBaudRate(std::uint32_t b) {
  calls.push_back("baud " + std::to_string(b));
  // The setting is kept even when the scripted status is a failure.
  baud = b;
  return statusOf(Op::Baud);
}

FtStatus ScriptedLink::setDataCharacteristics(std::uint8_t bits, std::uint8_t stop,
                                              std::uint8_t par) {
  calls.push_back("data " + std::to_string(bits) + " " + std::to_string(stop) + " " +
                  std::to_string(par));
  dataBits = bits;
  stopBits = stop;
  parity = par;
  return statusOf(Op::Data);
}

FtStatus ScriptedLink::setFlowControl(std::uint16_t f, std::uint8_t xon, std::uint8_t xoff) {
  calls.push_back("flow " + std::to_string(f) + " " + std::to_string(xon) + " " +
                  std::to_string(xoff));
  flow = f;
  return statusOf(Op::Flow);
}

FtStatus ScriptedLink::purge(std::uint32_t mask) {
  calls.push_back("purge " + std::to_string(mask));
  if ((mask & kPurgeRx) != 0) {
    // Bytes due later stay queued, as they have not reached the receiver yet.
    const std::int64_t now = clock_.nowMs();
    while (!incoming_.empty() && incoming_.front().at <= now) incoming_.pop_front();
  }
  return statusOf(Op::Purge);
}

FtStatus ScriptedLink::setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  calls.push_back("timeouts " + std::to_string(readMs) + " " + std::to_string(writeMs));
  readTimeoutMs = readMs;
  writeTimeoutMs = writeMs;
  return statusOf(Op::Timeouts);
}

}  // namespace mlink
