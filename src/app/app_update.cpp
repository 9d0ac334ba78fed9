// The firmware update on the "Update" page: the App is the update's host and
// maps what the update asks for onto the window's model, timers and dialogs.
#include "app/app.h"

namespace mlink {

UpdateStartResult App::Button3Click() {
  return startUpdate(model_.update.binaryPath);
}

UpdateStartResult App::startUpdate(const std::string& imagePath) {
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
  return result;
}

UpdateTickResult App::UpdateTimerTimer() {
  return update_.UpdateTick();
}

void App::setUpdateButtonsEnabled(bool enabled) {
  model_.discoverEnabled = enabled;
  model_.update.updateEnabled = enabled && !model_.update.binaryPath.empty();
  model_.update.sendCommandEnabled = enabled;
}

void App::setComTimerRunning(bool running) {
  // Without an open interface the start-up search still owns the timers.
  if (running && adapter_.isOpen()) {
    timers_.start(TimerId::Com);
  } else if (!running) {
    timers_.stop(TimerId::Com);
  }
}

void App::setUpdateTimerRunning(bool running) {
  if (running) {
    timers_.setInterval(TimerId::Update, kUpdateIntervalMs);
    timers_.start(TimerId::Update);
  } else {
    timers_.stop(TimerId::Update);
  }
}

void App::setProgressMaximum(int maximum) {
  model_.update.progressMaximum = maximum;
}

void App::setProgressPosition(int position) {
  model_.update.progress = position;
}

void App::showMessageBox(const std::string& text) {
  dialogs_.showMessage(text);
}

void App::productIdWaitProgress(int readsDone, int readsAllowed) {
  if (updateWaitHook_) updateWaitHook_(readsDone, readsAllowed);
}

}  // namespace mlink
