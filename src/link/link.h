#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/ftdi_status.h"

namespace mlink {

inline constexpr std::uint32_t kPurgeRx = 1;  // discard what waits in the receive queue
inline constexpr std::uint32_t kPurgeTx = 2;  // discard what waits in the transmit queue

inline constexpr std::uint8_t kStopBits1 = 0;
inline constexpr std::uint8_t kParityNone = 0;
inline constexpr std::uint8_t kParityEven = 2;
inline constexpr std::uint16_t kFlowNone = 0;

// Where a link reaches its device: for the technician (the link's state in
// the window) and for finding the same adapter again after it was unplugged.
struct LinkPlace {
  std::string where;    // "/dev/ttyUSB0", "host:port", "simulated bus"; empty: not yet known
  std::string serial;   // the adapter's USB serial number, where known
  bool remote = false;  // a server across the network, retried with growing pauses
  bool operator==(const LinkPlace&) const = default;
};

// The ten operations of a USB bus interface that the program uses. Every
// implementation keeps their meaning:
//  - read() returns once all wanted bytes are in or the read time-out (in
//    milliseconds) has run out; a time-out is status 0 with got < wanted.
//  - a vanished device turns into a non-zero status at once, never a hang.
//  - each line setting is applied on its own, so a refused one leaves the
//    others in force.
class Link {
 public:
  virtual ~Link() = default;

  virtual FtStatus open(int deviceNumber) = 0;
  virtual FtStatus close() = 0;
  virtual FtStatus read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got) = 0;
  virtual FtStatus write(const std::uint8_t* data, std::size_t length, std::size_t& written) = 0;
  virtual FtStatus resetDevice() = 0;
  virtual FtStatus setBaudRate(std::uint32_t baud) = 0;
  virtual FtStatus setDataCharacteristics(std::uint8_t dataBits, std::uint8_t stopBits,
                                          std::uint8_t parity) = 0;
  virtual FtStatus setFlowControl(std::uint16_t flow, std::uint8_t xon, std::uint8_t xoff) = 0;
  virtual FtStatus purge(std::uint32_t mask) = 0;
  virtual FtStatus setTimeouts(std::uint32_t readMs, std::uint32_t writeMs) = 0;

  // Why the last open failed, in words a technician can act on (which device,
  // what to do). Empty when there is nothing to add to "no Interface found".
  virtual std::string openProblem() const { return {}; }

  // Whether the device vanished since it was opened (a pulled adapter, a
  // closed connection). Every operation but open and close then fails at
  // once, and the link has said so once through its notices; a successful
  // open brings it back.
  virtual bool gone() const { return false; }

  // Where the link reaches its device; after an open, the device it opened.
  virtual LinkPlace place() const { return {}; }
};

}  // namespace mlink
