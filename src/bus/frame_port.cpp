/*
 * Implements a FramePort with no link behind it: reads return at once with NoPort or no bytes, and
 * the loader calls do nothing.
 */
#include "bus/frame_port.h"

namespace mlink {
namespace {

class NoInterfacePort final : public FramePort {
 public:
  InterfaceKind kind() const override { return InterfaceKind::NoInterface; }
  // Success here does not mean that a frame went out; callers learn that from usable(), or from
  // NoPort on the read that follows.
  FtStatus sendFrame(std::span<const std::uint8_t>) override { return ft::kOk; }
  FrameIn receiveFrame(std::span<std::uint8_t>) override { return FrameIn::NoPort; }
  Received receiveWithin(std::span<std::uint8_t>, std::uint32_t) override {
    return {FrameIn::NoPort, 0};
  }
  std::size_t takeWaiting(std::span<std::uint8_t>) override { return 0; }
  bool deliversWholeFrames() const override { return false; }
  BusBytes readBusBytes(std::span<std::uint8_t>) override { return {}; }
  void prepareForLoader(LoaderTarget, std::span<std::uint8_t>, Log&, Clock&) override {}
  void restoreAfterRefusedLoader() override {}
  void restoreAfterUpload() override {}
  void leaveLoader() override {}
};

}  // namespace

std::unique_ptr<FramePort> makeNoInterfacePort() {
  return std::make_unique<NoInterfacePort>();
}

}  // namespace mlink
