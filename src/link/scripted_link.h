#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/clock.h"
#include "link/hex_text.h"
#include "link/link.h"

namespace mlink {

// A link for tests and benchmarks. It runs on a VirtualClock: bytes arrive at
// scripted times, a read that is not satisfied advances the clock by its
// time-out, and every call is recorded with its arguments, e.g.
// "open 0", "purge 1", "timeouts 50 100", "write 7E 0A 02 00", "read 13".
class ScriptedLink final : public Link {
 public:
  enum class Op { Open, Close, Read, Write, Reset, Baud, Data, Flow, Purge, Timeouts };

  explicit ScriptedLink(VirtualClock& clock) : clock_(clock) {}

  // Bytes that arrive at the given virtual time (default: now).
  void feed(std::span<const std::uint8_t> bytes, std::int64_t atMs = -1);
  void feed(std::string_view text, std::int64_t atMs = -1);

  // Called with the bytes of every successful write; may feed an answer.
  std::function<void(std::span<const std::uint8_t>)> onWrite;

  // A status that every later call of this operation returns (0 clears it).
  void setStatus(Op op, FtStatus status) { status_[op] = status; }

  FtStatus open(int deviceNumber) override;
  FtStatus close() override;
  FtStatus read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) override;
  FtStatus write(const std::uint8_t* data, std::size_t length, std::size_t& written) override;
  FtStatus resetDevice() override;
  FtStatus setBaudRate(std::uint32_t baud) override;
  FtStatus setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                  std::uint8_t parity) override;
  FtStatus setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) override;
  FtStatus purge(std::uint32_t mask) override;
  FtStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) override;

  std::vector<std::string> calls;
  std::vector<std::uint8_t> written;  // every byte written, in order
  std::size_t pendingBytes() const { return incoming_.size(); }

  bool isOpen = false;
  std::uint32_t baud = 0;
  std::uint8_t dataBits = 0;
  std::uint8_t stopBits = 0;
  std::uint8_t parity = 0;
  std::uint16_t flow = 0xFFFF;
  std::uint32_t readTimeoutMs = 0;
  std::uint32_t writeTimeoutMs = 0;

 private:
  struct Incoming {
    std::int64_t at;
    std::uint8_t byte;
  };
  FtStatus statusOf(Op op) const;

  VirtualClock& clock_;
  std::deque<Incoming> incoming_;
  std::map<Op, FtStatus> status_;
};

}  // namespace mlink
