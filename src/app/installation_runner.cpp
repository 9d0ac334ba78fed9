#include "app/installation_runner.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "bus/bus_frame.h"
#include "control/setting_controls.h"
#include "devices/text_codec.h"
#include "link/scripted_link.h"

namespace mlink {
namespace {

// A device whose state read left values unread is read again, up to this
// many reads in all.
constexpr int kStateReadsPerDevice = 3;

std::string joined(const std::vector<std::string>& keys, const char* separator = ", ") {
  std::string text;
  for (const std::string& k : keys) text += (text.empty() ? "" : separator) + k;
  return text;
}

std::string joined(std::span<const DeviceAddress> addresses) {
  std::vector<std::string> keys;
  for (DeviceAddress a : addresses) keys.push_back(a.key());
  return joined(keys);
}

// The entry of a device as its state read left the panel: every setting the
// read took, and the names of those it did not.
InstalledDevice entryOf(const BusSession& session, DeviceAddress address, std::string row) {
  InstalledDevice d;
  d.address = address;
  d.row = std::move(row);
  d.name = session.DeviceNames().lookup(address.key());
  if (address.type != DeviceType::SourceController && address.type != DeviceType::Amplifier)
    return d;
  const StateReadResult& read = session.lastStateRead();
  int channels = kFourChannels;
  if (address.type == DeviceType::Amplifier) {
    // Silence on channels 3 and 4 is not a two-channel amplifier: the count
    // stays unread, and so do the channels it could have.
    d.channels = read.channelCount().value_or(kUnknownChannels);
    if (d.channels == kUnknownChannels) {
      d.incomplete.emplace_back(kChannelsKey);
    } else {
      channels = d.channels;
    }
  }
  for (const InstallationKey& k : installationKeys(address.type, channels)) {
    if (read.wasRead({k.setting->id, k.item})) {
      d.settings.push_back({k.key, configurationValue(session.model(), *k.setting, k.item)});
    } else {
      d.incomplete.push_back(k.key);
    }
  }
  return d;
}

// Whether the source controller itself (not its wall remote) acknowledged a
// query of its state read.
bool zoneAnswered(const StateReadResult& read) {
  return read.status == TransactResult::Ack ||
         std::any_of(read.settings.begin(), read.settings.end(), [](const SettingRead& r) {
           return r.result == TransactResult::Ack &&
                  setting(r.ref.id).type == DeviceType::SourceController;
         });
}

// Fills the gaps of `entry` with what `again`, a later read of the same
// device, has; the settings stay in the order of the file.
void fillGaps(InstalledDevice& entry, const InstalledDevice& again) {
  if (entry.channels == kUnknownChannels && again.channels != kUnknownChannels) {
    // Only now is it known which channels the amplifier has.
    InstalledDevice known = again;
    fillGaps(known, entry);
    entry = std::move(known);
    return;
  }
  std::vector<std::string> still;
  for (const std::string& key : entry.incomplete) {
    if (const InstalledSetting* s = again.find(key)) {
      entry.settings.push_back(*s);
    } else {
      still.push_back(key);
    }
  }
  entry.incomplete = std::move(still);
  const std::vector<InstallationKey> order =
      installationKeys(entry.address.type, entry.channels > 0 ? entry.channels : kFourChannels);
  const auto rank = [&order](const InstalledSetting& s) {
    return std::find_if(order.begin(), order.end(),
                        [&s](const InstallationKey& k) { return k.key == s.key; }) -
           order.begin();
  };
  std::stable_sort(
      entry.settings.begin(), entry.settings.end(),
      [&rank](const InstalledSetting& a, const InstalledSetting& b) { return rank(a) < rank(b); });
}

}  // namespace

// A bus that sends nowhere: the configuration restore of a dry run goes out
// on it, exactly as it would on the real one, and its frames are listed.
struct InstallationRun::DryBus {
  VirtualClock clock;
  ScriptedLink link{clock};
  VectorLog log;
  InterfaceAdapter adapter{link, log};
  Bus bus{adapter, log, clock};

  DryBus() {
    adapter.DetectInterface();
    link.written.clear();
  }

  std::vector<std::string> takeFrames() {
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + kFrameLength <= link.written.size(); at += kFrameLength) {
      frames.push_back(
          BusFrame::fromBytes(std::span<const std::uint8_t>(link.written).subspan(at, kFrameLength))
              .text());
    }
    link.written.clear();
    return frames;
  }
};

