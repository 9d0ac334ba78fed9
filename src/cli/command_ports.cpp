// ports: the candidate links of this machine, each with the option that
// selects it.
#include <CLI/CLI.hpp>

#include "app/link_registry.h"
#include "cli/mlink_command.h"
#include "devices/text_codec.h"
#include "link/port_list.h"

namespace mlink {
namespace {

// One tab-separated field. USB strings come from the device: a tab, a line
// break or an escape sequence in one must neither break the line apart nor
// reach the terminal.
std::string field(const std::string& text) {
  return printableText(validUtf8(text));
}

class PortsCommand final : public MlinkCommand {
 public:
  void add(CLI::App& app) override {
    ports_ = app.add_subcommand(
        "ports", "the candidate links of this machine: option, kind, serial number, description");
  }
  bool parsed() const override { return ports_->parsed(); }
  bool needsInterface() const override { return false; }
  bool usesLink() const override { return false; }
  int run(CliSession& session, bool, std::ostream& out, std::ostream&) override {
    nlohmann::json list = nlohmann::json::array();
    for (const PortInfo& p : listPorts()) {
      const std::string_view kind = portKindName(p.kind);
      const std::string option = linkText(p.link);
      if (!session.json) {
        out << field(option) << '\t' << kind << '\t' << field(p.serial) << '\t'
            << field(p.description) << '\n';
      }
      list.push_back({{"option", option},
                      {"kind", kind},
                      {"path", p.path},
                      {"serial", p.serial},
                      {"description", p.description},
                      {"vendor", p.vendor},
                      {"product", p.product}});
    }
    // The list is the whole document: scripts read `mlink --json ports` as one.
    session.result = std::move(list);
    return kExitOk;
  }

 private:
  CLI::App* ports_ = nullptr;
};

}  // namespace

std::unique_ptr<MlinkCommand> makePortsCommand() {
  return std::make_unique<PortsCommand>();
}

}  // namespace mlink
