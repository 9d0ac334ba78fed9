#pragma once

#include "bus/bus_transaction.h"
#include "control/main_window_model.h"
#include "control/poll_state.h"
#include "devices/device_table.h"
#include "devices/key_value_list.h"

namespace mlink {

// What a selection reads and writes.
struct StateReadContext {
  Bus& bus;
  MainWindowModel& model;
  PollState& poll;
  const DeviceTable& table;
  const KeyValueList& deviceNames;
  const KeyValueList& stateTexts;
};

// Runs on every selection of a device list row: resets the pending changes,
// brings the device's page forward, shows its stored name and reads its
// present settings into the panel and the configuration dialog. An answer that
// is missing, refused, garbled or out of range leaves its control as it was.
void ReadDeviceState(const StateReadContext& context);

}  // namespace mlink