const char* installationTaskName(InstallationTask task) {
  switch (task) {
    case InstallationTask::Backup:
      return "backup";
    case InstallationTask::Verify:
      return "verify";
    case InstallationTask::Restore:
      return "restore";
  }
  return "";
}

InstallationRun::InstallationRun(BusSession& session, InstallationTask task, Installation file,
                                 RestoreChoice choice)
    : session_(session), task_(task), file_(std::move(file)), choice_(std::move(choice)) {}

InstallationRun::~InstallationRun() {
  hold(false);
}

std::vector<DeviceAddress> InstallationRun::notInFile(const Installation& file,
                                                      const std::vector<DeviceAddress>& only) {
  std::vector<DeviceAddress> absent;
  for (DeviceAddress a : only) {
    if (!file.find(a)) absent.push_back(a);
  }
  return absent;
}

void InstallationRun::hold(bool held) {
  if (held == held_) return;
  held_ = held;
  session_.holdBus(held);
}

void InstallationRun::problem(const std::string& line) {
  failed_ = true;
  session_.log().append(std::string(installationTaskName(task_)) + ": " + line);
}

bool InstallationRun::onBus(DeviceAddress address) const {
  if (task_ == InstallationTask::Restore) {
    return std::find(present_.begin(), present_.end(), address) != present_.end();
  }
  const DeviceTable& t = session_.deviceTable();
  return std::find(t.slots.begin(), t.slots.begin() + t.count, address) !=
         t.slots.begin() + t.count;
}

bool InstallationRun::linkGone() {
  return session_.adapter().link().gone();
}

void InstallationRun::start() {
  selectedBefore_ = SelectedDevice(session_.deviceTable(), session_.model().devices.selectedRow);
  hold(true);
  started_ = true;
  if (task_ == InstallationTask::Restore) {
    for (const InstalledDevice& d : file_.devices) {
      const bool chosen =
          choice_.only.empty() ||
          std::find(choice_.only.begin(), choice_.only.end(), d.address) != choice_.only.end();
      if (chosen) work_.push_back(d.address);
    }
    // Only the devices the file names are looked for, each with the one
    // status query discovery asks, instead of all 27 addresses.
    std::vector<DeviceAddress> silent;
    for (DeviceAddress a : work_) {
      if (linkGone()) break;
      if (session_.probeDevice(a)) {
        present_.push_back(a);
      } else {
        silent.push_back(a);
      }
    }
    // A device whose answer came after its probe's wait is asked again, now
    // waited for as long as it took (as discovery does).
    for (DeviceAddress a : silent) {
      if (linkGone()) break;
      if (!session_.bus().answerTimes().took(a) || session_.bus().answerTimes().beyondWait(a)) {
        continue;
      }
      if (session_.probeDevice(a)) present_.push_back(a);
    }
    lostInDiscovery_ = linkGone();
    nameUnreadableDevices();
    if (choice_.dryRun) dryBus_ = std::make_unique<DryBus>();
    return;
  }
  session_.discover();
  lostInDiscovery_ = linkGone();
  nameUnreadableDevices();
  // A discovery cut by a loss keeps the list of the one before; those
  // devices were not found now, so there is nothing to read.
  const DeviceTable& t = session_.deviceTable();
  if (!lostInDiscovery_) work_.assign(t.slots.begin(), t.slots.begin() + t.count);
}

// A device heard answering whose answers come later than any wait is on the
// bus but cannot be read: a backup, verify or restore that left it out
// without a word would say it dealt with the installation.
void InstallationRun::nameUnreadableDevices() {
  for (const DeviceAddress& device : session_.bus().unreadableDevices()) {
    const std::string line = device.key() + " answers too late to be read";
    problem(line);
    unreadable_.push_back(line);
  }
}

void InstallationRun::step() {
  if (allDone() || !started_) return;
  const DeviceAddress address = work_[done_];
  const bool lostBefore = lostInDiscovery_ || lostAt_;
  if (task_ != InstallationTask::Restore) {
    // The reads after a loss send nothing; they leave the device unread.
    backupStep(address);
    if (!lostBefore && linkGone()) lostAt_ = done_;
  } else if (!lostBefore && linkGone()) {
    // Gone between two devices: this one got nothing.
    lostAt_ = done_;
  } else if (!lostBefore) {
    // After a loss nothing more goes out; the end names what did and did not.
    std::vector<std::string> taken = restoreStep(*file_.find(address));
    if (linkGone()) {
      lostAt_ = done_;
      takenBeforeLoss_ = std::move(taken);
    } else {
      restored_.push_back(address);
    }
  }
  ++done_;
}

