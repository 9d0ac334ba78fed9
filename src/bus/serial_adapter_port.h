#pragma once

#include "bus/frame_port.h"

namespace mlink {

// The direct serial adapter: frames go to the bus as they are, at 9600 baud,
// and an answer is whatever the line brings back within the read time-out.
class SerialAdapterPort final : public FramePort {
 public:
  explicit SerialAdapterPort(Link& link) : link_(link) {}

  InterfaceKind kind() const override { return InterfaceKind::SerialAdapter; }
  FtStatus sendFrame(std::span<const std::uint8_t> frame) override;
  FrameIn receiveFrame(std::span<std::uint8_t> buffer) override;
  Received receiveWithin(std::span<std::uint8_t> buffer, std::uint32_t waitMs) override;
  std::size_t takeWaiting(std::span<std::uint8_t> buffer) override;
  bool deliversWholeFrames() const override { return false; }
  BusBytes readBusBytes(std::span<std::uint8_t> buffer) override;
  void prepareForLoader(LoaderTarget target, std::span<std::uint8_t> scratch, Log& log,
                        Clock& clock) override;
  void restoreAfterRefusedLoader() override;
  void restoreAfterUpload() override;
  void leaveLoader() override {}

 private:
  Link& link_;
};

}  // namespace mlink
