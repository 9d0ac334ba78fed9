// Any bytes as a configuration file: reading and restoring it must never crash,
// read out of bounds or send a value the bus cannot carry.
#include <cstddef>
#include <cstdint>
#include <span>

#include "bus/bus_transaction.h"
#include "config/config_file.h"
#include "link/scripted_link.h"

namespace {

class KeepLast final : public mlink::Log {
 public:
  void append(std::string line) override { last = std::move(line); }
  std::string last;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  mlink::VirtualClock clock;
  mlink::ScriptedLink link(clock);
  KeepLast log;
  mlink::InterfaceAdapter adapter(link, log);
  adapter.DetectInterface();
  mlink::Bus bus(adapter, log, clock);
  // Every set the restore sends must be a well-formed frame of a bus value.
  link.onWrite = [](std::span<const std::uint8_t> frame) {
    if (frame.size() != mlink::kFrameLength) __builtin_trap();
    const bool digits =
        frame[10] >= '0' && frame[10] <= '9' && frame[11] >= '0' && frame[11] <= '9';
    if (!digits) __builtin_trap();
  };

  mlink::MainWindowModel model;
  const mlink::KeyValueList working =
      mlink::KeyValueList::fromBytes(std::span<const std::uint8_t>(data, size));
  const mlink::RestoreResult result =
      mlink::applyConfiguration(bus, model, working, mlink::DeviceAddress{'Z', '0'});
  if (result.rowsSent > 15) __builtin_trap();
  if (model.position({mlink::SettingId::Level}) < 0 ||
      model.position({mlink::SettingId::Level}) > mlink::kBarMaximum)
    __builtin_trap();
  mlink::KeyValueList copy = working;
  mlink::setConfigurationKeys(model, copy);
  return 0;
}
