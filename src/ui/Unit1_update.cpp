// The main window's firmware update and the log's menu: saving the log and
// switching the traffic capture.
#include <QCoreApplication>
#include <QEventLoop>
#include <QMenu>

#include "app/log_file.h"
#include "ui/Unit1.h"

namespace mlink::ui {

void TForm1::wireUpdate() {
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  app_->setUpdateWaitHook([this](int done, int allowed) { showUpdateWait(done, allowed); });

  SaveLogAction = new QAction("Save log...", this);
  SaveLogAction->setObjectName("SaveLogAction");
  CaptureAction = new QAction("Capture traffic to file...", this);
  CaptureAction->setObjectName("CaptureAction");
  CaptureAction->setCheckable(true);
  connect(SaveLogAction, &QAction::triggered, this, &TForm1::SaveLogClick);
  connect(CaptureAction, &QAction::triggered, this, &TForm1::CaptureClick);
  LogMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(LogMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    std::unique_ptr<QMenu> menu(LogMemo->createStandardContextMenu(at));
    menu->addSeparator();
    menu->addAction(SaveLogAction);
    menu->addAction(CaptureAction);
    menu->exec(LogMemo->viewport()->mapToGlobal(at));
  });
}

void TForm1::Button3Click() {
  app_->Button3Click();
  ProgressBar1->resetFormat();
  ProgressBar1->setTextVisible(false);
  refresh();
}

void TForm1::UpdateTimerTimer() {
  app_->UpdateTimerTimer();
  refresh();
}

void TForm1::showUpdateWait(int readsDone, int readsAllowed) {
  // The wait holds the click's handler for up to 150 s. Painting goes on and
  // shows the count; clicks and keys stay queued (the buttons they were meant
  // for are disabled by the time they are delivered) and the timers' handlers
  // are dropped while the wait lasts, so nothing else touches the link.
  ProgressBar1->setFormat(QStringLiteral("waiting for the device: %1 of %2")
                              .arg(readsDone)
                              .arg(readsAllowed));
  ProgressBar1->setTextVisible(true);
  refresh();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm1::SaveLogClick() {
  const std::optional<std::string> path =
      app_->dialogs().chooseFile(FileDialogId::LogDialog, "morvaline-link-log.txt");
  if (!path) return;
  const std::string text = LogMemo->toPlainText().toStdString();
  if (const std::optional<std::string> error = saveLogFile(*path, text)) {
    const std::string line = "log not saved: " + *path + ": " + *error;
    log_.append(line);
    app_->dialogs().showError(line);
    return;
  }
  log_.append("log saved to " + *path);
}

void TForm1::CaptureClick(bool checked) {
  if (!checked) {
    const std::string path = captureLink_->capturePath();
    captureLink_->stopCapture();
    if (!path.empty()) log_.append("traffic capture ended: " + path);
    return;
  }
  const std::optional<std::string> path =
      app_->dialogs().chooseFile(FileDialogId::CaptureDialog, "morvaline-link-capture.txt");
  if (path) {
    if (const std::string error = captureLink_->startCapture(*path); !error.empty()) {
      log_.append("traffic capture not started: " + error);
      app_->dialogs().showError(error);
    } else {
      log_.append("capturing traffic to " + *path);
    }
  }
  const QSignalBlocker block(CaptureAction);
  CaptureAction->setChecked(captureLink_->capturing());
}

}  // namespace mlink::ui
