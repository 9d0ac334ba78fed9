#include "sim/wall_remote.h"

namespace mlink::sim {

DeviceReply WallRemote::handle(const DeviceRequest& request, std::int64_t /*sinceStartMs*/) {
  // Its controller keeps the display up to date; the remote just confirms.
  if (request.fromType == 'Z' && request.fromIndex == index()) {
    return DeviceReply::characters(request.tens, request.ones);
  }
  if (request.parameter != 'C') return DeviceReply::refuse(Refusal::NotSupported);
  if (request.channel == '1') return querySet(request, state_.backlight, 5, 60);
  if (request.channel == '2') return querySet(request, state_.ir, 0, 1);
  return DeviceReply::refuse(Refusal::InvalidChannel);
}

}  // namespace mlink::sim
