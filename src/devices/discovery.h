#pragma once

#include <functional>

#include "bus/bus_transaction.h"
#include "devices/device_table.h"

namespace mlink {

// Probes the 27 addresses Z0..Z8, A0..A8, S0..S8 with a status query and
// fills the table and the list with the devices that acknowledge, in that
// order. `resetShowingPanel` runs after the first log lines, before the first
// probe. Every exchange blocks; the call returns when discovery has ended.
void DiscoverDevices(Bus& bus, DeviceTable& table, DeviceList& list,
                     const std::function<void()>& resetShowingPanel);

}  // namespace mlink
