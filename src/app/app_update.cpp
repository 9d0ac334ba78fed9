// The firmware update on the "Update" page: the App is the update's host and
// maps what the update asks for onto the window's model, timers and dialogs.
#include "app/app.h"

#include <array>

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
  if (result == UpdateStartResult::WrongProductId &&
      adapter_.kind() == InterfaceKind::PacketInterface) {
    leavePassThrough();
  }
  return result;
}

void App::leavePassThrough() {
  // After a wrong product id the packet interface still passes every byte to
  // the device's loader, and the poll cycle would hear nothing; the identify
  // request, which every start sends, brings it back to packets.
  const std::array<std::uint8_t, 2> identify = {0x00, 0x00};
  adapter_.SendPacket(kCmdIdentify, identify.data(), identify.size());
  std::array<std::uint8_t, 6> reply{};
  adapter_.ReceivePacket(kCmdIdentify, reply.data(), reply.size());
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
