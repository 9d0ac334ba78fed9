#pragma once

#include <CLI/CLI.hpp>
#include <memory>
#include <string>

#include "app/connection.h"
#include "app/link_registry.h"
#include "link/clock.h"
#include "link/link.h"

namespace mlink::ui {

// The window's command line: a link option, --workdir or --user-folder.
struct WindowOptions {
  LinkRequest link;
  std::string workdir = ".";
  bool userFolder = false;
};
void addWindowOptions(CLI::App& cli, WindowOptions& options);

// The link the window starts on: a link option on the command line always
// wins; without one, the connection that last found an interface, if the
// user has one remembered, with --capture and --pace of the command line;
// else the command line's own request (the first FTDI adapter).
LinkRequest startLinkRequest(const LinkRequest& commandLine, const ConnectionMemory& memory);

struct StartLink {
  std::unique_ptr<Link> link;  // not yet opened; null when none can be made
  LinkRequest request;         // what it was made from
  std::string notice;          // why the remembered connection was passed over
  std::string error;           // why there is no link
};
// Makes the link of startLinkRequest. A remembered connection that cannot be
// made any more (its scenario file is gone) must not keep the window from
// starting: the command line's own request is made instead.
StartLink makeStartLink(const LinkRequest& commandLine, const ConnectionMemory& memory,
                        Clock& clock);

}  // namespace mlink::ui
