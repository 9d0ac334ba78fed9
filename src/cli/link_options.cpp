/*
 * Turns the command line's choice of bus connection into a Link. addLinkOptions binds the options
 * to a LinkOptions that parsing fills in, and makeLink reads it afterwards, so parsing has to come
 * between the two. At most one kind of link may be chosen, while capture is a layer put around
 * whichever link was made.
 */
#include "cli/link_options.h"

#include <CLI/CLI.hpp>

#include "bus/extra_links.h"
#include "bus/serial_port_link.h"
#include "sim/sim_link_factory.h"

namespace mlink {
namespace {

// --ftdi and --d2xx: an adapter number given only as --name=N (default 0).
void addDeviceNumberOption(CLI::Option_group& group, const std::string& name,
                           std::optional<int>& target, const std::string& help) {
  // CLI11 runs the check before this callback, so std::stoi sees digits only. An absent option
  // leaves target unset, a bare --ftdi gives 0 and --ftdi=12 gives 12.
  group
      .add_option_function<std::string>(
          name, [&target](const std::string& v) { target = v.empty() ? 0 : std::stoi(v); }, help)
      ->expected(0, 1)
      ->allow_extra_args(false)
      ->check(CLI::Validator(
          [](std::string& v) {
            const bool number =
                v.empty() || (v.find_first_not_of("0123456789") == std::string::npos && v.size() < 3);
            // At most two digits pass, which keeps the number within 0 to 99: "7" and "42" are
            // accepted, "100" and "-1" are not.
            return number ? std::string() : std::string("must be a device number");
          },
          "N"));
}

}  // namespace

// The options and callbacks keep references into options, so it must outlive the parsing of app.
void addLinkOptions(CLI::App& app, LinkOptions& options) {
  auto* group = app.add_option_group("Link", "How to reach the bus (default: the first FTDI adapter)");
  group->add_option("--port", options.port, "serial device node (USB adapter or mlink-sim pseudo-terminal)");
  // Options with an optional value take it only as --name=VALUE, so that
  // "--sim detect" never reads the command as a scenario file.
  group
      ->add_option_function<std::string>(
          "--sim", [&options](const std::string& v) { options.sim = v; },
          "in-process simulated bus; --sim=FILE with a scenario file")
      ->expected(0, 1)
      ->allow_extra_args(false);
  addDeviceNumberOption(*group, "--ftdi", options.ftdi,
                        "FTDI device N (--ftdi=N, default 0) through libftdi1");
  group->add_option("--tcp", options.tcp, "raw TCP serial server HOST:PORT");
  group->add_option("--rfc2217", options.rfc2217, "RFC 2217 serial server HOST:PORT");
  addDeviceNumberOption(*group, "--d2xx", options.d2xx,
                        "FTDI device N (--d2xx=N, default 0) through the vendor's library");
  group->add_option("--capture", options.capture, "write all link traffic to FILE");
  group->add_flag("--pace", options.pace, "in-process bus: pace bytes as a 9600-baud line would");
}

std::unique_ptr<Link> makeLink(const LinkOptions& options, Clock& clock, std::string& error) {
  // The optionals count by presence, not value: --ftdi with device 0 counts as 1, and adding --tcp
  // makes 2, which is refused below.
  const int chosen = (options.sim ? 1 : 0) + (options.ftdi ? 1 : 0) + (options.d2xx ? 1 : 0) +
                     (options.port.empty() ? 0 : 1) + (options.tcp.empty() ? 0 : 1) +
                     (options.rfc2217.empty() ? 0 : 1);
  if (chosen > 1) {
    error = "choose one link: --port, --sim, --ftdi, --tcp, --rfc2217 or --d2xx";
    return nullptr;
  }
  std::unique_ptr<Link> link;
  if (options.sim) {
    link = makeSimLink(*options.sim, options.pace, clock, error);
  } else if (options.ftdi) {
    link = makeFtdiLink(*options.ftdi, error);
  } else if (options.d2xx) {
    link = makeD2xxLink(*options.d2xx, error);
  } else if (!options.tcp.empty()) {
    link = makeNetworkLink(options.tcp, false, error);
  } else if (!options.rfc2217.empty()) {
    link = makeNetworkLink(options.rfc2217, true, error);
  } else {
    link = std::make_unique<SerialPortLink>(options.port);
  }
  // Skipped for a null link, so the error of a failed factory stays as it was set. The wrapper
  // takes over the link.
  if (link && !options.capture.empty()) {
    link = wrapWithCapture(std::move(link), options.capture, clock, error);
  }
  return link;
}

}  // namespace mlink
