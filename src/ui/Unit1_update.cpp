// The main window's firmware update and the log's menu: saving the log and
// switching the traffic capture.
#include <QMenu>
#include <QSignalBlocker>

#include "app/log_file.h"
#include "ui/Unit1.h"

namespace mlink::ui {

void TForm1::wireUpdate() {
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);

  SaveLogAction = new QAction("Save log...", this);
  SaveLogAction->setObjectName("SaveLogAction");
  CaptureAction = new QAction("Capture traffic to file...", this);
  CaptureAction->setObjectName("CaptureAction");
  CaptureAction->setCheckable(true);
  connect(SaveLogAction, &QAction::triggered, this, &TForm1::SaveLogClick);
  connect(CaptureAction, &QAction::triggered, this, &TForm1::CaptureClick);
  LogMemo->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(LogMemo, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    std::unique_ptr<QMenu> menu(LogMemo->createStandardContextMenu());
    menu->addSeparator();
    menu->addAction(SaveLogAction);
    menu->addAction(CaptureAction);
    menu->exec(LogMemo->viewport()->mapToGlobal(at));
  });
}

void TForm1::Button3Click() {
  // The update holds the link from this click on: the link's controls are
  // off at once, and the bus thread drops whatever else would use it. The
  // window stays live through the product-id wait and shows its count.
  post([](BusContext& c) { c.session().startUpdate(); }, true);
}

void TForm1::SaveLogClick() {
  const std::optional<std::string> path =
      dialogs_->chooseFile(FileDialogId::LogDialog, "morvaline-link-log.txt");
  if (!path) return;
  const std::string text = LogMemo->text();
  if (const std::optional<std::string> error = saveLogFile(*path, text)) {
    const std::string line = "log not saved: " + *path + ": " + *error;
    appendLog(line);
    dialogs_->showError(line);
    return;
  }
  appendLog("log saved to " + *path);
}

void TForm1::CaptureClick(bool checked) {
  {
    // The box follows the capture itself, which the bus thread switches.
    const QSignalBlocker block(CaptureAction);
    CaptureAction->setChecked(view_.capturing);
  }
  if (!checked) {
    post([](BusContext& c) { c.window.switchCapture(std::nullopt); });
    return;
  }
  if (const std::optional<std::string> path =
          dialogs_->chooseFile(FileDialogId::CaptureDialog, "morvaline-link-capture.txt")) {
    post([path](BusContext& c) { c.window.switchCapture(path); });
  }
}

}  // namespace mlink::ui
