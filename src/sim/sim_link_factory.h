#pragma once

#include <memory>
#include <string>

#include "link/clock.h"
#include "link/link.h"

namespace mlink {

// The in-process simulated bus. An empty scenario path means the built-in
// demo bus. On failure returns null and says why in `error`.
std::unique_ptr<Link> makeSimLink(const std::string& scenarioPath, bool pace, Clock& clock,
                                  std::string& error);

}  // namespace mlink
