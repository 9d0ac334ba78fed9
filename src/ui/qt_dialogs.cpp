/*
 * Turns a dialog id into a modal Qt file dialog and shows plain notices and errors in message
 * boxes. chooseFile takes its filter, suffix and mode from fileDialogSpec() and hands back one
 * path, or nothing when the user cancels. All of the boxes open over parent_, a QPointer that
 * turns null once the window is destroyed.
 */
#include "ui/qt_dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace mlink::ui {

namespace {

// The switch has no default; a value outside the enumerators falls through to the empty name.
const char* dialogName(FileDialogId id) {
  switch (id) {
    case FileDialogId::ProjectDialog:
      return "ProjectDialog";
    case FileDialogId::UpdateDialog:
      return "UpdateDialog";
    case FileDialogId::SaveDialog1:
      return "SaveDialog1";
    case FileDialogId::OpenDialog1:
      return "OpenDialog1";
    case FileDialogId::CaptureDialog:
      return "CaptureDialog";
    case FileDialogId::LogDialog:
      return "LogDialog";
    case FileDialogId::InstallationSaveDialog:
      return "InstallationSaveDialog";
    case FileDialogId::InstallationOpenDialog:
      return "InstallationOpenDialog";
    case FileDialogId::ScenarioDialog:
      return "ScenarioDialog";
  }
  return "";
}

}  // namespace

std::optional<std::string> QtDialogs::chooseFile(FileDialogId id, const std::string& currentName) {
  const FileDialogSpec setup = fileDialogSpec(id);
  QFileDialog dialog(parent_);
  dialog.setObjectName(dialogName(id));
  // Qt reads the patterns from the parentheses: a filterName "Log" with the pattern "*.log"
  // becomes "Log (*.log)".
  dialog.setNameFilter(QString::fromUtf8(setup.filterName.data(), setup.filterName.size()) + " (" +
                       QString::fromUtf8(setup.pattern.data(), setup.pattern.size()) + ")");
  // Qt appends this suffix when the user types a name without one.
  dialog.setDefaultSuffix(
      QString::fromUtf8(setup.defaultExtension.data(), setup.defaultExtension.size()));
  dialog.setAcceptMode(setup.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (setup.save) {
    // Qt's own overwrite question is off, so an existing file's name comes back like a new one.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    // A project's name list may not exist yet: it is created at close.
    dialog.setFileMode(id == FileDialogId::ProjectDialog ? QFileDialog::AnyFile
                                                         : QFileDialog::ExistingFile);
  }
  if (!currentName.empty()) dialog.selectFile(QString::fromStdString(currentName));
  // exec() runs an event loop of its own, so timers keep ticking while the dialog is open.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  return dialog.selectedFiles().front().toStdString();
}

void QtDialogs::showMessage(const std::string& text) {
  QMessageBox::information(parent_, QStringLiteral("Morvaline Link"), QString::fromStdString(text));
}

void QtDialogs::showError(const std::string& text) {
  QMessageBox::critical(parent_, QStringLiteral("Morvaline Link"), QString::fromStdString(text));
}

}  // namespace mlink::ui
