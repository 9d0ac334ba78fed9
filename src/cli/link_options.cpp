#include "cli/link_options.h"

#include <CLI/CLI.hpp>

#include "bus/serial_port_link.h"

namespace mlink {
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
  group
      ->add_option_function<std::string>(
          "--ftdi", [&options](const std::string& v) { options.ftdi = v.empty() ? 0 : std::stoi(v); },
          "FTDI device N (--ftdi=N, default 0) through libftdi1")
      ->expected(0, 1)
      ->allow_extra_args(false)
      ->check(CLI::Validator(
          [](std::string& v) {
            return v.empty() || (v.find_first_not_of("0123456789") == std::string::npos && v.size() < 3)
                       ? std::string()
                       : std::string("must be a device number");
          },
          "N"));
  group->add_option("--tcp", options.tcp, "raw TCP serial server HOST:PORT");
  group->add_option("--rfc2217", options.rfc2217, "RFC 2217 serial server HOST:PORT");
  group
      ->add_option_function<std::string>(
          "--d2xx", [&options](const std::string& v) { options.d2xx = v.empty() ? 0 : std::stoi(v); },
          "FTDI device N (--d2xx=N, default 0) through the vendor's library")
      ->expected(0, 1)
      ->allow_extra_args(false)
      ->check(CLI::Validator(
          [](std::string& v) {
            return v.empty() || (v.find_first_not_of("0123456789") == std::string::npos && v.size() < 3)
                       ? std::string()
                       : std::string("must be a device number");
          },
          "N"));
  group->add_option("--capture", options.capture, "write all link traffic to FILE");
  group->add_flag("--pace", options.pace, "in-process bus: pace bytes as a 9600-baud line would");
}

std::unique_ptr<Link> makeLink(const LinkOptions& options, Clock& /*clock*/, std::string& error) {
  if (options.sim) {
    error = "--sim: the simulated bus is not available yet";
    return nullptr;
  }
  if (options.ftdi) {
    error = "--ftdi: the libftdi1 link is not available yet";
    return nullptr;
  }
  if (!options.tcp.empty() || !options.rfc2217.empty()) {
    error = "--tcp/--rfc2217: network serial servers are not supported yet";
    return nullptr;
  }
  if (options.d2xx) {
    error = "--d2xx: the vendor library link is not available yet";
    return nullptr;
  }
  if (!options.capture.empty()) {
    error = "--capture: traffic capture is not available yet";
    return nullptr;
  }
  return std::make_unique<SerialPortLink>(options.port);
}

}  // namespace mlink
