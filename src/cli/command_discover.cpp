// discover: the "Discover Devices" button, then one line per device found.
#include "cli/mlink_commands.h"
#include "devices/text_codec.h"

namespace mlink {

int runDiscover(CliSession& session, std::ostream& out) {
  App& app = session.app;
  app.Button1Click();
  const DeviceTable& table = app.deviceTable();
  const std::vector<std::string>& rows = app.model().devices.rows;
  nlohmann::json devices = nlohmann::json::array();
  for (std::size_t i = 0; i < rows.size() && i < table.DeviceCount; ++i) {
    const std::string address = table.slots[i].key();
    // A stored name comes from a file: keep tabs and control characters out of
    // the tab-separated output.
    const std::string name = app.DeviceNames().lookup(address);
    if (!session.json) out << address << '\t' << rows[i] << '\t' << printableText(name) << '\n';
    devices.push_back({{"address", address}, {"text", rows[i]}, {"name", name}});
  }
  session.result["devices"] = devices;
  return session.usable() ? kExitOk : kExitFailed;
}

}  // namespace mlink
