/*
 * Turns a user's choice of adapter, server or vendor library into an unopened Link, leaving null
 * plus a message in `error` as the one failure path.
 */
#include "link/extra_links.h"

#include "link/capture_link.h"
#include "link/d2xx_link.h"
#include "link/ftdi_link.h"
#include "link/host_port.h"
#include "link/network_link.h"

namespace mlink {

std::unique_ptr<Link> makeFtdiLink(int deviceIndex, std::string& error) {
#ifdef MLINK_HAVE_LIBFTDI
  (void)error;
  // Only the index is stored here; an index with no adapter behind it shows up later, when open()
  // returns kDeviceNotFound.
  return std::make_unique<FtdiLink>(deviceIndex);
#else
  (void)deviceIndex;
  error =
      "--ftdi: this build of Morvaline Link has no libftdi1 support; build it with "
      "libftdi1-dev installed, or use --port with the adapter's /dev/ttyUSB node";
  return nullptr;
#endif
}

std::unique_ptr<Link> makeNetworkLink(const std::string& hostPort, bool rfc2217,
                                      std::string& error) {
  const std::optional<HostPort> server = parseHostPort(hostPort);
  if (!server) {
    error = std::string(rfc2217 ? "--rfc2217" : "--tcp") + ": '" + hostPort +
            "' is not HOST:PORT (an IPv6 address in brackets: [::1]:4001)";
    return nullptr;
  }
  return std::make_unique<NetworkLink>(
      *server, rfc2217 ? NetworkLink::Protocol::Rfc2217 : NetworkLink::Protocol::RawTcp);
}

std::unique_ptr<Link> makeD2xxLink(int deviceIndex, std::string& error) {
  const D2xxFunctions* functions = loadD2xxLibrary(d2xxLibraryPath(), error);
  if (functions == nullptr) return nullptr;
  // The link holds a reference to the function table, so the table must outlive it.
  return std::make_unique<D2xxLink>(*functions, deviceIndex);
}

// Takes ownership of `link`: the caller's pointer is empty afterwards, even when null comes back.
std::unique_ptr<Link> wrapWithCapture(std::unique_ptr<Link> link, const std::string& path,
                                      Clock& clock, std::string& error) {
  return CaptureLink::create(std::move(link), path, clock, error);
}

}  // namespace mlink
