#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "bus/log.h"
#include "link/clock.h"
#include "link/link.h"

namespace mlink {

// The line and time-outs both interface kinds speak with.
inline constexpr std::uint32_t kNormalReadTimeoutMs = 50;
inline constexpr std::uint32_t kPacketWriteTimeoutMs = 100;
inline constexpr std::uint32_t kSerialWriteTimeoutMs = 50;
inline constexpr std::uint32_t kBusBaudRate = 9600;
// A read of what already waits on the line waits no longer than this.
inline constexpr std::uint32_t kTakeWaitingMs = 1;

enum class InterfaceKind : std::uint8_t {
  NoInterface = 0,
  SerialAdapter = 1,
  PacketInterface = 3,
};

// How the wait for an answer ended.
enum class FrameIn : std::uint8_t {
  Frame,      // an answer that begins a frame is in the buffer
  Silence,    // nothing came within the read time-out (or no well-formed packet)
  Unframed,   // bytes came, but they do not begin a frame
  LinkError,  // the link failed to read
  NoPort,     // no usable interface: nothing was sent and nothing is awaited
  Noise,      // the packet interface delivered a packet that is not one whole frame
};

// What the line brought while a transaction waited.
struct Received {
  FrameIn in = FrameIn::Silence;
  std::size_t count = 0;   // bytes placed at the start of the buffer
  std::size_t length = 0;  // of Noise: the packet's payload, of which `count` bytes are placed
};

// Bytes that devices put on the bus by themselves, as the sniffer takes them.
struct BusBytes {
  std::size_t count = 0;    // bytes placed at the start of the buffer; 0 when none came
  bool wholeFrame = false;  // the interface delivered them as one frame
  // A packet that was not one whole frame: `length` bytes of payload, the
  // first `count` of them placed (none is a frame).
  bool noise = false;
  std::size_t length = 0;
};

// Who an update's loader is: a device behind the interface, or the packet
// interface's own firmware.
enum class LoaderTarget : std::uint8_t { Device, Interface };

// Everything that differs between the kinds of bus interface. Detection makes
// one; every other part of the program speaks to the bus through it and never
// asks which kind is open.
class FramePort {
 public:
  virtual ~FramePort() = default;

  virtual InterfaceKind kind() const = 0;
  bool usable() const { return kind() != InterfaceKind::NoInterface; }

  // Hands a frame to the interface. A non-zero status means it did not go
  // out; an interface that cannot tell reports success.
  virtual FtStatus sendFrame(std::span<const std::uint8_t> frame) = 0;
  // Waits for the answer to the frame just sent and reads at most
  // buffer.size() bytes into the start of `buffer`; bytes that do not come
  // keep what the caller put there.
  virtual FrameIn receiveFrame(std::span<std::uint8_t> buffer) = 0;
  // While a transaction waits for its answer: what the line brings within
  // `waitMs`. The direct adapter gives the bytes that came (at most
  // buffer.size(), in any framing), the packet interface one whole frame. A
  // wait of the read time-out that detection set leaves the link's time-outs
  // alone; any other is set for this read only.
  virtual Received receiveWithin(std::span<std::uint8_t> buffer, std::uint32_t waitMs) = 0;
  // What already waits on the line, taken without waiting for more (at most
  // buffer.size() bytes, any framing): the direct adapter's purge before a
  // request would throw it away unseen. The packet interface keeps its
  // packets in order and purges nothing: 0, and no read.
  virtual std::size_t takeWaiting(std::span<std::uint8_t> buffer) = 0;
  // Whether the interface hands over whole frames (else bytes as they come).
  virtual bool deliversWholeFrames() const = 0;
  // Takes what devices put on the bus by themselves: the direct adapter gives
  // its bytes one at a time (the line has no frame boundaries), the packet
  // interface a whole frame or nothing.
  virtual BusBytes readBusBytes(std::span<std::uint8_t> buffer) = 0;

  // Firmware update. Before the upload: the line as the loader needs it;
  // `scratch` holds any command the interface must be sent first.
  virtual void prepareForLoader(LoaderTarget target, std::span<std::uint8_t> scratch, Log& log,
                                Clock& clock) = 0;
  // When the loader never announced the expected product: back to frame
  // time-outs (and settings) without ending a pass-through.
  virtual void restoreAfterRefusedLoader() = 0;
  // After the upload, whatever its outcome.
  virtual void restoreAfterUpload() = 0;
  // Ends a pass-through to a loader so that frames flow again.
  virtual void leaveLoader() = 0;
};

// A read that waits another time than the line's own read time-out: set for
// that read, and set back when it is done.
class ScopedReadTimeout {
 public:
  ScopedReadTimeout(Link& link, std::uint32_t waitMs, std::uint32_t lineReadMs,
                    std::uint32_t lineWriteMs)
      : link_(link),
        lineReadMs_(lineReadMs),
        lineWriteMs_(lineWriteMs),
        changed_(waitMs != lineReadMs) {
    if (changed_) link_.setTimeouts(waitMs, lineWriteMs_);
  }
  ~ScopedReadTimeout() {
    if (changed_ && !link_.gone()) link_.setTimeouts(lineReadMs_, lineWriteMs_);
  }
  ScopedReadTimeout(const ScopedReadTimeout&) = delete;
  ScopedReadTimeout& operator=(const ScopedReadTimeout&) = delete;

 private:
  Link& link_;
  std::uint32_t lineReadMs_;
  std::uint32_t lineWriteMs_;
  bool changed_;
};

// The port of a closed or incompatible interface: nothing goes out, nothing
// comes in.
std::unique_ptr<FramePort> makeNoInterfacePort();

}  // namespace mlink
