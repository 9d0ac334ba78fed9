#pragma once

#include <functional>

#include "bus/bus_transaction.h"
#include "devices/device_table.h"

namespace mlink {

// Whether the device at `address` answers the status query that discovery
// asks (one exchange).
bool probeDevice(Bus& bus, DeviceAddress address);

// Probes the addresses 0..8 of every kind of the table of device kinds
// (Z0..Z8, A0..A8, S0..S8) with a status query and fills the table and the
// list with the devices that acknowledge, in that order. `resetShowingPanel` runs after the first
// log lines, before the first probe. Every exchange blocks; the call returns when discovery has
// ended. `stop`, asked before every probe, ends the scan early (a link whose device went away
// answers nothing, so the rest of the scan would tell nothing); the result is false then, and
// "Discovery finished." is not logged.
bool DiscoverDevices(Bus& bus, DeviceTable& table, DeviceList& list,
                     const std::function<void()>& resetShowingPanel,
                     const std::function<bool()>& stop = {});

}  // namespace mlink
