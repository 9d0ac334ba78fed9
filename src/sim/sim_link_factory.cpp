#include "sim/sim_link_factory.h"

namespace mlink {

std::unique_ptr<Link> makeSimLink(const std::string& /*scenarioPath*/, bool /*pace*/,
                                  Clock& /*clock*/, std::string& error) {
  error = "--sim: the simulated bus is not available yet";
  return nullptr;
}

}  // namespace mlink
