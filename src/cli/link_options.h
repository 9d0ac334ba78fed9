#pragma once

#include <memory>
#include <optional>
#include <string>

#include "bus/clock.h"
#include "bus/link.h"

namespace CLI {
class App;
}

namespace mlink {

// How a program reaches the bus; the same options for every program.
struct LinkOptions {
  std::string port;                       // --port PATH
  std::optional<std::string> sim;         // --sim[=SCENARIO]; "" = the built-in bus
  std::optional<int> ftdi;                // --ftdi[=N]
  std::string tcp;                        // --tcp HOST:PORT
  std::string rfc2217;                    // --rfc2217 HOST:PORT
  std::optional<int> d2xx;                // --d2xx[=N]
  std::string capture;                    // --capture FILE
  bool pace = false;                      // --pace: in-process bus at the line's speed
};

void addLinkOptions(CLI::App& app, LinkOptions& options);

// A link for the options, not yet opened. On failure returns null and says why
// in `error` (an option this build does not have, a bad scenario file).
std::unique_ptr<Link> makeLink(const LinkOptions& options, Clock& clock, std::string& error);

}  // namespace mlink
