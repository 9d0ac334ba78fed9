#pragma once

#include "sim/scenario.h"
#include "sim/sim_device.h"

namespace mlink::sim {

// The wall remote of a zone: its own backlight and IR receiver, and a display
// that mirrors what its source controller tells it.
class WallRemote final : public SimDevice {
 public:
  WallRemote(char index, const RemoteConfig& settings) : SimDevice('R', index), state_(settings) {}

  DeviceReply handle(const DeviceRequest& request, std::int64_t sinceStartMs) override;

  RemoteConfig& state() { return state_; }
  const RemoteConfig& state() const { return state_; }

 private:
  RemoteConfig state_;
};

}  // namespace mlink::sim
