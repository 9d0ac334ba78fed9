#pragma once

#include <string>
#include <vector>

#include "bus/bus_counters.h"
#include "monitor/installation_monitor.h"

namespace mlink {

// What the metrics endpoint serves: the monitor's latest values and the bus
// counters.
struct MetricsSnapshot {
  std::vector<DeviceHealth> devices;
  BusCounters bus;
  bool linkUp = true;
  bool monitoring = false;
  bool alarm = false;
  std::uint64_t rounds = 0;
};

// The Prometheus text exposition format (version 0.0.4): one family per
// quantity with its HELP and TYPE lines, device and channel as labels.
std::string metricsText(const MetricsSnapshot& snapshot);

}  // namespace mlink
