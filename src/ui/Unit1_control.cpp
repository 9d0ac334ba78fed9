// TForm1's configuration transfer buttons: the file dialog on the window's
// thread, the transfer on the bus thread.
#include "ui/Unit1.h"

namespace mlink::ui {

void TForm1::Button6Click() {
  // The working list takes the controls' values even when the user then
  // cancels the dialog.
  post([](BusContext& c) { c.session().takeConfigurationKeys(); });
  // Said before the dialog rather than after the user named a file; the
  // session asks again before it writes.
  const int row = view_.model.devices.selectedRow;
  const std::optional<DeviceAddress> selected =
      row >= 0 && row < static_cast<int>(view_.devices.size())
          ? std::optional(view_.devices[static_cast<std::size_t>(row)])
          : std::nullopt;
  if (const std::optional<std::string> refusal = saveRefusal(view_.model, selected)) {
    appendLog(*refusal);
    dialogs_->showError(*refusal);
    return;
  }
  if (std::optional<std::string> chosen =
          dialogs_->chooseFile(FileDialogId::SaveDialog1, configurationFileName_)) {
    configurationFileName_ = *chosen;
    post([path = *chosen](BusContext& c) { c.session().saveConfigurationTo(path); });
  }
}

void TForm1::Button7Click() {
  if (linkLocked_) return;
  // Refused before the dialog rather than let the user pick a file for
  // nothing; the session asks again before it sends.
  const int row = view_.model.devices.selectedRow;
  const std::optional<DeviceAddress> selected =
      row >= 0 && row < static_cast<int>(view_.devices.size())
          ? std::optional(view_.devices[static_cast<std::size_t>(row)])
          : std::nullopt;
  if (const std::optional<std::string> refusal = restoreRefusalFor(selected)) {
    appendLog(*refusal);
    dialogs_->showError(*refusal);
    return;
  }
  if (std::optional<std::string> chosen =
          dialogs_->chooseFile(FileDialogId::OpenDialog1, configurationFileName_)) {
    configurationFileName_ = *chosen;
    post([path = *chosen](BusContext& c) { c.session().restoreConfigurationFrom(path); }, true);
  }
}

}  // namespace mlink::ui
