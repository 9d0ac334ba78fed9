#pragma once

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/installation_runner.h"

namespace mlink::ui {

// The differences a verify found, as a table that can be copied as text: the
// same tab-separated lines that "mlink verify" prints.
class DifferencesDialog final : public QDialog {
  Q_OBJECT

 public:
  DifferencesDialog(const std::vector<InstallationDifference>& differences, const QString& fileName,
                    QWidget* parent);
  QString text() const { return text_; }

 private:
  QTableWidget* table_;
  QPushButton* copy_;
  QString text_;
};

// The device list's context menu: back up, verify and restore the whole
// installation, each with a progress dialog (device n of N, cancellable
// between devices). `refresh` copies the App's model into the window.
class InstallationMenu final : public QObject {
  Q_OBJECT

 public:
  InstallationMenu(App& app, QListWidget* list, std::function<void()> refresh);

  QAction* backupAction() const { return backup_; }
  QAction* verifyAction() const { return verify_; }
  QAction* restoreAction() const { return restore_; }

  // The actions after their file dialog. False when the run failed, found
  // differences or was cancelled.
  bool backupTo(const std::string& path);
  bool verifyWith(const std::string& path);
  bool restoreFrom(const std::string& path);

 private:
  std::optional<std::string> choose(FileDialogId id);
  std::optional<Installation> readFile(const std::string& path);
  // Runs the steps under the progress dialog; false when cancelled.
  bool runSteps(InstallationRun& run);

  App& app_;
  QListWidget* list_;
  std::function<void()> refresh_;
  QAction* backup_;
  QAction* verify_;
  QAction* restore_;
  std::string lastFile_ = "installation.json";
};

}  // namespace mlink::ui
