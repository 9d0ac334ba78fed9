#include "session/bus_session.h"

#include <algorithm>

#include "control/poll_cycle.h"
#include "control/setting_controls.h"
#include "control/state_read.h"
#include "devices/device_naming.h"
#include "devices/discovery.h"
#include "devices/text_codec.h"
#include "session/settings_file.h"

namespace mlink {

namespace {

// A start-up counter value that ends the search for good.
constexpr std::uint8_t kStartUpDone = 6;

int clampTo(int value, int low, int high) {
  return std::clamp(value, low, high);
}

}  // namespace

BusSession::BusSession(Link& link, Clock& clock, Log& log, Timers& timers, Dialogs& dialogs,
                       SessionOptions options)
    : clock_(clock),
      log_(log),
      timers_(timers),
      dialogs_(dialogs),
      options_(std::move(options)),
      adapter_(link, log),
      bus_(adapter_, log, clock) {
  options_.startUpAttempts = clampTo(options_.startUpAttempts, 1, kStartUpAttempts);
}

std::filesystem::path BusSession::nameListPath() const {
  return options_.workdir / projectFileName_;
}

void BusSession::open() {
  table_.clear();
  poll_.AmpPollCounter = 0;
  model_.configButtonsVisible = false;
  model_.updatePageVisible = false;

  // The log is still empty here, so the settings file is what it shows first.
  const SettingsFile settings = readSettingsFile(options_.workdir / kSettingsFileName);
  if (settings.status == ReadStatus::Failed) {
    log_.append(std::string(kSettingsFileName) + " not read: " + settings.error);
  }
  for (const std::string& line : settings.lines) log_.append(printableText(line));
  for (const std::string& line : settings.lines) {
    if (line == kAllowConfig) {
      model_.configButtonsVisible = true;
    } else if (line == kAllowUpdate) {
      model_.updatePageVisible = true;
    } else if (line == kUseProjects) {
      if (std::optional<std::string> chosen =
              dialogs_.chooseFile(FileDialogId::ProjectDialog, projectFileName_)) {
        projectFileName_ = *chosen;
      }
    }
  }

  loadNameList();
  loadStateTexts();

  timers_.setInterval(TimerId::StartUp, kStartUpFirstIntervalMs);
  timers_.start(TimerId::StartUp);
}

void BusSession::loadNameList() {
  KeyValueFileResult loaded = loadKeyValueFile(nameListPath());
  if (loaded.status == ReadStatus::Ok) {
    names_ = std::move(loaded.list);
  } else if (loaded.status == ReadStatus::Failed) {
    nameListUnreadable_ = true;
    log_.append("name list not read: " + nameListPath().string() + ": " + loaded.error);
  }
}

void BusSession::loadStateTexts() {
  KeyValueFileResult loaded = loadKeyValueFile(options_.workdir / kStateTextsFileName);
  if (loaded.status == ReadStatus::Ok) {
    states_ = std::move(loaded.list);
  } else if (loaded.status == ReadStatus::Failed) {
    log_.append(std::string(kStateTextsFileName) + " not read: " + loaded.error);
  }
}

void BusSession::startUpAttempt() {
  model_.config.visible = false;
  if (adapter_.DetectInterface()) {
    startUpAttempts_ = kStartUpDone;
    watchLostLink_ = false;
    timers_.stop(TimerId::StartUp);
    timers_.start(TimerId::Com);
    linkOpened();
  } else {
    timers_.setInterval(TimerId::StartUp, kStartUpRetryIntervalMs);
    ++startUpAttempts_;
    linkState_.attempt = startUpAttempts_ + 1;
    if (startUpAttempts_ < options_.startUpAttempts) setLinkPhase(LinkPhase::Searching);
  }
  if (startUpAttempts_ >= options_.startUpAttempts) {
    timers_.stop(TimerId::StartUp);
    if (startUpAttempts_ != kStartUpDone) {
      if (watchLostLink_) {
        // A search by hand while the link was lost gives up only its own
        // attempts: the watch for the device goes on until it is back.
        linkLost();
      } else {
        setLinkPhase(LinkPhase::NotFound);
      }
    }
  }
}

void BusSession::linkOpened() {
  // What the line still brings belongs to whoever used it before: a late
  // answer of theirs must not pass for the answer to this session's first
  // request.
  if (adapter_.usable()) bus_.drainEarlierAnswers();
  linkState_.kind = adapter_.kind();
  setLinkPhase(adapter_.usable() ? LinkPhase::Connected : LinkPhase::Incompatible);
  if (!readAgainWhenBack_ || !adapter_.usable()) return;
  readAgainWhenBack_ = false;
  // What the page showed is of before the loss: the device may have changed
  // meanwhile (or be another one). It counts as current only once read
  // again. A backup or restore that holds the bus reads its devices itself.
  if (!busHeld_ && SelectedDevice(table_, model_.devices.selectedRow)) {
    selectRow(model_.devices.selectedRow);
  }
}

void BusSession::setLinkPhase(LinkPhase phase) {
  linkState_.phase = phase;
  linkState_.attempts = options_.startUpAttempts;
  linkState_.place = adapter_.link().place();
  if (linkStateHook_) linkStateHook_(linkState_);
}

void BusSession::tick() {
  // A link whose device is gone has said so in the log; polling it would
  // only spend the thread, so the cycle rests until the device is back.
  if (adapter_.link().gone()) {
    lastTickCaptured_ = false;
    lastCommand_.reset();
    linkLost();
    // The background reader learns of the loss here: no tick follows until
    // the link is back.
    if (idleTickHook_) idleTickHook_();
    return;
  }
  // A frame that answers someone else's request is followed at once by the
  // next one, which may be the report the panels are waiting for.
  bool captured = sniffer_.SnifferStep(bus_);
  if (captured && sniffer_.CaptureBuffer()[7] == 'A') {
    captured = sniffer_.SnifferStep(bus_);
  }
  lastTickCaptured_ = captured;
  const std::uint64_t exchangesBefore = bus_.counters().exchanges;
  lastCommand_ = servePollTick(controlContext(), captured, sniffer_.CaptureBuffer());
  if (idleTickHook_ && !captured && bus_.counters().exchanges == exchangesBefore) {
    idleTickHook_();
  }
}

void BusSession::linkLost() {
  timers_.stop(TimerId::Com);
  if (linkState_.phase == LinkPhase::Lost) return;
  // The device node of a pulled adapter is looked for once a second, which
  // costs nothing; a server is asked with a growing pause, as it may be
  // away for a while and every try is a connection on its side.
  reconnectPauseMs_ = kReconnectIntervalMs;
  reconnectRechecks_ = 0;
  timers_.setInterval(TimerId::Reconnect, reconnectPauseMs_);
  timers_.start(TimerId::Reconnect);
  // Nothing the page shows can be checked any more: greyed as not read
  // until the device is read again when the link is back.
  if (const std::optional<DeviceAddress> device =
          SelectedDevice(table_, model_.devices.selectedRow)) {
    markPageNotRead(model_, device->type);
    readAgainWhenBack_ = true;
  }
  setLinkPhase(LinkPhase::Lost);
}

void BusSession::reconnectAttempt() {
  const LinkPlace place = adapter_.link().place();
  if (!adapter_.DetectAgain()) {
    if (place.remote && reconnectPauseMs_ < kReconnectLongestMs) {
      reconnectPauseMs_ = std::min(reconnectPauseMs_ * 2, kReconnectLongestMs);
      timers_.setInterval(TimerId::Reconnect, reconnectPauseMs_);
    }
    return;
  }
  // A packet interface that is still starting may answer its identify
  // request too late and pass for a serial adapter, on which nothing would
  // be found. A kind other than the one the link had is detected again a
  // few times, a second apart, before the link counts as back; a kind that
  // stays the same over all of them is the interface that is there now.
  const InterfaceKind before = linkState_.kind;
  if (before != InterfaceKind::NoInterface && adapter_.kind() != before &&
      reconnectRechecks_ < kReconnectRechecks) {
    ++reconnectRechecks_;
    log_.append("the interface on " + adapter_.link().place().where +
                " answered as another kind than before; detecting it again");
    adapter_.CloseInterface();
    timers_.setInterval(TimerId::Reconnect, kReconnectIntervalMs);
    return;
  }
  reconnectRechecks_ = 0;
  timers_.stop(TimerId::Reconnect);
  log_.append("connection to " + adapter_.link().place().where + " back");
  if (adapter_.usable()) timers_.start(TimerId::Com);
  linkOpened();
}

void BusSession::searchAgain() {
  if (updateHoldsLink()) return;
  // The device of a lost link is still waited for after this search, however
  // it ends: only another connection ends that watch.
  watchLostLink_ = watchLostLink_ || linkState_.phase == LinkPhase::Lost;
  timers_.stop(TimerId::Com);
  timers_.stop(TimerId::Reconnect);
  adapter_.CloseInterface();
  startUpAttempts_ = 0;
  linkState_.attempt = 1;
  linkState_.kind = InterfaceKind::NoInterface;
  timers_.setInterval(TimerId::StartUp, kStartUpFirstIntervalMs);
  timers_.start(TimerId::StartUp);
  setLinkPhase(LinkPhase::Searching);
}

void BusSession::linkReplaced() {
  if (updateHoldsLink()) return;
  // The rows name devices on the old bus; a click on one must not address
  // whatever answers at that address on the new one.
  watchLostLink_ = false;
  readAgainWhenBack_ = false;
  table_.clear();
  model_.devices.rows.clear();
  model_.devices.selectedRow = -1;
  resetShowingPanel();
  searchAgain();
}

ControlContext BusSession::controlContext() {
  return ControlContext{bus_, model_, poll_, table_, names_, states_};
}

void BusSession::onTimer(TimerId id) {
  // The product-id wait lets the event loop run for its repaints, so timers
  // may fall due inside it; only the update's own timer may use the link
  // while the update holds it.
  if (updateHoldsLink() && id != TimerId::Update) return;
  ++timerRuns_[static_cast<std::size_t>(id)];
  switch (id) {
    case TimerId::StartUp:
      startUpAttempt();
      break;
    case TimerId::Com:
      tick();
      break;
    case TimerId::Update:
      updateTick();
      break;
    case TimerId::Reconnect:
      reconnectAttempt();
      break;
  }
}

bool BusSession::close() {
  // Closing the interface under a running update would leave the device with
  // half an image; the update ends by itself within seconds.
  if (update_.running()) {
    log_.append("Update running: the window can be closed when it has ended.");
    return false;
  }
  if (closed_) return true;
  closed_ = true;
  closeInterface();
  saveNameList();
  return true;
}

void BusSession::closeInterface() {
  watchLostLink_ = false;
  timers_.stop(TimerId::Com);
  timers_.stop(TimerId::Reconnect);
  // Answers the devices still owe would reach whoever opens the line next.
  bus_.settle();
  adapter_.CloseInterface();
  setLinkPhase(LinkPhase::Closed);
}

bool BusSession::saveNameList() {
  const std::filesystem::path path = nameListPath();
  std::string problem;
  if (nameListUnreadable_) {
    problem = "it could not be read at start, so writing it would lose its names";
  } else if (std::optional<std::string> error = saveKeyValueFile(names_, path)) {
    problem = *error;
  }
  nameListSaved_ = problem.empty();
  if (!nameListSaved_) {
    const std::string text = "name list not saved: " + path.string() + ": " + problem;
    log_.append(text);
    dialogs_.showError(text);
  }
  return nameListSaved_;
}

void BusSession::discover() {
  if (updateHoldsLink()) return;
  // A list emptied on a lost link would take the devices the technician
  // waits to see again; the rows stay until a discovery can ask the bus.
  const auto gone = [this] { return adapter_.link().gone(); };
  if (gone()) {
    log_.appendAs(kLineError, "Discovery not started: the connection to the bus is lost.");
    return;
  }
  const DeviceTable tableBefore = table_;
  const MainWindowModel modelBefore = model_;
  const std::optional<DeviceAddress> selected = SelectedDevice(table_, model_.devices.selectedRow);
  if (!DiscoverDevices(
          bus_, table_, model_.devices, [this] { resetShowingPanel(); }, gone)) {
    table_ = tableBefore;
    model_ = modelBefore;
    log_.appendAs(
        kLineError,
        "Discovery stopped: the connection to the bus was lost; the device list is kept.");
    return;
  }
  // A device still on the bus stays selected, with its page as it was: what
  // it showed is the device's, read before the discovery.
  if (const std::optional<int> row = selected ? rowOf(*selected) : std::nullopt) {
    DeviceList found = model_.devices;
    model_ = modelBefore;
    model_.devices = std::move(found);
    model_.devices.selectedRow = *row;
  }
}

std::optional<int> BusSession::rowOf(DeviceAddress device) const {
  for (int i = 0; i < table_.count && i < static_cast<int>(model_.devices.rows.size()); ++i) {
    if (table_.slots[static_cast<std::size_t>(i)] == device) return i;
  }
  return std::nullopt;
}

void BusSession::returnToSelection(std::optional<DeviceAddress> device) {
  if (updateHoldsLink()) return;
  const std::optional<int> row = device ? rowOf(*device) : std::nullopt;
  if (!row) {
    model_.devices.selectedRow = -1;
    resetShowingPanel();
    return;
  }
  if (!adapter_.link().gone()) {
    selectRow(*row);
    return;
  }
  // Nothing can be read now: the device's page, greyed, until the link is
  // back and the watch reads it again.
  selectDevice(*device, false);
  markPageNotRead(model_, device->type);
  readAgainWhenBack_ = true;
}

bool BusSession::probeDevice(DeviceAddress address) {
  return !updateHoldsLink() && mlink::probeDevice(bus_, address);
}

// The panel's controls of a device type at their reset: no entry chosen,
// everything else at 0, none of them marked as not read.
void BusSession::resetPanelSettings(DeviceType deviceType) {
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != deviceType || s.changes != Changes::Live) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      model_.setPosition({s.id, item}, s.map == ControlMap::Entry ? -1 : 0);
    }
  }
}

