/*
 * Turns the counters of a session into a share and a line of text.
 */
#include "bus/bus_counters.h"

namespace mlink {

double BusCounters::notTheAnswerShare() const {
  // With 31 other frames, 110 answered and 2 refused this is 31 / 143, about 0.22; no frames at
  // all give 0.
  const std::uint64_t frames = notTheAnswer + answered + refused;
  return frames == 0 ? 0.0 : static_cast<double>(notTheAnswer) / static_cast<double>(frames);
}

std::string busCountersText(const BusCounters& c) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  return "bus: " + n(c.exchanges) + " exchanges, " + n(c.answered) + " answered, " + n(c.refused) +
         " refused, " + n(c.timeouts) + " time-outs, " + n(c.badAnswers) + " bad answers, " +
         n(c.notTheAnswer) + " frames not the answer, " + n(c.repeated) + " repeated queries";
}

}  // namespace mlink
