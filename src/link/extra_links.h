#pragma once

#include <memory>
#include <string>

#include "link/clock.h"
#include "link/link.h"

namespace mlink {

// Links beyond the serial device node. Each returns null and says why in
// `error` when this build or machine cannot offer it.
std::unique_ptr<Link> makeFtdiLink(int deviceIndex, std::string& error);
std::unique_ptr<Link> makeNetworkLink(const std::string& hostPort, bool rfc2217,
                                      std::string& error);
std::unique_ptr<Link> makeD2xxLink(int deviceIndex, std::string& error);

// Wraps a link so that every byte in both directions is written to a file.
std::unique_ptr<Link> wrapWithCapture(std::unique_ptr<Link> link, const std::string& path,
                                      Clock& clock, std::string& error);

}  // namespace mlink
