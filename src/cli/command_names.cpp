// names: the device name list of the working folder.
#include <CLI/CLI.hpp>

#include "cli/mlink_command.h"
#include "devices/text_codec.h"

namespace mlink {
namespace {

// CLI11 takes an empty return as accepted and other text as the error, so "Hall" passes while ""
// and "Hall\nBar" are refused during parsing, before run() can store anything.
const CLI::Validator kDeviceName(
    [](std::string& s) {
      if (s.empty()) return std::string("must not be empty");
      if (s.find_first_of("\r\n") != std::string::npos) return std::string("must be one line");
      return std::string();
    },
    "NAME");

class NamesCommand final : public MlinkCommand {
 public:
  void add(CLI::App& app) override {
    auto* names = app.add_subcommand("names", "the device name list");
    // Exactly one of list and set must follow, so run() can treat "not set" as list.
    names->require_subcommand(1);
    list_ = names->add_subcommand("list", "print the name list");
    set_ = names->add_subcommand("set", "store the name of a device");
    set_->add_option("address", address_, "device address (Z3, A0, S8)")
        ->required()
        ->check(deviceAddressCheck());
    set_->add_option("name", name_, "the name")->required()->check(kDeviceName);
  }
  bool parsed() const override { return list_->parsed() || set_->parsed(); }
  bool writesNameList() const override { return set_->parsed(); }
  bool needsInterface() const override { return false; }
  int run(CliSession& session, bool, std::ostream& out, std::ostream&) override {
    BusSession& core = session.core;
    // Recorded before the branches, so the result names the file on failure too.
    session.result["file"] = core.nameListPath().string();
    if (set_->parsed()) {
      core.DeviceNames().store(address_, name_);
      // Keep this order: nameListSaved() is asked only after close(), and its answer alone decides
      // the exit status of set.
      core.close();
      if (core.nameListSaved()) return kExitOk;
      return session.fail("the name list " + core.nameListPath().string() +
                          " could not be written");
    }
    const KeyValueList& names = core.DeviceNames();
    // Only the text output passes through printableText; the JSON result takes the lines as they
    // are.
    if (!session.json) {
      for (const std::string& line : names.lines()) out << printableText(line) << '\n';
    }
    session.result["lines"] = names.lines();
    // Tested last, so the lines the list does hold are still given when the run fails.
    if (!core.nameListUnreadable()) return kExitOk;
    return session.fail("the name list " + core.nameListPath().string() + " could not be read");
  }

 private:
  CLI::App* list_ = nullptr;
  CLI::App* set_ = nullptr;
  std::string address_;
  std::string name_;
};

}  // namespace

std::unique_ptr<MlinkCommand> makeNamesCommand() {
  return std::make_unique<NamesCommand>();
}

}  // namespace mlink
