/*
 * Answers which kinds of device exist, from a table of rows that the lookups read through one
 * shared view, activeKinds. ScopedDeviceKinds points that view at another table and puts the
 * former one back when destroyed, so deviceKind, hasChannels and isDeviceLetter follow the swap,
 * while programDeviceKinds keeps giving the built-in rows.
 */
#include "bus/device_kinds.h"

#include <algorithm>
#include <array>

namespace mlink {
namespace {

constexpr auto kKinds = std::to_array<DeviceKind>({
    {.type = DeviceType::SourceController,
     .words = "a source controller",
     .plural = "source controllers",
     .rowText = "Source Control Z-",
     .index = IndexShown::ZoneLetter,
     .metricType = "source_controller",
     .page = Page::SourceController},
    {.type = DeviceType::Amplifier,
     .words = "an amplifier",
     .plural = "amplifiers",
     .rowText = "Amplifier A",
     .index = IndexShown::Digit,
     .metricType = "amplifier",
     .page = Page::Amplifier,
     .channels = kFourChannels},
    {.type = DeviceType::PowerSequencer,
     .words = "a power sequencer",
     .plural = "power sequencers",
     .rowText = "Sequencer S",
     .index = IndexShown::Digit,
     .metricType = "power_sequencer",
     .page = Page::PowerSequencer},
});

// Only a view: a substituted table's rows must stay alive as long as its scope does.
std::span<const DeviceKind> activeKinds = kKinds;

}  // namespace

std::span<const DeviceKind> deviceKinds() {
  return activeKinds;
}

std::span<const DeviceKind> programDeviceKinds() {
  return kKinds;
}

const DeviceKind* deviceKind(DeviceType type) {
  const auto it = std::find_if(activeKinds.begin(), activeKinds.end(),
                               [type](const DeviceKind& k) { return k.type == type; });
  return it == activeKinds.end() ? nullptr : &*it;
}

bool hasChannels(DeviceType type) {
  const DeviceKind* kind = deviceKind(type);
  return kind != nullptr && kind->channels > 0;
}

bool isDeviceLetter(char letter) {
  const auto type = static_cast<DeviceType>(letter);
  // The remote is tested by itself because it has no row; the lookup alone would reject 'R'.
  return type == DeviceType::WallRemote || deviceKind(type) != nullptr;
}

ScopedDeviceKinds::ScopedDeviceKinds(std::span<const DeviceKind> kinds) : previous_(activeKinds) {
  activeKinds = kinds;
}

// Nested scopes must end in reverse order, since each restores the view it found.
ScopedDeviceKinds::~ScopedDeviceKinds() {
  activeKinds = previous_;
}

}  // namespace mlink
