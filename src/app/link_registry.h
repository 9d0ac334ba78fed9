#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "link/clock.h"
#include "link/link.h"
#include "link/link_spec.h"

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

// The parts of the window's connection dialog, each with its caption there.
enum class LinkGroup : std::uint8_t {
  Port,       // a port of this computer: a row of the port listing, or a device node typed in
  Server,     // a serial server: an address typed in, with its protocol
  Simulator,  // the simulated bus, with a scenario file or the built-in demo
};

// One way to reach the bus: the option that chooses it, how to make it, and
// what the connection dialog and the remembered connection need to know of it.
struct LinkKind {
  LinkType type;
  // The command line's name of the kind; the remembered connection's file
  // names the kind by it too, so that files of every version read alike.
  std::string_view option;  // "--port"
  LinkValue value;
  std::string_view help;
  LinkFactory make;
  LinkGroup group;      // the dialog's part that offers it
  bool listed = false;  // the port listing finds devices of this kind
  bool typed = false;   // its group's field takes its value as typed in
  bool remote = false;  // a serial server: the window remembers it among the recent ones
  // Its name in its group's choice of kind ("RFC 2217"); empty: no choice.
  std::string_view label = {};
  bool preferred = false;  // that choice starts on it
};

// Every link the programs offer, in the order --help lists them. The window,
// mlink and the connection settings all go through this table.
std::span<const LinkKind> linkKinds();
// The row of a type; none for FirstAdapter, which has no option of its own.
const LinkKind* linkKindOf(LinkType type);
// The row whose option this is ("--tcp"); none for any other text.
const LinkKind* linkKindOfOption(std::string_view option);

// The kind that its group's field makes of the text typed in (a device node,
// a scenario file): the group's first typed kind; none where it has none.
const LinkKind* typedLinkKind(LinkGroup group);

// A link as the command line gives it: "--port /dev/ttyUSB0", "--sim",
// "--sim=FILE", "--ftdi=1"; "the first FTDI adapter" for FirstAdapter.
std::string linkText(const LinkSpec& link);

// The link options of one command line, as parsed.
struct LinkRequest {
  // The chosen link; FirstAdapter when no link option was given. Its serial
  // number is no option: a remembered adapter's, which a device node link
  // looks for first at every open.
  LinkSpec link{};
  int chosen = 0;         // how many link options were given (more than one is an error)
  std::string capture{};  // --capture FILE
  bool pace = false;      // --pace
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
