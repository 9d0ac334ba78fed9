#pragma once

#include "bus/bus_transaction.h"
#include "control/main_window_model.h"
#include "control/poll_state.h"
#include "devices/device_table.h"
#include "devices/key_value_list.h"

namespace mlink {

struct PollContext {
  Bus& bus;
  MainWindowModel& model;
  PollState& poll;
  const DeviceTable& table;
  const KeyValueList& stateTexts;
};

// The part of a ComTimer tick after the sniffer step: for the selected device,
// and only while its page shows, applies the frame the sniffer captured as a
// report, or sends at most one pending change, or polls the amplifier's
// temperatures and meters.
void servePollTick(const PollContext& context, bool captured, const BusBuffer& capture);

// Applies a frame some device put on the bus to the source controller with
// index `index` (the panel of the selected one).
void applyReport(const PollContext& context, char index, const BusBuffer& capture);

// Ticks between two amplifier polls while the amplifier page shows.
inline constexpr std::int8_t kAmpPollAfter = 30;

}  // namespace mlink