void BusSession::resetShowingPanel() {
  switch (model_.page) {
    case Page::SourceController: {
      SourcePanel& p = model_.source;
      p.status.setOffline();
      p.name.clear();
      // No device is selected now: the page shows the specified reset.
      resetPanelSettings(DeviceType::SourceController);
      model_.notRead.sourceStatus = false;
      break;
    }
    case Page::Amplifier: {
      AmplifierPanel& p = model_.amplifier;
      p.name.clear();
      p.status.setOffline();
      resetPanelSettings(DeviceType::Amplifier);
      model_.notRead.amplifierStatus = false;
      break;
    }
    case Page::PowerSequencer:
    case Page::Status:
    case Page::Update:
      break;
  }
}

void BusSession::selectRow(int row) {
  if (updateHoldsLink()) return;
  model_.devices.selectedRow =
      (row >= 0 && row < static_cast<int>(model_.devices.rows.size())) ? row : -1;
  lastStateRead_ = ReadDeviceState(controlContext());
}

void BusSession::showPage(Page page) {
  model_.page = page;
}

void BusSession::nameSelectedDevice(Page page, const std::string& text) {
  switch (page) {
    case Page::SourceController:
      model_.source.name = text;
      break;
    case Page::Amplifier:
      model_.amplifier.name = text;
      break;
    case Page::PowerSequencer:
      model_.sequencer.name = text;
      break;
    case Page::Status:
    case Page::Update:
      return;
  }
  NameDevice(names_, table_, model_.devices, text);
}

