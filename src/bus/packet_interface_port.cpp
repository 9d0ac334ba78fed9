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

PacketInterfacePort::Packet PacketInterfacePort::receiveBusPacket() {
  Packet p;
  p.bytes.fill(kResponseFill);
  const PacketIn in =
      receivePacketFrom(link_, stream_, kCmdBusFrameIn, p.bytes.data(), p.bytes.size());
  p.length = in.length;
  if (in.result == PacketResult::Nothing) {
    // Packets are read without looking at statuses; a link that lost its
    // device is no silent bus.
    p.in = link_.gone() ? FrameIn::LinkError : FrameIn::Silence;
    return p;
  }
  // A payload longer or shorter than a frame, or one whose end mark is
  // missing, could pass for an answer in its first 13 bytes. The frame's own
  // first byte is not looked at on this interface.
  const bool oneFrame = in.result == PacketResult::Received && in.length == kFrameLength;
  p.in = oneFrame ? FrameIn::Frame : FrameIn::Noise;
  return p;
}

FrameIn PacketInterfacePort::receiveFrame(std::span<std::uint8_t> buffer) {
  const Packet p = receiveBusPacket();
  if (p.in == FrameIn::Noise) return FrameIn::Unframed;
  if (p.in == FrameIn::Frame) {
    std::copy_n(p.bytes.begin(), std::min(buffer.size(), p.bytes.size()), buffer.begin());
  }
  return p.in;
}

Received PacketInterfacePort::receiveWithin(std::span<std::uint8_t> buffer, std::uint32_t waitMs) {
  const ScopedReadTimeout timeout(link_, waitMs, kNormalReadTimeoutMs, kPacketWriteTimeoutMs);
  const Packet p = receiveBusPacket();
  if (p.in != FrameIn::Frame && p.in != FrameIn::Noise) return {p.in, 0};
  const std::size_t placed = std::min({buffer.size(), p.bytes.size(), p.length});
  std::copy_n(p.bytes.begin(), placed, buffer.begin());
  if (p.in == FrameIn::Noise) return {FrameIn::Noise, placed, p.length};
  return {FrameIn::Frame, buffer.size()};
}

BusBytes PacketInterfacePort::readBusBytes(std::span<std::uint8_t> buffer) {
  const Packet p = receiveBusPacket();
  if (p.in != FrameIn::Frame && p.in != FrameIn::Noise) return {};
  const std::size_t placed = std::min({buffer.size(), p.bytes.size(), p.length});
  std::copy_n(p.bytes.begin(), placed, buffer.begin());
  if (p.in == FrameIn::Noise) return {placed, false, true, p.length};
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
