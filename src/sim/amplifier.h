#pragma once

#include "sim/scenario.h"
#include "sim/sim_device.h"

namespace mlink::sim {

// An amplifier with 2 or 4 channels. Its temperatures warm up slowly from
// their start values and its meters follow the channel level with some
// movement, both as functions of the bus time, so a test on a virtual clock
// reads the same values every run.
class Amplifier final : public SimDevice {
 public:
  Amplifier(char index, const AmplifierConfig& settings)
      : SimDevice('A', index), state_(settings) {}

  DeviceReply handle(const DeviceRequest& request, std::int64_t sinceStartMs) override;

  // Channel 0..3 at the given bus time.
  int temperature(int channel, std::int64_t sinceStartMs) const;
  int meter(int channel, std::int64_t sinceStartMs) const;

  AmplifierConfig& state() { return state_; }
  const AmplifierConfig& state() const { return state_; }

 private:
  AmplifierConfig state_;
};

}  // namespace mlink::sim
