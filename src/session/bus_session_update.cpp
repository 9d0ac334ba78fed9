// The firmware update on the "Update" page: the session is the update's host
// and maps what the update asks for onto its model, timers and dialogs.
#include <algorithm>
#include <string>

#include "session/bus_session.h"

namespace mlink {

UpdateStartResult BusSession::startUpdate() {
  return startUpdate(model_.update.binaryPath);
}

UpdateStartResult BusSession::startUpdate(const std::string& imagePath) {
  if (update_.running()) return UpdateStartResult::AlreadyRunning;
  model_.update.binaryPath = imagePath;
  // The whole start blocks this handler, up to 150 s while the loader is
  // awaited; a timer that fires from a repaint in between must not touch the
  // link the update holds.
  waitingForProductId_ = true;
  const UpdateStartResult result = update_.StartUpdate(imagePath);
  waitingForProductId_ = false;
  // After a wrong product id the interface may still pass every byte to the
  // device's loader, and the poll cycle would hear nothing.
  if (result == UpdateStartResult::WrongProductId) adapter_.port().leaveLoader();
  showUpdateProgress();
  return result;
}

UpdateTickResult BusSession::updateTick() {
  const UpdateTickResult result = update_.UpdateTick();
  showUpdateProgress();
  return result;
}

void BusSession::showUpdateProgress() {
  std::string& text = model_.update.progressText;
  if (!update_.running()) {
    text.clear();
  } else if (!waitingForProductId_) {
    // The record in flight, counted from 1, as the command line counts it.
    const int pages = static_cast<int>(update_.image().pageCount());
    const int page = std::min(static_cast<int>(update_.state().pageIndex) + 1, pages);
    text = "Update running: page " + std::to_string(page) + " of " + std::to_string(pages);
  }
}

void BusSession::setUpdateButtonsEnabled(bool enabled) {
  model_.discoverEnabled = enabled;
  model_.update.updateEnabled = enabled && !model_.update.binaryPath.empty();
  model_.update.sendCommandEnabled = enabled;
}

void BusSession::setComTimerRunning(bool running) {
  // Without an open interface the start-up search still owns the timers.
  if (running && adapter_.isOpen()) {
    timers_.start(TimerId::Com);
  } else if (!running) {
    timers_.stop(TimerId::Com);
  }
}

void BusSession::setUpdateTimerRunning(bool running) {
  if (running) {
    timers_.setInterval(TimerId::Update, kUpdateIntervalMs);
    timers_.start(TimerId::Update);
  } else {
    timers_.stop(TimerId::Update);
  }
}

void BusSession::setProgressMaximum(int maximum) {
  model_.update.progressMaximum = maximum;
}

void BusSession::setProgressPosition(int position) {
  model_.update.progress = position;
}

void BusSession::showMessageBox(const std::string& text) {
  dialogs_.showMessage(text);
}

void BusSession::productIdWaitProgress(int readsDone, int readsAllowed) {
  model_.update.progressText = "waiting for the device: " + std::to_string(readsDone) + " of " +
                               std::to_string(readsAllowed);
  if (updateWaitHook_) updateWaitHook_(readsDone, readsAllowed);
}

}  // namespace mlink
