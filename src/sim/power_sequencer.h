#pragma once

#include "sim/scenario.h"
#include "sim/sim_device.h"

namespace mlink::sim {

// A power sequencer: on the bus it only tells its status.
class PowerSequencer final : public SimDevice {
 public:
  PowerSequencer(char index, const SequencerConfig& settings)
      : SimDevice('S', index), state_(settings) {}

  DeviceReply handle(const DeviceRequest& request, std::int64_t sinceStartMs) override;

  SequencerConfig& state() { return state_; }

 private:
  SequencerConfig state_;
};

}  // namespace mlink::sim
