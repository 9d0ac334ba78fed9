#pragma once

#include <QPointer>
#include <QWidget>

#include "session/dialogs.h"

namespace mlink::ui {

// File dialogs and message boxes of the window, modal to it.
class QtDialogs final : public Dialogs {
 public:
  void setParent(QWidget* parent) { parent_ = parent; }

  std::optional<std::string> chooseFile(FileDialogId id, const std::string& currentName) override;
  void showMessage(const std::string& text) override;
  void showError(const std::string& text) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace mlink::ui
