#pragma once

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/installation_runner.h"
#include "ui/Unit1.h"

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

// Before a restore: what it will change (the differences its dry run found
// between the file and the devices), and the question whether to go on.
class RestoreConfirmDialog final : public QDialog {
  Q_OBJECT

 public:
  RestoreConfirmDialog(const std::vector<InstallationDifference>& changes, std::size_t frames,
                       const QString& fileName, QWidget* parent);
  QTableWidget* table() const { return table_; }

 private:
  QTableWidget* table_;
};

// After a restore: what went out and was taken, what was refused and what
// could not be read or reached.
class RestoreSummaryDialog final : public QDialog {
  Q_OBJECT

 public:
  RestoreSummaryDialog(const RestoreSummary& summary, bool ok, const QString& fileName,
                       QWidget* parent);
  // The three lists as text, one part each: "Restored:", "Refused:", "Not read:".
  QString text() const { return text_; }

 private:
  QString text_;
};

// The device list's context menu: back up, verify and restore the whole
// installation, each with a progress dialog (device n of N, cancellable
// between devices). The run goes on the bus thread, one device per event,
// so that the window stays live and a cancel gets in between two devices.
class InstallationMenu final : public QObject {
  Q_OBJECT

 public:
  InstallationMenu(TForm1& form1, QListWidget* list);

  QAction* backupAction() const { return backup_; }
  QAction* verifyAction() const { return verify_; }
  QAction* restoreAction() const { return restore_; }

  // The actions after their file dialog: they start the run and return;
  // `finished` says how it ended.
  void backupTo(const std::string& path);
  void verifyWith(const std::string& path);
  void restoreFrom(const std::string& path);
  bool running() const { return running_; }

 signals:
  // False when the run failed, found differences, was cancelled or could not
  // start (a file that cannot be read).
  void finished(bool ok);

 private:
  std::optional<std::string> choose(FileDialogId id);
  std::optional<Installation> readFile(const std::string& path);
  struct InstallationJob;
  void start(InstallationTask task, Installation file, const std::string& path,
             RestoreChoice choice = {});
  // After a restore's dry run: asks whether to restore what it found.
  void confirmRestore(std::vector<InstallationDifference> changes, std::size_t frames,
                      Installation file, const std::string& path);
  // One device of the run, on the bus thread; posts the next one.
  void step(BusContext& context, const std::shared_ptr<InstallationJob>& job,
            InstallationTask task);
  void showProgress(const QString& label, int done, int total);
  void ended(bool ok);

  TForm1& form1_;
  QListWidget* list_;
  QAction* backup_;
  QAction* verify_;
  QAction* restore_;
  QPointer<QProgressDialog> progress_;
  bool running_ = false;
  std::string lastFile_ = "installation.json";
};

}  // namespace mlink::ui
