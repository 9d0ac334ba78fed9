// Feeds arbitrary bytes from the link into the packet receiver and the bus
// transaction: nothing that arrives on the line may read or write out of
// bounds, loop for ever or crash.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "link/scripted_link.h"

namespace {

class NullLog final : public mlink::Log {
 public:
  void append(std::string line) override { last = std::move(line); }
  std::string last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // First byte: which receiver, second: the capacity the caller offers.
  const std::uint8_t selector = data[0];
  const std::size_t capacity = data[1] * 3u;  // 0..765, beyond the largest payload
  const std::span<const std::uint8_t> stream(data + 2, size - 2);

  mlink::VirtualClock clock;
  mlink::ScriptedLink link(clock);
  NullLog log;
  mlink::InterfaceAdapter adapter(link, log);

  if (selector < 128) {
    static constexpr std::array<std::uint8_t, 4> kCommands = {1, 5, 10, 15};
    const std::uint8_t command = kCommands[selector % kCommands.size()];
    std::array<std::uint8_t, 768> destination{};
    link.setTimeouts(50, 100);
    link.feed(stream);
    // Keep receiving until the stream is used up; every call must end.
    for (int i = 0; i < 64 && link.pendingBytes() > 0; ++i) {
      adapter.ReceivePacket(command, destination.data(), capacity);
    }
    return 0;
  }

  // The same bytes as the answers to bus transactions, on either interface kind.
  if ((selector & 1) != 0) {
    link.onWrite = [&](std::span<const std::uint8_t> bytes) {
      if (bytes.size() == 1 && bytes[0] == mlink::kPacketEnd) {
        const std::uint8_t reply[] = {0x7E, 0x0A, 0x06, 0x00, 0, 0, 0, 0, 0, 'A', 0xE7};
        link.feed(reply);
      }
    };
  }
  adapter.DetectInterface();
  bool fed = false;
  link.onWrite = [&](std::span<const std::uint8_t>) {
    if (!fed) link.feed(stream);
    fed = true;
  };
  mlink::Bus bus(adapter, log, clock);
  for (int i = 0; i < 16 && (!fed || link.pendingBytes() > 0); ++i) {
    bus.BusTransact('Z', '0', 's', '1', mlink::kQueryValue);
  }
  return 0;
}
