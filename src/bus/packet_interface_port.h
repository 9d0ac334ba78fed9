#pragma once

#include <array>

#include "bus/bus_frame.h"
#include "bus/frame_port.h"
#include "bus/packets.h"

namespace mlink {

// The packet interface: every frame travels inside a packet of its own
// (command 15 out, command 5 in), and command 1 passes the link through to a
// loader.
class PacketInterfacePort final : public FramePort {
 public:
  explicit PacketInterfacePort(Link& link) : link_(link) {}

  InterfaceKind kind() const override { return InterfaceKind::PacketInterface; }
  FtStatus sendFrame(std::span<const std::uint8_t> frame) override;
  FrameIn receiveFrame(std::span<std::uint8_t> buffer) override;
  Received receiveWithin(std::span<std::uint8_t> buffer, std::uint32_t waitMs) override;
  std::size_t takeWaiting(std::span<std::uint8_t>) override { return 0; }
  bool deliversWholeFrames() const override { return true; }
  BusBytes readBusBytes(std::span<std::uint8_t> buffer) override;
  void prepareForLoader(LoaderTarget target, std::span<std::uint8_t> scratch, Log& log,
                        Clock& clock) override;
  void restoreAfterRefusedLoader() override;
  void restoreAfterUpload() override;
  void leaveLoader() override;

 private:
  // One command-5 packet: a frame only when its payload is exactly one whole
  // frame and its end mark came; anything else is noise, never an answer.
  struct Packet {
    FrameIn in = FrameIn::Silence;
    std::size_t length = 0;                          // of the payload
    std::array<std::uint8_t, kFrameLength> bytes{};  // its first bytes
  };
  Packet receiveBusPacket();

  Link& link_;
  PacketStream stream_;
};

}  // namespace mlink