void InstallationRun::backupStep(DeviceAddress address) {
  session_.selectDevice(address, true);
  const auto& rows = session_.model().devices.rows;
  const auto row = static_cast<std::size_t>(std::max(session_.model().devices.selectedRow, 0));
  InstalledDevice entry = entryOf(session_, address, row < rows.size() ? rows[row] : "");
  // On a busy bus a value now and then goes unread (its answer never came
  // clear). Each value read is the device's own, so the gaps are filled from
  // another state read of the same device, a few times at most.
  for (int again = 1; again < kStateReadsPerDevice && !entry.incomplete.empty() && !linkGone();
       ++again) {
    session_.selectDevice(address, true);
    fillGaps(entry, entryOf(session_, address, entry.row));
  }
  found_.devices.push_back(std::move(entry));
}

std::vector<std::string> InstallationRun::restoreStep(const InstalledDevice& entry) {
  if (!onBus(entry.address)) {
    problem(entry.address.key() + " is not on the bus; not restored");
    summary_.notRead.push_back(entry.address.key() + ": not on the bus");
    return {};
  }
  switch (entry.address.type) {
    case DeviceType::SourceController:
      return restoreZone(entry);
    case DeviceType::Amplifier:
      return restoreAmplifier(entry);
    default:
      found_.devices.push_back(entryOf(session_, entry.address, deviceRowText(entry.address)));
      return {};
  }
}

// What the state read just before the restore of `entry` found: kept for
// the differences, and its gaps for the summary.
void InstallationRun::noteStateRead(const InstalledDevice& entry) {
  InstalledDevice now = entryOf(session_, entry.address, deviceRowText(entry.address));
  for (const std::string& key : now.incomplete) {
    summary_.notRead.push_back(entry.address.key() + " " + key + ": not read before the restore");
  }
  found_.devices.push_back(std::move(now));
}

// The keys of `entry` that the device holds already, as its state read
// just before found them: they need not go out again.
bool InstallationRun::holdsAlready(const InstallationKey& k, const std::string& fileText) const {
  return session_.lastStateRead().wasRead({k.setting->id, k.item}) &&
         fileText == std::to_string(configurationValue(session_.model(), *k.setting, k.item));
}

std::vector<std::string> InstallationRun::restoreZone(const InstalledDevice& entry) {
  // As a technician does it: select the zone (its state read gives the
  // source selector the entries that "Source" 5..7 name), then restore.
  session_.selectDevice(entry.address, true);
  noteStateRead(entry);
  KeyValueList list = configurationOf(entry);
  // A setting the backup could not read is sent as the device has it now,
  // so that the rows after it still go out.
  for (const InstallationKey& k : installationKeys(DeviceType::SourceController)) {
    if (!entry.find(k.key) && session_.lastStateRead().wasRead({k.setting->id, k.item})) {
      list.store(k.key, std::to_string(configurationValue(session_.model(), *k.setting, k.item)));
    }
  }
  // Only what differs from what the zone holds goes out (and what could not
  // be read, which may differ); "restore from PC" still sends every row.
  std::vector<std::string> needed;
  for (const InstallationKey& k : installationKeys(DeviceType::SourceController)) {
    if (!holdsAlready(k, list.lookup(k.key))) needed.push_back(k.key);
  }
  RestoreResult result;
  if (dryBus_) {
    MainWindowModel model = session_.model();
    result = applyConfiguration(dryBus_->bus, model, list, entry.address, &needed);
    for (std::string& f : dryBus_->takeFrames()) wouldSend_.push_back(std::move(f));
  } else {
    result = session_.restoreConfigurationList(std::move(list), &needed);
  }
  if (result.status != RestoreStatus::Restored) {
    problem(entry.address.key() + ": " + result.message);
    summary_.refused.push_back(entry.address.key() + ": " + result.message);
  } else if (!dryBus_ && !linkGone() && !zoneAnswered(session_.lastStateRead())) {
    // The rows go out unanswered, as "restore from PC" sends them; a zone
    // that answered none of its queries just before cannot count as restored.
    // (After a lost link nothing went out at all; the end of the run says so.)
    problem(entry.address.key() +
            " answered none of its queries; its settings were sent unconfirmed");
    summary_.notRead.push_back(entry.address.key() + ": answered none of its queries");
  }
  // The rows went out in the order of the file's keys, up to a stop.
  std::vector<std::string> taken;
  if (dryBus_) return taken;
  const std::vector<std::string>& refused = result.notAcknowledged;
  for (const std::string& key : result.sentKeys) {
    const std::string item = entry.address.key() + " " + key;
    if (std::find(refused.begin(), refused.end(), key) == refused.end()) {
      taken.push_back(key);
      summary_.restored.push_back(item);
    } else {
      summary_.refused.push_back(item + ": not acknowledged");
    }
  }
  return taken;
}

