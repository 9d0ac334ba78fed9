#include "app/window_session.h"

#include "link/link_notice.h"

namespace mlink {

WindowSession::WindowSession(std::unique_ptr<Link> link, LinkRequest request,
                             std::optional<std::filesystem::path> memoryFile, Clock& clock,
                             Log& log, Timers& timers, Dialogs& dialogs, SessionOptions options)
    : log_(log), memoryFile_(std::move(memoryFile)) {
  link_ = std::make_unique<SwitchableLink>(std::move(link));
  capture_ = std::make_unique<CaptureSwitch>(*link_, clock);
  setLinkNoticeSink(*capture_, [this](const std::string& line) { log_.append(line); });
  session_ =
      std::make_unique<BusSession>(*capture_, clock, log, timers, dialogs, std::move(options));
  // A capture asked for on the command line runs in the window's capture
  // switch, which stays in front of whatever link the technician connects
  // to later: one file, appended to across every switch of connection, and
  // the log menu's box shows it.
  // It starts here, before the link is first opened, and is announced once
  // the settings file has given the log its first lines.
  if (!request.capture.empty()) {
    startCapture_ = request.capture;
    startCaptureError_ = capture_->startCapture(request.capture);
  }
  connections_ =
      std::make_unique<Connections>(*session_, *link_, clock, std::move(request), memoryFile_);
  session_->setLinkStateHook([this](const LinkState& state) {
    if (const std::optional<std::string> error = connections_->stateChanged(state)) {
      log_.append("connection not remembered in " + memoryFile_->string() + ": " + *error);
    }
  });
}

WindowSession::~WindowSession() {
  // The connections go before the session: no change of the link's state
  // may reach them on the way out. The monitor ends before the session it
  // watches.
  session_->setLinkStateHook({});
  session_->setIdleTickHook({});
  monitor_.reset();
}

WindowMonitor& WindowSession::monitor(WindowMonitor::Sinks sinks) {
  if (!monitor_) {
    monitor_ = std::make_unique<WindowMonitor>(*session_, defaultHistoryPath(session_->workdir()),
                                               std::move(sinks));
    session_->setIdleTickHook([this] { monitor_->idleTick(); });
  }
  return *monitor_;
}

void WindowSession::connect(const LinkSpec& link) {
  if (const std::string error = connections_->connect(link); !error.empty()) {
    const std::string text = "not connected to " + linkText(link) + ": " + error;
    log_.append(text);
    session_->dialogs().showError(text);
  }
}

void WindowSession::open() {
  session_->open();
  if (startCapture_.empty()) return;
  if (!startCaptureError_.empty()) {
    log_.append("traffic capture not started: " + startCaptureError_);
    session_->dialogs().showError(startCaptureError_);
  } else {
    log_.append("capturing traffic to " + startCapture_);
  }
}

void WindowSession::switchCapture(const std::optional<std::string>& path) {
  if (!path) {
    const std::string was = capture_->capturePath();
    capture_->stopCapture();
    if (!was.empty()) log_.append("traffic capture ended: " + was);
    return;
  }
  if (const std::string error = capture_->startCapture(*path); !error.empty()) {
    log_.append("traffic capture not started: " + error);
    session_->dialogs().showError(error);
  } else {
    log_.append("capturing traffic to " + *path);
  }
}

SessionView WindowSession::view() const {
  SessionView v;
  const BusSession& s = *session_;
  v.model = s.model();
  v.link = s.linkState();
  const DeviceTable& table = s.deviceTable();
  v.devices.assign(table.slots.begin(), table.slots.begin() + table.count);
  v.sniffing = s.sniffer().SnifferEnabled();
  v.updateHoldsLink = s.updateHoldsLink();
  v.waitingForProductId = s.waitingForProductId();
  v.busHeld = s.busHeld();
  v.capturing = capture_->capturing();
  v.capturePath = capture_->capturePath();
  v.connection = connections_->current();
  v.recentLinks = connections_->memory().servers;
  v.recentLinks.insert(v.recentLinks.end(), connections_->memory().nodes.begin(),
                       connections_->memory().nodes.end());
  v.counters = s.bus().counters();
  return v;
}

}  // namespace mlink
