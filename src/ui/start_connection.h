#pragma once

#include "app/connection.h"
#include "app/link_registry.h"

namespace mlink::ui {

// The link the window starts on: a link option on the command line always
// wins; without one, the connection that last found an interface, if the
// user has one remembered, with --capture and --pace of the command line;
// else the command line's own request (the first FTDI adapter).
LinkRequest startLinkRequest(const LinkRequest& commandLine, const ConnectionMemory& memory);

}  // namespace mlink::ui
