/*
 * Builds a simulated link on either the built-in scenario or one loaded from a file.
 */
#include "sim/sim_link_factory.h"

#include "sim/default_scenario.h"
#include "sim/sim_link.h"

namespace mlink {

std::unique_ptr<Link> makeSimLink(const std::string& scenarioPath, bool pace, Clock& clock,
                                  std::string& error) {
  // `error` stays untouched here, so success shows in the pointer, not in the text.
  if (scenarioPath.empty()) return std::make_unique<SimLink>(sim::defaultScenario(), clock, pace);
  const std::optional<sim::Scenario> scenario = sim::loadScenarioFile(scenarioPath, error);
  if (!scenario) return nullptr;
  return std::make_unique<SimLink>(*scenario, clock, pace);
}

}  // namespace mlink
