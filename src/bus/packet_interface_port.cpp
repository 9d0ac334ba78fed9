#include "bus/packet_interface_port.h"

#include <algorithm>
#include <array>

#include "bus/packets.h"

namespace mlink {

FtStatus PacketInterfacePort::sendFrame(std::span<const std::uint8_t> frame) {
  // The interface confirms nothing; whether the frame reached the bus shows
  // only in the answer.
  sendPacket(link_, kCmdBusFrameOut, frame.data(), static_cast<std::uint16_t>(frame.size()));
  return ft::kOk;
}

FrameIn PacketInterfacePort::receiveFrame(std::span<std::uint8_t> buffer) {
  if (receivePacket(link_, kCmdBusFrameIn, buffer.data(), buffer.size()) ==
      PacketResult::Received) {
    return FrameIn::Frame;
  }
  // Packets are read without looking at statuses; a link that lost its
  // device is no silent bus.
  return link_.gone() ? FrameIn::LinkError : FrameIn::Silence;
}

Received PacketInterfacePort::receiveWithin(std::span<std::uint8_t> buffer, std::uint32_t waitMs) {
  const ScopedReadTimeout timeout(link_, waitMs, kNormalReadTimeoutMs, kPacketWriteTimeoutMs);
  if (receivePacket(link_, kCmdBusFrameIn, buffer.data(), buffer.size()) ==
      PacketResult::Received) {
    return {FrameIn::Frame, buffer.size()};
  }
  return {link_.gone() ? FrameIn::LinkError : FrameIn::Silence, 0};
}

BusBytes PacketInterfacePort::readBusBytes(std::span<std::uint8_t> buffer) {
  if (receivePacket(link_, kCmdBusFrameIn, buffer.data(), buffer.size()) !=
      PacketResult::Received) {
    return {};
  }
  return {buffer.size(), true};
}

void PacketInterfacePort::prepareForLoader(LoaderTarget target, std::span<std::uint8_t> scratch,
                                           Log& log, Clock& clock) {
  link_.purge(kPurgeRx);
  link_.purge(kPurgeTx);
  const bool ownFirmware = target == LoaderTarget::Interface;
  if (ownFirmware) log.append("Resetting QX-4 interface...");
  const auto& payload = ownFirmware ? kInterfaceResetPayload : kPassThroughPayload;
  std::copy(payload.begin(), payload.end(), scratch.begin());
  sendPacket(link_, kCmdLoaderPassThrough, scratch.data(),
             static_cast<std::uint16_t>(payload.size()));
  clock.sleepMs(kPassThroughPauseMs);
}

void PacketInterfacePort::restoreAfterRefusedLoader() {
  // The pass-through cannot be ended here (leaveLoader does), but the long
  // update time-outs would make every later exchange wait 750 ms on silence.
  link_.setTimeouts(kNormalReadTimeoutMs, kPacketWriteTimeoutMs);
}

void PacketInterfacePort::restoreAfterUpload() {
  link_.setTimeouts(kNormalReadTimeoutMs, kPacketWriteTimeoutMs);
}

void PacketInterfacePort::leaveLoader() {
  // A pass-through sends every byte to the loader, and frames would find no
  // answer; the identify request, which every start sends, brings the
  // interface back to packets.
  const std::array<std::uint8_t, 2> identify = {0x00, 0x00};
  sendPacket(link_, kCmdIdentify, identify.data(), identify.size());
  std::array<std::uint8_t, 6> reply{};
  receivePacket(link_, kCmdIdentify, reply.data(), reply.size());
}

}  // namespace mlink
