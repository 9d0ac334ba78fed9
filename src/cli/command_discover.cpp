// discover: the "Discover Devices" button, then one line per device found.
#include <CLI/CLI.hpp>

#include "cli/mlink_command.h"
#include "devices/text_codec.h"

namespace mlink {
namespace {

class DiscoverCommand final : public MlinkCommand {
 public:
  void add(CLI::App& app) override {
    command_ = app.add_subcommand("discover", "discover the devices on the bus");
  }
  bool parsed() const override { return command_->parsed(); }
  int run(CliSession& session, bool, std::ostream& out, std::ostream&) override {
    BusSession& core = session.core;
    core.discover();
    const DeviceTable& table = core.deviceTable();
    const std::vector<std::string>& rows = core.model().devices.rows;
    nlohmann::json devices = nlohmann::json::array();
    for (std::size_t i = 0; i < rows.size() && i < table.count; ++i) {
      const std::string address = table.slots[i].key();
      // A stored name comes from a file: keep tabs and control characters out
      // of the tab-separated output.
      const std::string name = core.DeviceNames().lookup(address);
      if (!session.json) out << address << '\t' << rows[i] << '\t' << printableText(name) << '\n';
      devices.push_back({{"address", address}, {"text", rows[i]}, {"name", name}});
    }
    session.result["devices"] = devices;
    return kExitOk;
  }

 private:
  CLI::App* command_ = nullptr;
};

}  // namespace

std::unique_ptr<MlinkCommand> makeDiscoverCommand() {
  return std::make_unique<DiscoverCommand>();
}

}  // namespace mlink
