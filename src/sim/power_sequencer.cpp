/*
 * Answers a query of parameter s on channel 1 with the stored status. The first check that fails
 * picks the refusal.
 */
#include "sim/power_sequencer.h"

namespace mlink::sim {

DeviceReply PowerSequencer::handle(const DeviceRequest& request, std::int64_t /*sinceStartMs*/) {
  if (request.parameter != 's') return DeviceReply::refuse(Refusal::NotSupported);
  if (request.channel != '1') return DeviceReply::refuse(Refusal::InvalidChannel);
  if (!request.isQuery()) return DeviceReply::refuse(Refusal::NotSupported);
  return statusReply(state_.status);
}

}  // namespace mlink::sim
