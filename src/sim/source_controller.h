#pragma once

#include "sim/scenario.h"
#include "sim/sim_device.h"

namespace mlink::sim {

// A zone's source controller. Source, level and mute are set with channel 'A'
// and read with channel '1'; the other settings use one channel for both.
class SourceController final : public SimDevice {
 public:
  SourceController(char index, const SourceControllerConfig& settings)
      : SimDevice('Z', index), state_(settings) {}

  DeviceReply handle(const DeviceRequest& request, std::int64_t sinceStartMs) override;

  // A change made on the controller itself (its front panel), which it then
  // reports on the bus: also the status code, which the bus cannot set.
  void applyOwnChange(const DeviceRequest& change);

  // The live settings; a test may read and change them.
  SourceControllerConfig& state() { return state_; }
  const SourceControllerConfig& state() const { return state_; }

 private:
  DeviceReply zoneSetting(const DeviceRequest& request, int& setting, int max);

  SourceControllerConfig state_;
};

}  // namespace mlink::sim
