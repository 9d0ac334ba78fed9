// Any bytes as a scenario file (given to --sim=FILE and mlink-sim): reading
// must never crash, throw or hang, a refusal must say why, and a scenario it
// accepts must be one the simulated bus can be built from.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/scenario.h"
#include "sim/sim_bus.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<mlink::sim::Scenario> scenario =
      mlink::sim::parseScenario(text, "fuzz.json", error);
  if (!scenario) {
    if (error.rfind("fuzz.json: ", 0) != 0) __builtin_trap();
    return 0;
  }
  if (!error.empty()) __builtin_trap();
  mlink::sim::SimBus bus(*scenario, false, 0);
  return 0;
}
