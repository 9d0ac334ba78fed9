#include "app/app.h"

#include <algorithm>

#include "app/settings_file.h"
#include "control/poll_cycle.h"
#include "control/state_read.h"
#include "devices/device_naming.h"
#include "devices/discovery.h"
#include "devices/text_codec.h"

namespace mlink {

namespace {

// A start-up counter value that ends the search for good.
constexpr std::uint8_t kStartUpDone = 6;

int clampTo(int value, int low, int high) {
  return std::clamp(value, low, high);
}

}  // namespace

App::App(Link& link, Clock& clock, Log& log, Timers& timers, Dialogs& dialogs, AppOptions options)
    : clock_(clock),
      log_(log),
      timers_(timers),
      dialogs_(dialogs),
      options_(std::move(options)),
      adapter_(link, log),
      bus_(adapter_, log, clock) {
  options_.startUpAttempts = clampTo(options_.startUpAttempts, 1, kStartUpAttempts);
}

std::filesystem::path App::nameListPath() const {
  return options_.workdir / projectFileName_;
}

void App::FormCreate() {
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

void App::loadNameList() {
  KeyValueFileResult loaded = loadKeyValueFile(nameListPath());
  if (loaded.status == ReadStatus::Ok) {
    names_ = std::move(loaded.list);
  } else if (loaded.status == ReadStatus::Failed) {
    nameListUnreadable_ = true;
    log_.append("name list not read: " + nameListPath().string() + ": " + loaded.error);
  }
}

void App::loadStateTexts() {
  KeyValueFileResult loaded = loadKeyValueFile(options_.workdir / kStateTextsFileName);
  if (loaded.status == ReadStatus::Ok) {
    states_ = std::move(loaded.list);
  } else if (loaded.status == ReadStatus::Failed) {
    log_.append(std::string(kStateTextsFileName) + " not read: " + loaded.error);
  }
}

void App::StartUpTimerTimer() {
  model_.config.visible = false;
  if (adapter_.DetectInterface()) {
    startUpAttempts_ = kStartUpDone;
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
    if (startUpAttempts_ != kStartUpDone) setLinkPhase(LinkPhase::NotFound);
  }
}

void App::linkOpened() {
  linkState_.kind = adapter_.kind();
  setLinkPhase(adapter_.usable() ? LinkPhase::Connected : LinkPhase::Incompatible);
}

void App::setLinkPhase(LinkPhase phase) {
  linkState_.phase = phase;
  linkState_.attempts = options_.startUpAttempts;
  linkState_.place = adapter_.link().place();
  if (linkStateHook_) linkStateHook_(linkState_);
}

void App::ComTimerTimer() {
  // A link whose device is gone has said so in the log; polling it would
  // only spend the thread, so the cycle rests until the device is back.
  if (adapter_.link().gone()) {
    lastTickCaptured_ = false;
    lastCommand_.reset();
    linkLost();
    return;
  }
  // A frame that answers someone else's request is followed at once by the
  // next one, which may be the report the panels are waiting for.
  bool captured = sniffer_.SnifferStep(adapter_, log_);
  if (captured && sniffer_.CaptureBuffer()[7] == 'A') {
    captured = sniffer_.SnifferStep(adapter_, log_);
  }
  lastTickCaptured_ = captured;
  lastCommand_ = servePollTick(controlContext(), captured, sniffer_.CaptureBuffer());
}

void App::linkLost() {
  timers_.stop(TimerId::Com);
  if (linkState_.phase == LinkPhase::Lost) return;
  // The device node of a pulled adapter is looked for once a second, which
  // costs nothing; a server is asked with a growing pause, as it may be
  // away for a while and every try is a connection on its side.
  reconnectPauseMs_ = kReconnectIntervalMs;
  timers_.setInterval(TimerId::Reconnect, reconnectPauseMs_);
  timers_.start(TimerId::Reconnect);
  setLinkPhase(LinkPhase::Lost);
}

void App::ReconnectTimerTimer() {
  const LinkPlace place = adapter_.link().place();
  if (!adapter_.DetectAgain()) {
    if (place.remote && reconnectPauseMs_ < kReconnectLongestMs) {
      reconnectPauseMs_ = std::min(reconnectPauseMs_ * 2, kReconnectLongestMs);
      timers_.setInterval(TimerId::Reconnect, reconnectPauseMs_);
    }
    return;
  }
  timers_.stop(TimerId::Reconnect);
  log_.append("connection to " + adapter_.link().place().where + " back");
  if (adapter_.usable()) timers_.start(TimerId::Com);
  linkOpened();
}

void App::searchAgain() {
  if (updateHoldsLink()) return;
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

void App::linkReplaced() {
  if (updateHoldsLink()) return;
  // The rows name devices on the old bus; a click on one must not address
  // whatever answers at that address on the new one.
  table_.clear();
  model_.devices.rows.clear();
  model_.devices.selectedRow = -1;
  resetShowingPanel();
  searchAgain();
}

ControlContext App::controlContext() {
  return ControlContext{bus_, model_, poll_, table_, names_, states_};
}

void App::onTimer(TimerId id) {
  // The product-id wait lets the event loop run for its repaints, so timers
  // may fall due inside it; only the update's own timer may use the link
  // while the update holds it.
  if (updateHoldsLink() && id != TimerId::Update) return;
  switch (id) {
    case TimerId::StartUp:
      StartUpTimerTimer();
      break;
    case TimerId::Com:
      ComTimerTimer();
      break;
    case TimerId::Update:
      UpdateTimerTimer();
      break;
    case TimerId::Reconnect:
      ReconnectTimerTimer();
      break;
  }
}

bool App::FormCloseQuery() {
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

void App::closeInterface() {
  timers_.stop(TimerId::Com);
  timers_.stop(TimerId::Reconnect);
  adapter_.CloseInterface();
  setLinkPhase(LinkPhase::Closed);
}

bool App::saveNameList() {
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

void App::Button1Click() {
  if (updateHoldsLink()) return;
  DiscoverDevices(bus_, table_, model_.devices, [this] { resetShowingPanel(); });
}

void App::resetShowingPanel() {
  switch (model_.page) {
    case Page::SourceController: {
      SourcePanel& p = model_.source;
      p.status.setOffline();
      p.name.clear();
      p.sourceIndex = -1;
      p.level = 0;
      p.mute = false;
      p.mic = 0;
      p.pgm = 0;
      break;
    }
    case Page::Amplifier: {
      AmplifierPanel& p = model_.amplifier;
      p.name.clear();
      p.status.setOffline();
      p.faders.fill(0);
      break;
    }
    case Page::PowerSequencer:
    case Page::Status:
    case Page::Update:
      break;
  }
}

void App::ListBox1Click(int row) {
  if (updateHoldsLink()) return;
  model_.devices.selectedRow =
      (row >= 0 && row < static_cast<int>(model_.devices.rows.size())) ? row : -1;
  lastStateRead_ = ReadDeviceState(controlContext());
}

void App::PageControl1Change(Page page) {
  model_.page = page;
}

void App::Edit2Change(const std::string& text) {
  model_.source.name = text;
  NameDevice(names_, table_, model_.devices, text);
}

void App::Edit3Change(const std::string& text) {
  model_.amplifier.name = text;
  NameDevice(names_, table_, model_.devices, text);
}

void App::Edit4Change(const std::string& text) {
  model_.sequencer.name = text;
  NameDevice(names_, table_, model_.devices, text);
}

// The change handlers keep the user's value and raise their flag or write
// their code; the poll cycle sends it. Values the program sets (state read,
// reports, restore) bypass these handlers, so they are never sent back.
// While an update holds the link they take nothing: a change kept until its
// end would go out on a bus the user has not looked at since.
void App::ComboBox2Change(int index) {
  if (updateHoldsLink()) return;
  // The selector offers only its entries; the command line may choose any
  // source the devices know. Typed text that names none selects nothing.
  model_.source.sourceIndex = (index >= 0 && index < kSourceValues) ? index : -1;
  poll_.pending.SourceChanged = true;
}

void App::CheckBox1Click(bool checked) {
  if (updateHoldsLink()) return;
  model_.source.mute = checked;
  poll_.pending.MuteChanged = true;
}

void App::ScrollBar1Change(int position) {
  if (updateHoldsLink()) return;
  model_.source.level = clampTo(position, 0, kBarMaximum);
  poll_.pending.LevelChanged = true;
}

void App::ScrollBar2Change(int position) {
  if (updateHoldsLink()) return;
  model_.source.mic = clampTo(position, 0, kBarMaximum);
  poll_.pending.MicChanged = true;
}

void App::ScrollBar7Change(int position) {
  if (updateHoldsLink()) return;
  model_.source.pgm = clampTo(position, 0, kBarMaximum);
  poll_.pending.PgmChanged = true;
}

void App::ampFaderChange(std::size_t channel, int position) {
  if (updateHoldsLink()) return;
  if (channel < kAmpChannels) {
    model_.amplifier.faders[channel] = clampTo(position, 0, kBarMaximum);
    poll_.pending.AmpLevelChanged[channel] = true;
  }
}

void App::sourceLabelChange(std::size_t input, int index) {
  if (updateHoldsLink()) return;
  if (input < model_.config.labels.size()) {
    // Typed text that names no label leaves the list without a selection;
    // the cycle then consumes the code without sending.
    model_.config.labels[input] =
        (index >= 0 && index < static_cast<int>(kSourceLabelCount)) ? index : -1;
    model_.config.SourceLabelCode = std::to_string(input + 1);
  }
}

void App::UpDown1Click(int position) {
  if (updateHoldsLink()) return;
  model_.config.backlight = clampTo(position, kBacklightMinimum, kBacklightMaximum);
  model_.config.ConfigCode = "1";
}

void App::UpDown2Click(int position) {
  if (updateHoldsLink()) return;
  model_.config.remoteBacklight = clampTo(position, kBacklightMinimum, kBacklightMaximum);
  model_.config.ConfigCode = "11";
}

void App::irEnableClick(bool checked) {
  if (updateHoldsLink()) return;
  model_.config.irEnabled = checked;
  model_.config.ConfigCode = "2";
}

void App::pagingEnableClick(bool checked) {
  if (updateHoldsLink()) return;
  model_.config.pagingEnabled = checked;
  model_.config.ConfigCode = "3";
}

void App::remoteIrEnableClick(bool checked) {
  if (updateHoldsLink()) return;
  model_.config.remoteIrEnabled = checked;
  model_.config.ConfigCode = "12";
}

void App::Button5Click() {
  model_.config.visible = true;
}

void App::Form2Close() {
  model_.config.visible = false;
}

void App::Button2Click() {
  if (updateHoldsLink()) return;
  if (std::optional<std::string> chosen =
          dialogs_.chooseFile(FileDialogId::UpdateDialog, model_.update.binaryPath)) {
    model_.update.binaryPath = *chosen;
    model_.update.updateEnabled = true;
  }
}

void App::Button4Click() {
  if (updateHoldsLink()) return;
  sniffer_.Button4Click(adapter_);
}

void App::Edit12Change(const std::string& text) {
  model_.update.rawCommand = text;
}

RawCommandResult App::Button8Click() {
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

}  // namespace mlink