// A change keeps the user's value and waits in the pending changes; the
// poll cycle sends it. Values the program sets (state read, reports,
// restore) do not come here, so they are never sent back. While an update
// holds the link nothing is taken: a change kept until its end would go out
// on a bus the user has not looked at since.
void BusSession::changeSetting(SettingId id, std::size_t item, int position) {
  if (updateHoldsLink()) return;
  const Setting& s = setting(id);
  if (item >= s.items()) return;
  if (s.map == ControlMap::Entry) {
    // A list offers only its entries; the command line may choose any the
    // devices know. Typed text that names none chooses nothing, and the
    // cycle then takes the change without sending it.
    if (position < s.min || position > s.max) position = -1;
  } else if (s.isSwitch()) {
    position = position != 0 ? 1 : 0;
  } else {
    position = clampTo(position, s.lowestPosition(), s.highestPosition());
  }
  // What the user chose for this device is no value of another one.
  model_.setPosition({id, item}, position);
  model_.pending.raise({id, item});
}

bool BusSession::nothingPending() const {
  return !model_.pending.any();
}

bool BusSession::changePending(SettingId id, std::size_t item) const {
  return model_.pending.has({id, item});
}

ChangeSent BusSession::sendChange(SettingId id, std::size_t item, int position, int ticks) {
  changeSetting(id, item, position);
  ChangeSent result;
  // A report that arrives first keeps the change back for a tick, as in the
  // window; a bus that reports without pause gives up after `ticks`.
  for (int t = 0; t < ticks && changePending(id, item); ++t) {
    tick();
    if (lastCommand_) result.exchange = lastCommand_;
  }
  result.sent = !changePending(id, item);
  return result;
}

