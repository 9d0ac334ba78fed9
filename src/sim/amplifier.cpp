/*
 * Answers bus requests for one simulated amplifier from its configured state. `handle` sorts out
 * the parameter and the channel, then reads or sets a stored value, or computes a temperature or
 * meter reading from the time since the start. The computed readings are not stored, so asking
 * twice for the same time gives the same answer unless the state changed in between.
 */
#include "sim/amplifier.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mlink::sim {
namespace {

constexpr double kWarmUpDegrees = 6.0;
constexpr double kWarmUpTimeConstantMs = 600'000.0;
constexpr std::int64_t kWobblePeriodMs = 20'000;

}  // namespace

int Amplifier::temperature(int channel, std::int64_t sinceStartMs) const {
  const std::size_t c = static_cast<std::size_t>(std::clamp(channel, 0, 3));
  int heat = 0;
  // The heating list counts channels from 1, hence `channel + 1`; an empty list heats every
  // channel.
  if (const auto& h = state_.heating;
      h && sinceStartMs > h->atMs &&
      (h->channels.empty() ||
       std::find(h->channels.begin(), h->channels.end(), channel + 1) != h->channels.end())) {
    // Whole degrees, fraction dropped: 90,000 ms at 2 degrees per minute adds 3.
    heat = static_cast<int>((sinceStartMs - h->atMs) * h->degreesPerMinute / 60'000);
  }
  if (!state_.drift) return std::clamp(state_.temperatures[c] + heat, 0, 99);
  const double t = static_cast<double>(std::max<std::int64_t>(0, sinceStartMs));
  // Approaches 6 degrees without passing them; after 600,000 ms it is about 3.8, which rounds to
  // 4.
  const double warm = kWarmUpDegrees * (1.0 - std::exp(-t / kWarmUpTimeConstantMs));
  // A degree up or down now and then, different for each channel.
  const int wobble =
      static_cast<int>((std::max<std::int64_t>(0, sinceStartMs) / kWobblePeriodMs + channel) % 3) -
      1;
  return std::clamp(state_.temperatures[c] + static_cast<int>(std::lround(warm)) + wobble + heat, 0,
                    99);
}

int Amplifier::meter(int channel, std::int64_t sinceStartMs) const {
  const std::size_t c = static_cast<std::size_t>(std::clamp(channel, 0, 3));
  // Level 0 is the top of the fader: the loudest.
  const double base = 90.0 - 2.0 * state_.levels[c];
  // A different period for each channel, 1500 ms for channel 0 and 1870 ms for channel 1, keeps
  // the meters from moving in step.
  const double periodMs = 1500.0 + 370.0 * channel;
  const double phase = 2.0 * std::numbers::pi * static_cast<double>(sinceStartMs) / periodMs;
  // Level 10 gives a base of 70, so the reading swings between 58 and 82.
  return std::clamp(static_cast<int>(std::lround(base + 12.0 * std::sin(phase))), 0, 99);
}

DeviceReply Amplifier::handle(const DeviceRequest& request, std::int64_t sinceStartMs) {
  const char p = request.parameter;
  if (p == 's') {
    if (request.channel != '1') return DeviceReply::refuse(Refusal::InvalidChannel);
    if (!request.isQuery()) return DeviceReply::refuse(Refusal::NotSupported);
    return statusReply(state_.status);
  }
  const auto more = std::find_if(state_.channelSettings.begin(), state_.channelSettings.end(),
                                 [p](const ChannelSetting& c) { return c.parameter == p; });
  // Tested before the channel, so an unknown parameter is refused as not supported even when its
  // channel is invalid too.
  if (p != 'L' && p != 't' && p != 'v' && more == state_.channelSettings.end()) {
    return DeviceReply::refuse(Refusal::NotSupported);
  }
  const int channel = request.channel - '1';
  // Limited to the size of `levels`, so a larger configured count cannot lead to an index past its
  // end.
  const int channels = std::clamp(state_.channels, 0, static_cast<int>(state_.levels.size()));
  if (channel < 0 || channel >= channels) return DeviceReply::refuse(Refusal::InvalidChannel);
  const auto c = static_cast<std::size_t>(channel);
  if (p == 'L') return querySet(request, state_.levels[c], 0, 33);
  if (more != state_.channelSettings.end()) {
    return querySet(request, more->values[c], more->min, more->max);
  }
  // Only `t` and `v` get this far, and both can only be read.
  if (!request.isQuery()) return DeviceReply::refuse(Refusal::NotSupported);
  return DeviceReply::number(p == 't' ? temperature(channel, sinceStartMs)
                                      : meter(channel, sinceStartMs));
}

}  // namespace mlink::sim
