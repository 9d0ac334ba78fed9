// backup, verify, restore: the whole installation in one file.
#include <CLI/CLI.hpp>

#include "app/installation_runner.h"
#include "cli/mlink_command.h"
#include "devices/text_codec.h"
#include "system/file_io.h"

namespace mlink {
namespace {

// Which fields appear depends on the kind: Changed has key, file and device, Unread has only the
// key, and other kinds have neither key nor values.
nlohmann::json differenceJson(const InstallationDifference& d) {
  nlohmann::json j = {{"kind", differenceKindName(d.kind)}, {"address", d.address.key()}};
  if (d.kind == DifferenceKind::Changed || d.kind == DifferenceKind::Unread) j["key"] = d.key;
  if (d.kind == DifferenceKind::Changed) {
    // The return type is spelled out because the branches give null, a number or a string. With
    // `numeric` set, "12" is written as the number 12, so the text must then be one that std::stoi
    // accepts, or it throws.
    const auto value = [&d](const std::optional<std::string>& v) -> nlohmann::json {
      if (!v) return nullptr;
      if (d.numeric) return std::stoi(*v);
      return *v;
    };
    j["file"] = value(d.file);
    j["device"] = value(d.device);
  }
  return j;
}

// One object serves three subcommands that share the file argument. The subcommand pointers are
// null until add() has run, so parsed() and run() may only come after it.
class InstallationCommands final : public MlinkCommand {
 public:
  // The options write straight into the members during parsing, so this object must stay in place
  // until parsing is over.
  void add(CLI::App& app) override {
    backup_ = app.add_subcommand(
        "backup", "discover, read every device and save the whole installation to FILE");
    backup_->add_option("file", file_, "installation file (.json)")->required();
    backup_->add_flag("--partial", partial_,
                      "when not everything could be read, save what was as FILE with .partial "
                      "before its extension, marked partial");

    verify_ =
        app.add_subcommand("verify", "discover, read every device and list what differs from FILE");
    verify_->add_option("file", file_, "installation file (.json)")->required();

    restore_ = app.add_subcommand(
        "restore", "restore the devices of FILE (or only those named) and their names");
    restore_->add_option("file", file_, "installation file (.json)")->required();
    restore_->add_option("address", addresses_, "only these devices (Z3, A0, S8)")
        ->check(deviceAddressCheck());
    restore_->add_flag("--dry-run", dryRun_,
                       "read the devices and print the frames a restore would send; send none");
  }

  bool parsed() const override {
    return backup_->parsed() || verify_->parsed() || restore_->parsed();
  }

