/*
 * Carries a complete scenario as JSON text inside the program and turns it into a `Scenario` when
 * first asked for. The text goes through `parseScenario`, so the built-in bus follows the same
 * syntax as other text given to that parser.
 */
#include "sim/default_scenario.h"

#include <cstdlib>
#include <iostream>

namespace mlink::sim {

// The view points at static storage, so it stays valid as long as the program runs.
std::string_view defaultScenarioText() {
  // Keep in step with data/sim/demo.json: a test compares the two.
  static constexpr std::string_view kText = R"json({
  "name": "demo",
  "description": "Two zones with wall remotes, a 4-channel and a 2-channel amplifier and a power sequencer on the packet interface. The wall remote of zone 0 moves its level now and then; zone 2 reports a status change.",
  "interface": { "kind": "packet", "serial": "10 32 54 76 01", "mark": "A" },
  "devices": [
    {
      "address": "Z0", "status": "00", "source": 1, "level": 20, "muted": false,
      "mic": 18, "pgm": 22, "labels": [0, 3, 12, 20, 32],
      "backlight": 30, "ir": 1, "paging": 1,
      "remote": { "backlight": 25, "ir": 1 }
    },
    {
      "address": "Z2", "status": "00", "source": 0, "level": 12, "muted": true,
      "mic": 10, "pgm": 15, "labels": [1, 2, 5, 6, 7],
      "backlight": 45, "ir": 0, "paging": 0,
      "remote": { "backlight": 40, "ir": 0 }
    },
    { "address": "A1", "channels": 4, "levels": [10, 12, 14, 16], "temperatures": [34, 35, 36, 37] },
    { "address": "A3", "channels": 2, "levels": [8, 20], "temperatures": [31, 33] },
    { "address": "S5", "status": "00" }
  ],
  "reports": [
    { "atMs": 10000, "everyMs": 20000, "frames": ["<Z0.R0,LA-15>", "<Z0.R0,LA-20>"] },
    { "atMs": 25000, "everyMs": 40000, "frames": ["<R2.Z2,s1-10>", "<R2.Z2,s1-00>"] }
  ],
  "loader": { "device": "A1", "productId": 12 }
}
)json";
  return kText;
}

const Scenario& defaultScenario() {
  // Parsed once, on the first call; the language makes this initialisation thread-safe. Later
  // calls return a reference to the same object, so its address can be kept.
  static const Scenario scenario = [] {
    std::string error;
    std::optional<Scenario> s =
        parseScenario(std::string(defaultScenarioText()), "built-in demo bus", error);
    if (!s) {
      // Only a broken build can get here; the tests read this text.
      std::cerr << error << '\n';
      // There is no scenario to return a reference to, so the program ends here after printing the
      // parser's message.
      std::abort();
    }
    return *s;
  }();
  return scenario;
}

}  // namespace mlink::sim
