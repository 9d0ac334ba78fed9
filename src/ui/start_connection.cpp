#include "ui/start_connection.h"

#include <exception>

namespace mlink::ui {
namespace {

// A link factory must not throw, but the remembered file is not ours to
// trust: whatever escapes is a link that cannot be made.
std::unique_ptr<Link> makeLinkSafely(const LinkRequest& request, Clock& clock, std::string& error) {
  try {
    return makeLink(request, clock, error);
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
}

}  // namespace

void addWindowOptions(CLI::App& cli, WindowOptions& options) {
  addLinkOptions(cli, options.link);
  CLI::Option* workdir =
      cli.add_option("--workdir", options.workdir,
                     "working folder with pelloway.ini, the name list and states.txt");
  cli.add_flag("--user-folder", options.userFolder,
               "work in the user's data folder, $XDG_DATA_HOME/morvaline-link, made on first "
               "start with the demo's pelloway.ini (the desktop menu starts the window so)")
      ->excludes(workdir);
}

LinkRequest startLinkRequest(const LinkRequest& commandLine, const ConnectionMemory& memory) {
  if (commandLine.chosen != 0 || !memory.last) return commandLine;
  LinkRequest request = requestFor(*memory.last);
  request.capture = commandLine.capture;
  request.pace = commandLine.pace;
  return request;
}

namespace {

// The window's link itself carries no capture: the window runs the one its
// request names in its capture switch (WindowSession), which outlives a
// switch of connection.
std::unique_ptr<Link> makeLinkWithoutCapture(LinkRequest request, Clock& clock,
                                             std::string& error) {
  request.capture.clear();
  return makeLinkSafely(request, clock, error);
}

}  // namespace

StartLink makeStartLink(const LinkRequest& commandLine, const ConnectionMemory& memory,
                        Clock& clock) {
  StartLink start;
  start.request = startLinkRequest(commandLine, memory);
  start.link = makeLinkWithoutCapture(start.request, clock, start.error);
  const bool remembered = commandLine.chosen == 0 && memory.last;
  if (start.link || !remembered) return start;
  start.notice = "the last connection, " + linkText(*memory.last) +
                 ", cannot be made: " + start.error + "; starting with " +
                 linkText(commandLine.link);
  start.error.clear();
  start.request = commandLine;
  start.link = makeLinkWithoutCapture(start.request, clock, start.error);
  return start;
}

}  // namespace mlink::ui
