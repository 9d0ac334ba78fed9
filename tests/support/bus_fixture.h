#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "bus/bus_transaction.h"
#include "bus/interface_adapter.h"
#include "bus/log.h"
#include "link/clock.h"
#include "link/scripted_link.h"

namespace mlink::test {

// A bus on a scripted link and a virtual clock, with the log kept in memory.
struct BusFixture {
  VirtualClock clock;
  ScriptedLink link{clock};
  VectorLog log;
  InterfaceAdapter adapter{link, log};
  Bus bus{adapter, log, clock};

  // Runs one detection that finds a direct serial adapter (no identify reply).
  void detectSerialAdapter() {
    adapter.DetectInterface();
    forget();
  }

  // Runs one detection that finds the packet interface.
  void detectPacketInterface() {
    link.onWrite = [this](std::span<const std::uint8_t> bytes) {
      if (bytes.size() == 1 && bytes[0] == kPacketEnd) {
        link.feed(std::vector<std::uint8_t>{0x7E, 0x0A, 0x06, 0x00, 1, 2, 3, 4, 5, 'A', 0xE7});
      }
    };
    adapter.DetectInterface();
    link.onWrite = nullptr;
    forget();
  }

  // Clears what detection left in the records, so a test sees only its own.
  void forget() {
    link.calls.clear();
    link.written.clear();
    log.lines.clear();
    log.kinds.clear();
  }
};

inline std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// A command-5 packet as the packet interface delivers a bus frame.
inline std::vector<std::uint8_t> busFramePacket(std::string_view frame,
                                                std::uint8_t leading = 0x00) {
  std::vector<std::uint8_t> p = {0x7E, 0x05, static_cast<std::uint8_t>(frame.size() + 1), 0x00,
                                 leading};
  for (char c : frame) p.push_back(static_cast<std::uint8_t>(c));
  p.push_back(0xE7);
  return p;
}

}  // namespace mlink::test
