#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "link/clock.h"
#include "link/link.h"

namespace CLI {
class App;
}

namespace mlink {

// What a link's factory gets besides the option's value.
struct LinkContext {
  Clock& clock;               // paces the in-process simulator
  bool pace;                  // --pace
  const std::string& serial;  // a remembered adapter's USB serial number, or empty
};

using LinkFactory = std::unique_ptr<Link> (*)(const std::string& value, const LinkContext& context,
                                              std::string& error);

// How an option takes its value.
enum class LinkValue : std::uint8_t {
  Required,  // --tcp HOST:PORT
  Optional,  // --sim or --sim=FILE: a value only after "=", so "--sim detect" stays a command
  Number,    // --ftdi or --ftdi=N: an optional device number, 0 when left out
};

// One way to reach the bus: the option that chooses it and how to make it.
struct LinkKind {
  std::string_view option;  // "--port"
  LinkValue value;
  std::string_view help;
  LinkFactory make;
};

// Every link the programs offer, in the order --help lists them. The window,
// mlink and the connection settings all go through this table.
std::span<const LinkKind> linkKinds();

// The link options of one command line, as parsed.
struct LinkRequest {
  std::string option{};  // the chosen kind's option; empty: the first FTDI adapter
  std::string value{};
  int chosen = 0;         // how many link options were given (more than one is an error)
  std::string capture{};  // --capture FILE
  bool pace = false;      // --pace
  // Not an option: the USB serial number of a remembered adapter, which a
  // device node link looks for first at every open.
  std::string serial{};
  bool operator==(const LinkRequest&) const = default;
};

// Adds the link options of the table (and --capture, --pace) to a command line.
void addLinkOptions(CLI::App& app, LinkRequest& request);

// A usage error of the command line as one line on standard error,
// "PROGRAM: what is wrong (PROGRAM --help lists the options)", instead of
// the parser's two.
void setOneLineUsageErrors(CLI::App& app, const std::string& program);

// A link for the request, not yet opened. On failure returns null and says why
// in `error` (two links chosen, an option this build does not have, a bad
// scenario file).
std::unique_ptr<Link> makeLink(const LinkRequest& request, Clock& clock, std::string& error);

}  // namespace mlink
