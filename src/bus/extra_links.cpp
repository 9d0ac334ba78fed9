/*
 * Link factories that each report failure the same way: a message beginning with the command-line
 * option goes into error, and the returned pointer is null.
 */
#include "bus/extra_links.h"

namespace mlink {

std::unique_ptr<Link> makeFtdiLink(int /*deviceIndex*/, std::string& error) {
  error = "--ftdi: the libftdi1 link is not available yet";
  return nullptr;
}

std::unique_ptr<Link> makeNetworkLink(const std::string& /*hostPort*/, bool rfc2217,
                                      std::string& error) {
  error = rfc2217 ? "--rfc2217: RFC 2217 serial servers are not supported yet"
                  : "--tcp: TCP serial servers are not supported yet";
  return nullptr;
}

std::unique_ptr<Link> makeD2xxLink(int /*deviceIndex*/, std::string& error) {
  error = "--d2xx: the vendor library link is not available yet";
  return nullptr;
}

// Takes ownership of the link, so the one passed in is destroyed even though null comes back; the
// caller cannot go on using it.
std::unique_ptr<Link> wrapWithCapture(std::unique_ptr<Link> /*link*/, const std::string& /*path*/,
                                      Clock& /*clock*/, std::string& error) {
  error = "--capture: traffic capture is not available yet";
  return nullptr;
}

}  // namespace mlink
