// names: the device name list of the working folder.
#include "cli/mlink_commands.h"
#include "devices/text_codec.h"

namespace mlink {

int runNamesList(CliSession& session, std::ostream& out) {
  const KeyValueList& names = session.app.DeviceNames();
  if (!session.json) {
    for (const std::string& line : names.lines()) out << printableText(line) << '\n';
  }
  session.result["file"] = session.app.nameListPath().string();
  session.result["lines"] = names.lines();
  return session.app.nameListUnreadable() ? kExitFailed : kExitOk;
}

int runNamesSet(CliSession& session, const std::string& address, const std::string& name) {
  App& app = session.app;
  app.DeviceNames().store(address, name);
  app.FormCloseQuery();
  session.result["file"] = app.nameListPath().string();
  return app.nameListSaved() ? kExitOk : kExitFailed;
}

}  // namespace mlink