std::vector<std::string> InstallationRun::restoreAmplifier(const InstalledDevice& entry) {
  session_.selectDevice(entry.address, true);
  noteStateRead(entry);
  std::vector<std::string> taken;
  // A partial backup may not know the count; it holds only the levels it read.
  const int channels = entry.channels == kUnknownChannels ? kFourChannels : entry.channels;
  for (const InstallationKey& k : installationKeys(DeviceType::Amplifier, channels)) {
    const InstalledSetting* wanted = entry.find(k.key);
    if (!wanted || holdsAlready(k, std::to_string(wanted->value))) continue;
    const Setting& s = *k.setting;
    // The file holds a bar's position, and every other setting's value.
    const int position = s.map == ControlMap::Bar ? wanted->value : positionOf(s, wanted->value);
    if (dryBus_) {
      wouldSend_.push_back(BusFrame::request(letterOf(DeviceType::Amplifier), entry.address.index,
                                             s.parameter, s.channelToSet(k.item),
                                             static_cast<std::uint8_t>(deviceValueOf(s, position)))
                               .text());
      continue;
    }
    // The setting goes out at once: the amplifier was read just now, so
    // neither a listen for reports nor a temperature poll comes first.
    const Exchange sent = session_.sendSettingNow(s.id, k.item, position);
    const std::string item = entry.address.key() + " " + k.key;
    if (!sent.acknowledged()) {
      problem(item + " " + std::to_string(wanted->value) +
              " not taken: " + std::string(transactResultName(sent.result)));
      summary_.refused.push_back(item + ": " + std::string(transactResultName(sent.result)));
    } else {
      taken.push_back(k.key);
      summary_.restored.push_back(item);
    }
  }
  return taken;
}

bool InstallationRun::finish(const std::filesystem::path& file) {
  bool ok = false;
  switch (task_) {
    case InstallationTask::Backup:
      ok = finishBackup(file);
      break;
    case InstallationTask::Verify: {
      differences_ = compareInstallations(file_, found_);
      const std::string name = printableText(validUtf8(file.string()));
      session_.log().append(differences_.empty()
                                ? "verify: the devices match " + name
                                : "verify: " + std::to_string(differences_.size()) +
                                      " differences from " + name);
      ok = differences_.empty() && !failed_;
      break;
    }
    case InstallationTask::Restore:
      ok = finishRestore();
      break;
  }
  // The steps read each device through the selection; the technician's own
  // stays where it was (read again: a restore may have changed it).
  if (started_) session_.returnToSelection(selectedBefore_);
  hold(false);
  return ok;
}

std::string InstallationRun::backupGaps() const {
  std::vector<std::string> gaps;
  if (lostInDiscovery_) {
    gaps.emplace_back("the connection to the bus was lost during the discovery");
  } else if (lostAt_) {
    gaps.push_back("the connection to the bus was lost at " + work_[*lostAt_].key());
  }
  for (const InstalledDevice& d : found_.devices) {
    if (d.incomplete.empty()) continue;
    gaps.push_back(d.settings.empty() ? d.address.key() + " gave nothing"
                                      : d.address.key() + " did not give " + joined(d.incomplete));
  }
  gaps.insert(gaps.end(), unreadable_.begin(), unreadable_.end());
  return joined(gaps, "; ");
}

