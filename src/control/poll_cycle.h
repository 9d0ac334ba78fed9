#pragma once

#include <optional>

#include "bus/bus_transaction.h"
#include "control/control_context.h"

namespace mlink {

// The part of a ComTimer tick after the sniffer step: for the selected device,
// and only while its page shows, applies the frame the sniffer captured as a
// report, or sends at most one pending change, or polls the amplifier's
// temperatures and meters. Returns the exchange of the change it sent, if it
// sent one.
std::optional<Exchange> servePollTick(const ControlContext& context, bool captured,
                                      const BusBuffer& capture);

// Applies a frame some device put on the bus to the source controller with
// index `index` (the panel of the selected one).
void applyReport(const ControlContext& context, char index, const BusBuffer& capture);

// Ticks between two amplifier polls while the amplifier page shows.
inline constexpr std::int8_t kAmpPollAfter = 30;

}  // namespace mlink
