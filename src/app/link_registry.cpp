/*
 * Maps each way to reach the bus to one row of a constant table and builds the matching link from
 * it. Parsing, help, error text, lookups and link creation read the same rows, so a new kind
 * mostly needs a row and a factory. Control runs from the registered options, whose callbacks fill
 * a LinkRequest, to makeLink, which picks the row's factory and may wrap the result for capture.
 * Parsing must therefore finish before makeLink reads the request. Failures come back as a null
 * link plus a text in `error`.
 */
#include "app/link_registry.h"

#include <CLI/CLI.hpp>
#include <array>
#include <charconv>
#include <optional>

#include "link/extra_links.h"
#include "link/serial_port_link.h"
#include "sim/sim_link_factory.h"

namespace mlink {
namespace {

// Device numbers have at most two digits.
constexpr int kMaxDeviceNumber = 100;

// The N of --ftdi=N and --d2xx=N. The command line checks it; a remembered
// connection or another caller may bring anything.
std::optional<int> deviceNumber(const std::string& value, std::string_view option,
                                std::string& error) {
  // An option given without a number means the first device, so an empty text is 0 and no error.
  if (value.empty()) return 0;
  int number = 0;
  const auto [end, result] = std::from_chars(value.data(), value.data() + value.size(), number);
  // from_chars stops at the first character that is no digit, so the end check is what refuses
  // "1x". "-1" parses and falls to the sign test, "100" to the upper limit, and a number too big
  // for int to `result`.
  if (result != std::errc() || end != value.data() + value.size() || number < 0 ||
      number >= kMaxDeviceNumber) {
    error = std::string(option) + "=" + value + ": not a device number (0 to " +
            std::to_string(kMaxDeviceNumber - 1) + ")";
    return std::nullopt;
  }
  return number;
}

// The value may be empty: makeLink passes no device node for the first adapter. The serial number
// is handed on only when one is remembered.
std::unique_ptr<Link> makePort(const std::string& value, const LinkContext& c, std::string&) {
  auto link = std::make_unique<SerialPortLink>(value);
  if (!c.serial.empty()) link->followSerial(c.serial);
  return link;
}

std::unique_ptr<Link> makeSim(const std::string& value, const LinkContext& c, std::string& error) {
  return makeSimLink(value, c.pace, c.clock, error);
}

std::unique_ptr<Link> makeFtdi(const std::string& value, const LinkContext&, std::string& error) {
  const std::optional<int> number = deviceNumber(value, "--ftdi", error);
  // Tests whether the optional holds a number, not the number itself, so device 0 still makes a
  // link. On null, deviceNumber has already filled `error`.
  return number ? makeFtdiLink(*number, error) : nullptr;
}

std::unique_ptr<Link> makeTcp(const std::string& value, const LinkContext&, std::string& error) {
  return makeNetworkLink(value, false, error);
}

std::unique_ptr<Link> makeRfc2217(const std::string& value, const LinkContext&,
                                  std::string& error) {
  return makeNetworkLink(value, true, error);
}

std::unique_ptr<Link> makeD2xx(const std::string& value, const LinkContext&, std::string& error) {
  const std::optional<int> number = deviceNumber(value, "--d2xx", error);
  return number ? makeD2xxLink(*number, error) : nullptr;
}

using enum LinkGroup;

// The order of rows matters: it is the order of the options in the help and in oneLinkMessage(),
// and typedLinkKind() takes the first typed row of a group. Flags left out of a row are false.
constexpr std::array<LinkKind, 6> kLinkKinds = {{
    {.type = LinkType::Port,
     .option = "--port",
     .value = LinkValue::Required,
     .help = "serial device node (USB adapter or mlink-sim pseudo-terminal)",
     .make = makePort,
     .group = Port,
     .listed = true,
     .typed = true},
    {.type = LinkType::Sim,
     .option = "--sim",
     .value = LinkValue::Optional,
     .help = "in-process simulated bus; --sim=FILE with a scenario file",
     .make = makeSim,
     .group = Simulator,
     .typed = true},
    {.type = LinkType::Ftdi,
     .option = "--ftdi",
     .value = LinkValue::Number,
     .help = "FTDI device N (--ftdi=N, default 0) through libftdi1",
     .make = makeFtdi,
     .group = Port,
     .listed = true},
    {.type = LinkType::Tcp,
     .option = "--tcp",
     .value = LinkValue::Required,
     .help = "raw TCP serial server HOST:PORT",
     .make = makeTcp,
     .group = Server,
     .typed = true,
     .remote = true,
     .label = "raw TCP"},
    // Preferred in the dialog: it carries the line settings to the server.
    {.type = LinkType::Rfc2217,
     .option = "--rfc2217",
     .value = LinkValue::Required,
     .help = "RFC 2217 serial server HOST:PORT",
     .make = makeRfc2217,
     .group = Server,
     .typed = true,
     .remote = true,
     .label = "RFC 2217",
     .preferred = true},
    {.type = LinkType::D2xx,
     .option = "--d2xx",
     .value = LinkValue::Number,
     .help = "FTDI device N (--d2xx=N, default 0) through the vendor's library",
     .make = makeD2xx,
     .group = Port,
     .listed = true},
}};

// An empty result tells the parser that the value is accepted. The size limit of two digits
// matches kMaxDeviceNumber, so the two must change together.
const CLI::Validator kDeviceNumber(
    [](std::string& v) {
      const bool number =
          v.empty() || (v.find_first_not_of("0123456789") == std::string::npos && v.size() < 3);
      return number ? std::string() : std::string("must be a device number");
    },
    "N");

std::string oneLinkMessage() {
  std::string text = "choose one link: ";
  for (std::size_t i = 0; i < kLinkKinds.size(); ++i) {
    // The last option is joined with " or ", those between with a comma: "--port, --sim, --ftdi,
    // --tcp, --rfc2217 or --d2xx".
    if (i > 0) text += i + 1 == kLinkKinds.size() ? " or " : ", ";
    text += kLinkKinds[i].option;
  }
  return text;
}

}  // namespace

// The table has static storage, so this span and the row pointers returned by the lookups stay
// valid for the whole run.
std::span<const LinkKind> linkKinds() {
  return kLinkKinds;
}

const LinkKind* linkKindOf(LinkType type) {
  for (const LinkKind& kind : kLinkKinds) {
    if (kind.type == type) return &kind;
  }
  return nullptr;
}

const LinkKind* linkKindOfOption(std::string_view option) {
  for (const LinkKind& kind : kLinkKinds) {
    if (kind.option == option) return &kind;
  }
  return nullptr;
}

// `preferred` plays no part here: for Server this gives the --tcp row, though --rfc2217 is the
// preferred one.
const LinkKind* typedLinkKind(LinkGroup group) {
  for (const LinkKind& kind : kLinkKinds) {
    if (kind.group == group && kind.typed) return &kind;
  }
  return nullptr;
}

std::string linkText(const LinkSpec& link) {
  const LinkKind* kind = linkKindOf(link.type);
  if (kind == nullptr) return "the first FTDI adapter";
  std::string option(kind->option);
  if (link.value.empty()) return option;
  // Optional and numeric values are written with "=", the form in which the command line takes
  // them: "--ftdi=1", but "--tcp HOST:PORT".
  return option + (kind->value == LinkValue::Required ? " " : "=") + link.value;
}

void addLinkOptions(CLI::App& app, LinkRequest& request) {
  auto* group =
      app.add_option_group("Link", "How to reach the bus (default: the first FTDI adapter)");
  for (const LinkKind& kind : kLinkKinds) {
    // The callback runs during parsing and holds references: `request` must outlive the parse,
    // while `kind` refers to the static table and not to a loop copy.
    auto choose = [&request, &kind](const std::string& value) {
      // Replaces the whole link, so a serial number set earlier is cleared. With two options the
      // later one overwrites the first, and only `chosen` still shows that there were two.
      request.link = {kind.type, value, {}};
      ++request.chosen;
    };
    CLI::Option* option = group->add_option_function<std::string>(std::string(kind.option), choose,
                                                                  std::string(kind.help));
    if (kind.value != LinkValue::Required) option->expected(0, 1)->allow_extra_args(false);
    if (kind.value == LinkValue::Number) option->check(kDeviceNumber);
  }
  group->add_option("--capture", request.capture, "write all link traffic to FILE");
  group->add_flag("--pace", request.pace, "in-process bus: pace bytes as a 9600-baud line would");
}

void setOneLineUsageErrors(CLI::App& app, const std::string& program) {
  // `program` is captured by value because the parser calls this later, when the caller's string
  // may be gone.
  app.failure_message([program](const CLI::App*, const CLI::Error& e) {
    return program + ": " + e.what() + " (" + program + " --help lists the options)\n";
  });
}

std::unique_ptr<Link> makeLink(const LinkRequest& request, Clock& clock, std::string& error) {
  if (request.chosen > 1) {
    error = oneLinkMessage();
    return nullptr;
  }
  // The context only refers to the clock and to the request's serial number; it lives no longer
  // than this call.
  const LinkContext context{clock, request.pace, request.link.serial};
  std::unique_ptr<Link> link;
  if (request.link.type == LinkType::FirstAdapter) {
    // FirstAdapter has no row in the table, so its case comes before the lookup and uses the port
    // factory directly.
    link = makePort(std::string(), context, error);
  } else if (const LinkKind* kind = linkKindOf(request.link.type)) {
    link = kind->make(request.link.value, context, error);
  } else {
    error = "this build has no such link";
  }
  // Only a link that was made is wrapped; after a failure the factory's `error` text stays as it
  // is. The wrapper takes over ownership of the link.
  if (link && !request.capture.empty()) {
    link = wrapWithCapture(std::move(link), request.capture, clock, error);
  }
  return link;
}

}  // namespace mlink
