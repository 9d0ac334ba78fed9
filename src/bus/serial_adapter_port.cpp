/*
 * Carries bus frames as bare bytes over a serial link, with no packet around them. Sending first
 * empties both queues, so a following receive meets only what arrived after the purge. The timed
 * reads change the link's time-out for their own duration, and the loader methods switch the
 * line's parity and put it back.
 */
#include "bus/serial_adapter_port.h"

#include "bus/bus_frame.h"

namespace mlink {

FtStatus SerialAdapterPort::sendFrame(std::span<const std::uint8_t> frame) {
  // Whatever waits in either queue belongs to an earlier exchange.
  link_.purge(kPurgeRx);
  link_.purge(kPurgeTx);
  std::size_t written = 0;
  return link_.write(frame.data(), frame.size(), written);
}

FrameIn SerialAdapterPort::receiveFrame(std::span<std::uint8_t> buffer) {
  std::size_t got = 0;
  if (link_.read(buffer.data(), buffer.size(), got) != ft::kOk) return FrameIn::LinkError;
  // Silence is recognised by the fill byte still standing in front, so the caller must fill a
  // non-empty buffer with kResponseFill beforehand.
  if (buffer[0] == kResponseFill) return FrameIn::Silence;
  if (buffer[0] != '<') return FrameIn::Unframed;
  return FrameIn::Frame;
}

Received SerialAdapterPort::receiveWithin(std::span<std::uint8_t> buffer, std::uint32_t waitMs) {
  const ScopedReadTimeout timeout(link_, waitMs, kNormalReadTimeoutMs, kSerialWriteTimeoutMs);
  std::size_t got = 0;
  if (link_.read(buffer.data(), buffer.size(), got) != ft::kOk) return {FrameIn::LinkError, 0};
  // One byte or more counts as a frame here, without a look at its start; the caller has to judge
  // by the length.
  return {got > 0 ? FrameIn::Frame : FrameIn::Silence, got};
}

std::size_t SerialAdapterPort::takeWaiting(std::span<std::uint8_t> buffer) {
  // A read that waits no more than a millisecond: what the line holds now.
  const ScopedReadTimeout timeout(link_, kTakeWaitingMs, kNormalReadTimeoutMs,
                                  kSerialWriteTimeoutMs);
  std::size_t got = 0;
  if (link_.read(buffer.data(), buffer.size(), got) != ft::kOk) return 0;
  return got;
}

BusBytes SerialAdapterPort::readBusBytes(std::span<std::uint8_t> buffer) {
  std::size_t got = 0;
  // Takes a single byte per call, so the caller assembles frames itself; a failed read looks like
  // an empty one.
  link_.read(buffer.data(), 1, got);
  return {got == 1 ? std::size_t{1} : std::size_t{0}, false};
}

void SerialAdapterPort::prepareForLoader(LoaderTarget, std::span<std::uint8_t>, Log&, Clock&) {
  // The loaders listen at 9600 baud with even parity.
  link_.setBaudRate(kBusBaudRate);
  link_.setDataCharacteristics(8, kStopBits1, kParityEven);
}

// The baud rate needs no restoring, since prepareForLoader already set the bus rate.
void SerialAdapterPort::restoreAfterRefusedLoader() {
  link_.setDataCharacteristics(8, kStopBits1, kParityNone);
  link_.setTimeouts(kNormalReadTimeoutMs, kSerialWriteTimeoutMs);
}

void SerialAdapterPort::restoreAfterUpload() {
  link_.setBaudRate(kBusBaudRate);
  link_.setDataCharacteristics(8, kStopBits1, kParityNone);
  link_.setFlowControl(kFlowNone, 0, 0);
  link_.setTimeouts(kNormalReadTimeoutMs, kPacketWriteTimeoutMs);
}

}  // namespace mlink
