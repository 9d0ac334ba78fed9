#pragma once

#include <string_view>

#include "sim/scenario.h"

namespace mlink::sim {

// The demo bus that --sim and mlink-sim use without a scenario file. It is
// compiled in, so that they work from any folder; data/sim/demo.json holds the
// same text for reading and for copying.
std::string_view defaultScenarioText();
const Scenario& defaultScenario();

}  // namespace mlink::sim
