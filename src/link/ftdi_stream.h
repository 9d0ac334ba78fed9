#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "link/clock.h"

namespace mlink {

// The two bulk pipes of an FTDI chip and the few control requests the byte
// stream needs, as libusb gives them. FtdiLink serves it with libusb's own
// calls on libftdi's device handle; the tests with a chip of their own.
class FtdiPipe {
 public:
  enum class Result {
    Ok,
    TimedOut,  // the transfer's time-out ran out; `transferred` still counts
    Stalled,   // the endpoint halted
    IoError,   // a failed transfer: a disconnect, or a disturbance on the bus
    NoDevice,  // the device is gone
    Other,
  };
  virtual ~FtdiPipe() = default;
  // From the chip: whole packets of packetSize bytes, each led by two status bytes.
  virtual Result bulkIn(std::uint8_t* data, std::size_t size, int timeoutMs,
                        std::size_t& transferred) = 0;
  // To the chip: the bytes as they are.
  virtual Result bulkOut(const std::uint8_t* data, std::size_t size, int timeoutMs,
                         std::size_t& transferred) = 0;
  // Clears a halted endpoint; false when that fails too.
  virtual bool clearStall(bool in) = 0;
  // Whether the chip still answers a control request (its modem status).
  virtual bool answers() = 0;
  // libusb's name of the last error, for the technician.
  virtual std::string lastErrorName() const = 0;
};

// The bytes that travel through an FTDI chip, on its bulk pipes: the status
// bytes taken out of every packet, bytes that came with a transfer which ran
// into its time-out delivered, what came beyond a read's wish kept for the
// next read, and a time-out of libusb taken for "nothing more came". Only a
// device that is really gone ends the stream: libusb says so, an I/O error
// after which the chip no longer answers, or a halt that clearing does not
// lift.
class FtdiStream {
 public:
  // libusb never gets less than this: a real chip sends a packet every
  // latency period, and a transfer cancelled within a few of them would be
  // cancelled at nearly every call. The read's own deadline is ours.
  static constexpr int kMinUsbTimeoutMs = 10;
  // How long a purge of the receive side reads what was already on its way.
  static constexpr int kDrainMs = 20;

  // (Clock qualified: test sources name std::chrono's steady clock Clock.)
  FtdiStream(FtdiPipe& pipe, ::mlink::Clock& clock) : pipe_(pipe), clock_(clock) {}

  // A new chip, or one just reset: nothing it sent before is kept.
  void start(std::size_t packetSize);

  // False when the device is gone; why() then says why. `got` bytes are
  // valid either way.
  bool read(std::uint8_t* buffer, std::size_t wanted, std::size_t& got, std::uint32_t timeoutMs);
  bool write(const std::uint8_t* data, std::size_t length, std::size_t& written,
             std::uint32_t timeoutMs);
  // Drops what waits on this side and reads away what the chip had already
  // sent or sends within kDrainMs, so that "discard what came in" holds
  // whichever of its queues the chip's own purge request empties.
  bool discardInput();

  const std::string& why() const { return why_; }

 private:
  // One transfer from the chip, large enough for `wantedPayload` bytes, its
  // payload appended to pending_; false when the device is gone. `payload`
  // is set when a data byte came.
  bool fetch(int timeoutMs, std::size_t wantedPayload, bool& payload);
  bool goneAfter(FtdiPipe::Result result, bool in);
  std::size_t take(std::uint8_t* buffer, std::size_t wanted);

  FtdiPipe& pipe_;
  ::mlink::Clock& clock_;
  std::size_t packetSize_ = 64;
  std::vector<std::uint8_t> pending_;
  std::size_t pendingStart_ = 0;
  std::vector<std::uint8_t> transfer_;
  std::string why_;
};

}  // namespace mlink
