#pragma once

#include "bus/bus_transaction.h"
#include "control/main_window_model.h"
#include "control/poll_state.h"
#include "devices/device_table.h"
#include "devices/key_value_list.h"

namespace mlink {

// What the state read and the poll cycle work on: the bus, the window's
// controls and the state that connects them.
struct ControlContext {
  Bus& bus;
  MainWindowModel& model;
  PollState& poll;
  const DeviceTable& table;
  const KeyValueList& deviceNames;
  const KeyValueList& stateTexts;
};

}  // namespace mlink
