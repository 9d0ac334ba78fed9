#include "ui/start_connection.h"

namespace mlink::ui {

LinkRequest startLinkRequest(const LinkRequest& commandLine, const ConnectionMemory& memory) {
  if (commandLine.chosen != 0 || !memory.last) return commandLine;
  LinkRequest request = requestFor(*memory.last);
  request.capture = commandLine.capture;
  request.pace = commandLine.pace;
  return request;
}

}  // namespace mlink::ui
