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

// That link, made. A remembered connection that cannot be made (a number
// that is none, a scenario file that is gone or broken) keeps nobody from
// starting: the window starts on the command line's own request, and
// `notice` says in one line which connection was given up and why.
struct StartLink {
  // None: even the command line's own cannot be made. Made without the
  // request's capture, which the window runs itself (WindowSession).
  std::unique_ptr<Link> link;
  LinkRequest request;  // the request `link` was made from
  std::string notice;   // for standard error and the log; empty when all went well
  std::string error;    // why there is no link
};
StartLink makeStartLink(const LinkRequest& commandLine, const ConnectionMemory& memory,
                        Clock& clock);

}  // namespace mlink::ui