void BusSession::showConfigDialog(bool visible) {
  model_.config.visible = visible;
}

void BusSession::chooseImage(const std::string& path) {
  if (updateHoldsLink()) return;
  model_.update.binaryPath = path;
  model_.update.updateEnabled = true;
}

void BusSession::toggleSniffer() {
  if (updateHoldsLink()) return;
  sniffer_.Button4Click(adapter_);
}

void BusSession::setRawCommand(const std::string& text) {
  model_.update.rawCommand = text;
}

RawCommandResult BusSession::sendRawCommand() {
  if (updateHoldsLink()) return RawCommandResult::NotSent;
  return SendRawCommand(bus_, model_.update.rawCommand);
}

}  // namespace mlink

namespace mlink {

std::string linkStateText(const LinkState& state) {
  const std::string& where = state.place.where;
  const std::string on = where.empty() ? std::string() : " on " + where;
  switch (state.phase) {
    case LinkPhase::Searching:
      return "searching" + on + ": attempt " + std::to_string(state.attempt) + " of " +
             std::to_string(state.attempts);
    case LinkPhase::Connected:
      if (state.kind == InterfaceKind::PacketInterface) return "connected: packet interface" + on;
      return "connected: serial adapter" + on + ", 9600 baud 8N1";
    case LinkPhase::Incompatible:
      return "not compatible: the interface" + on + " cannot carry bus frames";
    case LinkPhase::NotFound:
      return "not found: no interface" + on + " after " + std::to_string(state.attempts) +
             (state.attempts == 1 ? " attempt" : " attempts");
    case LinkPhase::Lost:
      return "lost: " + (where.empty() ? std::string("the interface") : where) +
             " is gone; waiting for it to come back";
    case LinkPhase::Closed:
      return "closed";
  }
  return {};
}

std::optional<std::string> discoveryUnavailable(const LinkState& state) {
  switch (state.phase) {
    case LinkPhase::Searching:
    case LinkPhase::Connected:
      return std::nullopt;
    case LinkPhase::Incompatible:
    case LinkPhase::NotFound:
    case LinkPhase::Lost:
    case LinkPhase::Closed:
      break;
  }
  return "Not available: " + linkStateText(state);
}

}  // namespace mlink