  int run(CliSession& session, bool opened, std::ostream& out, std::ostream& err) override {
    const InstallationTask task = backup_->parsed()   ? InstallationTask::Backup
                                  : verify_->parsed() ? InstallationTask::Verify
                                                      : InstallationTask::Restore;
    BusSession& core = session.core;
    // Set before the first return, so that a refused command's result names the file too.
    session.result["file"] = file_;

    // A file that cannot be used is refused before anything goes on the bus,
    // and so is a place a backup could not be written to.
    Installation file;
    RestoreChoice choice;
    if (task == InstallationTask::Backup) {
      if (const std::optional<std::string> problem = writeProblem(file_)) {
        return refuse(session, "cannot write " + printableText(validUtf8(file_)) + ": " + *problem);
      }
    } else {
      InstallationRead read = readInstallationFile(file_);
      if (!read.installation) return refuse(session, read.problem);
      file = std::move(*read.installation);
    }
    // With no addresses given, `only` stays empty and no device can be reported as absent.
    if (task == InstallationTask::Restore) {
      for (const std::string& a : addresses_) {
        // The option's check lets only addresses through.
        if (const std::optional<DeviceAddress> address = deviceAddressOf(a)) {
          choice.only.push_back(*address);
        }
      }
      choice.dryRun = dryRun_;
      // A single address that the file lacks refuses the whole restore, so the devices that are
      // present are not restored either.
      if (const auto absent = InstallationRun::notInFile(file, choice.only); !absent.empty()) {
        std::string names;
        for (DeviceAddress a : absent) names += (names.empty() ? "" : ", ") + a.key();
        return refuse(session, printableText(validUtf8(file_)) + ": holds no device " + names);
      }
    }
    // Tested only after the file checks, so a bad file is reported even when no interface was
    // opened.
    if (!opened) return kExitFailed;

    InstallationRun run(core, task, std::move(file), choice);
    // Has to be chosen before the run starts; the flag exists only on backup.
    if (partial_) run.keepPartial();
    run.start();
    while (!run.allDone()) {
      // Progress goes to standard error, leaving standard output to differences and frames. It is
      // printed before step(), while next() still names the device about to be handled: with 0 of
      // 5 done it says "device 1 of 5".
      err << installationTaskName(task) << ": device " << run.done() + 1 << " of " << run.total()
          << " (" << run.next().key() << ")\n";
      run.step();
    }
    // The outcome is kept rather than returned at once, because the results below are filled in
    // for failed runs as well.
    const bool ok = run.finish(file_);

    if (task == InstallationTask::Backup) {
      // Maps a device's address to the keys it did not give. Starting from object() makes a
      // complete backup show {} and not null.
      nlohmann::json incomplete = nlohmann::json::object();
      for (const InstalledDevice& d : run.found().devices) {
        if (!d.incomplete.empty()) incomplete[d.address.key()] = d.incomplete;
      }
      session.result["devices"] = run.found().devices.size();
      session.result["incomplete"] = incomplete;
      // Both branches are wrapped as json because a null pointer and a string have no common type.
      session.result["saved"] =
          run.savedTo().empty() ? nlohmann::json(nullptr) : nlohmann::json(run.savedTo().string());
    }
    if (task == InstallationTask::Verify) {
      // Starts as an array so that a run without differences gives [] and not null.
      session.result["differences"] = nlohmann::json::array();
      for (const InstallationDifference& d : run.differences()) {
        if (!session.json) out << differenceLine(d) << '\n';
        session.result["differences"].push_back(differenceJson(d));
      }
    }
    if (task == InstallationTask::Restore && dryRun_) {
      for (const std::string& frame : run.wouldSend()) {
        if (!session.json) out << "would send " << frame << '\n';
      }
      session.result["wouldSend"] = run.wouldSend();
    }
    if (ok) return kExitOk;
    return session.fail(failureOf(task, run));
  }

 private:
  // One line for standard error: what did not work out.
  static std::string failureOf(InstallationTask task, const InstallationRun& run) {
    switch (task) {
      case InstallationTask::Backup: {
        // Comes first because an empty device list would otherwise fall through to the vaguer "the
        // backup is incomplete".
        if (run.found().devices.empty()) return "no device found on the bus";
        std::string devices;
        for (const InstalledDevice& d : run.found().devices) {
          if (d.incomplete.empty()) continue;
          std::string keys;
          for (const std::string& k : d.incomplete) keys += (keys.empty() ? "" : ", ") + k;
          // Keys are joined by commas and devices by semicolons: "Z3 did not give Level, Mic; A0
          // did not give Level2".
          devices += (devices.empty() ? "" : "; ") + d.address.key() + " did not give " + keys;
        }
        // Reached with an empty text when devices were found and none lists a missing key, yet
        // finish() reported failure.
        return devices.empty() ? "the backup is incomplete" : "incomplete: " + devices;
      }
      case InstallationTask::Verify:
        return std::to_string(run.differences().size()) + " difference" +
               (run.differences().size() == 1 ? "" : "s") + " between the file and the bus";
      case InstallationTask::Restore:
        return "not everything was restored; the log says what";
    }
    return {};
  }

  // Shows the problem at once and records it under "error". Unlike session.fail, it leaves
  // session.failure untouched.
  static int refuse(CliSession& session, const std::string& problem) {
    session.dialogs.showError(problem);
    session.result["error"] = problem;
    return kExitFailed;
  }

  // Owned by the CLI::App that created them; these pointers only tell which subcommand was given.
  CLI::App* backup_ = nullptr;
  CLI::App* verify_ = nullptr;
  CLI::App* restore_ = nullptr;
  std::string file_;
  std::vector<std::string> addresses_;
  bool dryRun_ = false;
  bool partial_ = false;
};

}  // namespace

std::unique_ptr<MlinkCommand> makeInstallationCommands() {
  return std::make_unique<InstallationCommands>();
}

}  // namespace mlink
