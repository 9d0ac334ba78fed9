/*
 * Answers requests to a zone's source controller from its live settings. handle picks the setting
 * by the parameter character and checks the channel; querySet then checks the range and stores the
 * value. Changes made on the device itself take the same path, except for the status code, which
 * is stored directly.
 */
#include "sim/source_controller.h"

namespace mlink::sim {

DeviceReply SourceController::zoneSetting(const DeviceRequest& request, int& setting, int max) {
  const bool query = request.isQuery();
  // A half-query such as "?5" counts as a set here, so it needs channel 'A' and then fails in
  // querySet.
  if (query ? request.channel != '1' : request.channel != 'A') {
    return DeviceReply::refuse(Refusal::InvalidChannel);
  }
  return querySet(request, setting, 0, max);
}

DeviceReply SourceController::handle(const DeviceRequest& request, std::int64_t /*sinceStartMs*/) {
  SourceControllerConfig& s = state_;
  switch (request.parameter) {
    case 's':
      if (request.channel != '1') return DeviceReply::refuse(Refusal::InvalidChannel);
      if (!request.isQuery()) return DeviceReply::refuse(Refusal::NotSupported);
      return statusReply(s.status);
    case 'S':
      return zoneSetting(request, s.source, 7);
    case 'L':
      return zoneSetting(request, s.level, 33);
    case 'K': {
      // On the bus 0 means muted and 1 sounding.
      int sounding = s.muted ? 0 : 1;
      // The flag passes through a temporary int; after a query or a refusal that is unchanged, so
      // writing it back alters nothing.
      const DeviceReply reply = zoneSetting(request, sounding, 1);
      s.muted = sounding == 0;
      return reply;
    }
    case 'M':
      if (request.channel == '1') return querySet(request, s.mic, 0, 33);
      if (request.channel == '2') return querySet(request, s.pgm, 0, 33);
      return DeviceReply::refuse(Refusal::InvalidChannel);
    case 'T':
      if (request.channel < '1' || request.channel > '5') {
        return DeviceReply::refuse(Refusal::InvalidChannel);
      }
      // The check above keeps the index within 0..4: channel '3' is labels[2].
      return querySet(request, s.labels[static_cast<std::size_t>(request.channel - '1')], 0, 32);
    case 'C':
      if (request.channel == '1') return querySet(request, s.backlight, 5, 60);
      if (request.channel == '2') return querySet(request, s.ir, 0, 1);
      if (request.channel == '3') return querySet(request, s.paging, 0, 1);
      return DeviceReply::refuse(Refusal::InvalidChannel);
    default:
      return DeviceReply::refuse(Refusal::NotSupported);
  }
}

void SourceController::applyOwnChange(const DeviceRequest& change) {
  if (change.parameter == 's') {
    state_.status = {change.tens, change.ones};
    return;
  }
  DeviceRequest asSet = change;
  // zoneSetting takes a set on 'A' only and would refuse a change that names channel '1'.
  if (asSet.parameter == 'S' || asSet.parameter == 'L' || asSet.parameter == 'K')
    asSet.channel = 'A';
  // The reply is dropped: a value out of range simply leaves the setting as it was.
  if (!asSet.isQuery()) handle(asSet, 0);
}

}  // namespace mlink::sim
