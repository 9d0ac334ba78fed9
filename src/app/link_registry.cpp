#include "app/link_registry.h"

#include <CLI/CLI.hpp>
#include <array>

#include "link/extra_links.h"
#include "link/serial_port_link.h"
#include "sim/sim_link_factory.h"

namespace mlink {
namespace {

int deviceNumber(const std::string& value) {
  return value.empty() ? 0 : std::stoi(value);
}

std::unique_ptr<Link> makePort(const std::string& value, const LinkContext& c, std::string&) {
  auto link = std::make_unique<SerialPortLink>(value);
  if (!c.serial.empty()) link->followSerial(c.serial);
  return link;
}

std::unique_ptr<Link> makeSim(const std::string& value, const LinkContext& c, std::string& error) {
  return makeSimLink(value, c.pace, c.clock, error);
}

std::unique_ptr<Link> makeFtdi(const std::string& value, const LinkContext&, std::string& error) {
  return makeFtdiLink(deviceNumber(value), error);
}

std::unique_ptr<Link> makeTcp(const std::string& value, const LinkContext&, std::string& error) {
  return makeNetworkLink(value, false, error);
}

std::unique_ptr<Link> makeRfc2217(const std::string& value, const LinkContext&,
                                  std::string& error) {
  return makeNetworkLink(value, true, error);
}

std::unique_ptr<Link> makeD2xx(const std::string& value, const LinkContext&, std::string& error) {
  return makeD2xxLink(deviceNumber(value), error);
}

constexpr std::array<LinkKind, 6> kLinkKinds = {{
    {"--port", LinkValue::Required, "serial device node (USB adapter or mlink-sim pseudo-terminal)",
     makePort},
    {"--sim", LinkValue::Optional, "in-process simulated bus; --sim=FILE with a scenario file",
     makeSim},
    {"--ftdi", LinkValue::Number, "FTDI device N (--ftdi=N, default 0) through libftdi1", makeFtdi},
    {"--tcp", LinkValue::Required, "raw TCP serial server HOST:PORT", makeTcp},
    {"--rfc2217", LinkValue::Required, "RFC 2217 serial server HOST:PORT", makeRfc2217},
    {"--d2xx", LinkValue::Number,
     "FTDI device N (--d2xx=N, default 0) through the vendor's library", makeD2xx},
}};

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
    if (i > 0) text += i + 1 == kLinkKinds.size() ? " or " : ", ";
    text += kLinkKinds[i].option;
  }
  return text;
}

}  // namespace

std::span<const LinkKind> linkKinds() {
  return kLinkKinds;
}

void addLinkOptions(CLI::App& app, LinkRequest& request) {
  auto* group =
      app.add_option_group("Link", "How to reach the bus (default: the first FTDI adapter)");
  for (const LinkKind& kind : kLinkKinds) {
    auto choose = [&request, &kind](const std::string& value) {
      request.option = kind.option;
      request.value = value;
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

std::unique_ptr<Link> makeLink(const LinkRequest& request, Clock& clock, std::string& error) {
  if (request.chosen > 1) {
    error = oneLinkMessage();
    return nullptr;
  }
  const LinkContext context{clock, request.pace, request.serial};
  std::unique_ptr<Link> link;
  if (request.option.empty()) {
    link = makePort(std::string(), context, error);
  } else {
    for (const LinkKind& kind : kLinkKinds) {
      if (kind.option == request.option) link = kind.make(request.value, context, error);
    }
    if (!link && error.empty()) error = "unknown link option " + request.option;
  }
  if (link && !request.capture.empty()) {
    link = wrapWithCapture(std::move(link), request.capture, clock, error);
  }
  return link;
}

}  // namespace mlink
