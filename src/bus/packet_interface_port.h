#pragma once

#include "bus/frame_port.h"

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
  bool deliversWholeFrames() const override { return true; }
  BusBytes readBusBytes(std::span<std::uint8_t> buffer) override;
  void prepareForLoader(LoaderTarget target, std::span<std::uint8_t> scratch, Log& log,
                        Clock& clock) override;
  void restoreAfterRefusedLoader() override;
  void restoreAfterUpload() override;
  void leaveLoader() override;

 private:
  Link& link_;
};

}  // namespace mlink
