#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "sim/sim_bus.h"

namespace mlink::sim {

// The devices of a simulated bus as they are now, for tests and benchmarks to
// compare with what the program shows and stores:
// {"sinceStartMs": 1234, "devices": {"Z0": {...}, "A1": {...}, "S5": {...}}}.
// A source controller gives its settings as bus values (and its wall
// remote's); an amplifier its channel count, levels, the temperatures and
// meters of this moment and the range each can take over a run.
nlohmann::json busTruth(SimBus& bus);

// Writes busTruth() to `path`, whole: to a temporary file that is renamed
// over the old one. False with `error` when it cannot be written.
bool writeTruthFile(SimBus& bus, const std::string& path, std::string& error);

}  // namespace mlink::sim
