// ports: the candidate links of this machine, each with the option that
// selects it.
#include <CLI/CLI.hpp>
#include <algorithm>

#include "cli/mlink_command.h"
#include "link/port_list.h"

namespace mlink {
namespace {

// One tab-separated field: a USB string with a tab or line break in it must
// not break the line apart.
std::string field(std::string text) {
  std::replace_if(
      text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
  return text;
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
      if (!session.json) {
        out << field(p.option) << '\t' << kind << '\t' << field(p.serial) << '\t'
            << field(p.description) << '\n';
      }
      list.push_back({{"option", p.option},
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
