#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/installation_diff.h"
#include "config/installation_file.h"
#include "session/bus_session.h"

namespace mlink {

enum class InstallationTask : std::uint8_t { Backup, Verify, Restore };

// What a restore did, device by device, as a technician reads it: the
// settings that went out and were taken, those the device did not take, and
// what could not be read or reached ("A3 is not on the bus").
struct RestoreSummary {
  std::vector<std::string> restored;  // "Z0 Level", "A1 Level2", "S5 name"
  std::vector<std::string> refused;   // "Z0 Mute: not acknowledged"
  std::vector<std::string> notRead;   // "A3: not on the bus", "Z2 R-IR: not read"
};

struct RestoreChoice {
  std::vector<DeviceAddress> only;  // empty: every device of the file
  bool dryRun = false;              // read, but send no setting: list what would go out
};

// A backup, verify or restore of the whole installation, stepped one device
// at a time so that the window can show progress and stop between devices;
// the command line runs the same steps in a row. It uses the window's own
// operations: "Discover Devices", the state read of a selection, "restore
// from PC" for a zone and the amplifier faders through the poll cycle. While
// it runs the poll cycle waits and the buttons that use the bus are off, as
// during a firmware update.
class InstallationRun {
 public:
  // `file`: the installation to compare with (verify) or to restore.
  InstallationRun(BusSession& session, InstallationTask task, Installation file = {},
                  RestoreChoice choice = {});
  ~InstallationRun();
  InstallationRun(const InstallationRun&) = delete;
  InstallationRun& operator=(const InstallationRun&) = delete;

  // Takes the bus and runs the discovery; the devices to do are known then.
  void start();
  std::size_t total() const { return work_.size(); }
  std::size_t done() const { return done_; }
  bool allDone() const { return started_ && done_ == work_.size(); }
  DeviceAddress next() const { return work_.at(done_); }
  // The next device: its state read and, for a restore, what goes out to it.
  void step();
  // start(), every step() and finish() in a row.
  bool runToEnd(const std::filesystem::path& file = {});
  // Ends the run and gives the bus back. A backup writes `file`, but only
  // when every device was read whole: otherwise the old file stays as it
  // was and a line says what was not read. A verify compares (and names
  // `file` in the log); a restore stores the names and writes the name list,
  // unless the link was lost on the way. True when everything answered
  // (backup), nothing differs (verify) or everything went out and was taken
  // (restore).
  bool finish(const std::filesystem::path& file = {});
  // Stops between two devices: the bus is given back, nothing is written.
  void cancel();
  // A backup that cannot read everything is written all the same, marked
  // partial, under partialBackupPath() of its file, never over a good one.
  void keepPartial() { keepPartial_ = true; }
  // The file a backup wrote, after finish(); empty when it wrote none.
  const std::filesystem::path& savedTo() const { return savedTo_; }

  InstallationTask task() const { return task_; }
  // What the bus holds, as read by the steps so far (backup and verify).
  const Installation& found() const { return found_; }
  // Verify, after finish(); for a restore (also a dry run) how the file's
  // devices differed from what their state reads found just before the
  // restore touched them: what it changes.
  const std::vector<InstallationDifference>& differences() const { return differences_; }
  // A dry-run restore: the frames it would have sent, in order.
  const std::vector<std::string>& wouldSend() const { return wouldSend_; }
  // A restore, after finish(): what went out, what was refused, what not.
  const RestoreSummary& summary() const { return summary_; }

  // The addresses of `only` that the file does not hold.
  static std::vector<DeviceAddress> notInFile(const Installation& file,
                                              const std::vector<DeviceAddress>& only);

 private:
  struct DryBus;

  void hold(bool held);
  bool onBus(DeviceAddress address) const;
  bool linkGone();
  // What a backup did not read, as one text; empty when it read everything.
  std::string backupGaps() const;
  // After a lost link: what a restore sent and what it did not.
  std::string restoreAfterLoss() const;
  void backupStep(DeviceAddress address);
  // Each returns the keys the device acknowledged.
  std::vector<std::string> restoreStep(const InstalledDevice& entry);
  std::vector<std::string> restoreZone(const InstalledDevice& entry);
  std::vector<std::string> restoreAmplifier(const InstalledDevice& entry);
  void noteStateRead(const InstalledDevice& entry);
  bool holdsAlready(const InstallationKey& k, const std::string& fileText) const;
  bool finishBackup(const std::filesystem::path& path);
  bool finishRestore();
  void problem(const std::string& line);
  void nameUnreadableDevices();

  BusSession& session_;
  InstallationTask task_;
  Installation file_;
  RestoreChoice choice_;
  std::vector<DeviceAddress> work_;
  std::size_t done_ = 0;
  bool started_ = false;
  bool held_ = false;
  // The device selected before the run: selected again at its end.
  std::optional<DeviceAddress> selectedBefore_;
  bool failed_ = false;
  std::vector<std::string> unreadable_;  // devices heard whose answers come too late
  bool keepPartial_ = false;
  std::filesystem::path savedTo_;
  // Where the link was lost: during the discovery, or during the step of
  // work_[lostAt_]; after that a restore sends nothing more.
  bool lostInDiscovery_ = false;
  std::optional<std::size_t> lostAt_;
  // A restore: the devices done before a loss, and what the device the loss
  // hit acknowledged.
  std::vector<DeviceAddress> restored_;
  std::vector<std::string> takenBeforeLoss_;
  Installation found_;
  std::vector<InstallationDifference> differences_;
  std::vector<std::string> wouldSend_;
  std::unique_ptr<DryBus> dryBus_;
  // A restore asks only the devices of the file; these answered.
  std::vector<DeviceAddress> present_;
  RestoreSummary summary_;
};

// The word of each task at the start of its log lines: "backup", "verify", "restore".
const char* installationTaskName(InstallationTask task);

}  // namespace mlink