bool InstallationRun::finishBackup(const std::filesystem::path& path) {
  const std::string name = printableText(validUtf8(path.string()));
  if (found_.devices.empty() && !lostInDiscovery_) {
    problem("no device found; nothing saved");
    return false;
  }
  for (const InstalledDevice& d : found_.devices) {
    if (!d.incomplete.empty()) problem(d.address.key() + " incomplete: " + joined(d.incomplete));
  }
  // A backup replaces a good one: it is written only when it holds every
  // setting of every device, so a lost link or a silent device never turns
  // the old file into a worse one.
  const std::string gaps = backupGaps();
  if (!gaps.empty() && !keepPartial_) {
    const std::string line = "nothing saved to " + name + ": " + gaps;
    problem(line);
    session_.dialogs().showError("backup: " + line);
    return false;
  }
  found_.saved = utcTimestamp(std::chrono::system_clock::now());
  if (!gaps.empty()) {
    // Kept as asked, but never under the name of a good backup.
    found_.partial = true;
    const std::filesystem::path partial = partialBackupPath(path);
    const std::string partialName = printableText(validUtf8(partial.string()));
    if (std::optional<std::string> error = writeInstallationFile(found_, partial)) {
      problem(*error);
      session_.dialogs().showError(*error);
      return false;
    }
    savedTo_ = partial;
    const std::string line = "incomplete, saved as " + partialName + ": " + gaps;
    problem(line);
    session_.dialogs().showError("backup: " + line);
    return false;
  }
  if (std::optional<std::string> error = writeInstallationFile(found_, path)) {
    problem(*error);
    session_.dialogs().showError(*error);
    return false;
  }
  savedTo_ = path;
  session_.log().append("backup: " + std::to_string(found_.devices.size()) + " devices saved to " +
                        name);
  return !failed_;
}

std::string InstallationRun::restoreAfterLoss() const {
  std::string text = "the connection to the bus was lost ";
  std::size_t next = 0;
  if (lostInDiscovery_) {
    text += "during the discovery";
  } else {
    const std::string device = work_[*lostAt_].key();
    text += "at " + device + "; done before: " + (restored_.empty() ? "none" : joined(restored_));
    if (!choice_.dryRun) {
      text +=
          "; " + device +
          (takenBeforeLoss_.empty() ? " took nothing" : " took only " + joined(takenBeforeLoss_));
    }
    next = *lostAt_ + 1;
  }
  if (next < work_.size()) {
    text += std::string(choice_.dryRun ? "; not read: " : "; not sent: ") +
            joined(std::span<const DeviceAddress>(work_).subspan(next));
  }
  if (!choice_.dryRun) text += "; no name stored";
  return text;
}

bool InstallationRun::finishRestore() {
  // What the restore changes: the file's devices against what their state
  // reads found just before, in the units of "mlink read".
  Installation chosen;
  for (const InstalledDevice& d : file_.devices) {
    if (std::find(work_.begin(), work_.end(), d.address) != work_.end()) {
      chosen.devices.push_back(d);
    }
  }
  differences_ = compareInstallations(chosen, found_);
  if (lostInDiscovery_ || lostAt_) {
    // Nothing more is written after a loss, the name list included.
    const std::string line = restoreAfterLoss();
    problem(line);
    session_.dialogs().showError("restore: " + line);
    return false;
  }
  if (choice_.dryRun) return !failed_;
  bool named = false;
  for (const InstalledDevice& d : file_.devices) {
    const bool chosen = std::find(work_.begin(), work_.end(), d.address) != work_.end();
    // The program never stores an empty name.
    if (chosen && onBus(d.address) && !d.name.empty()) {
      if (session_.DeviceNames().lookup(d.address.key()) != d.name) {
        summary_.restored.push_back(d.address.key() + " name");
      }
      session_.DeviceNames().store(d.address.key(), d.name);
      named = true;
    }
  }
  if (named && !session_.saveNameList()) failed_ = true;
  return !failed_;
}

bool InstallationRun::runToEnd(const std::filesystem::path& file) {
  start();
  while (!allDone()) step();
  return finish(file);
}

void InstallationRun::cancel() {
  if (!held_) return;
  session_.log().append(std::string(installationTaskName(task_)) + " cancelled after " +
                        std::to_string(done_) + " of " + std::to_string(work_.size()) + " devices" +
                        (task_ == InstallationTask::Backup ? "; nothing saved" : ""));
  if (started_) session_.returnToSelection(selectedBefore_);
  hold(false);
  work_.resize(done_);
}

}  // namespace mlink
