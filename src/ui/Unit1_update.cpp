// The main window's firmware update and the log's menu: saving the log and
// switching the traffic capture.
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QMenu>

#include "app/log_file.h"
#include "ui/Unit1.h"

namespace mlink::ui {

namespace {

// Drops user input while the product-id wait runs the event loop from inside
// the click on "Update". Input is handled, not held back, so none of it acts
// once the wait is over; the disabled controls ignore clicks anyway, but a
// context menu or a file dialog opened here would stop the wait inside its
// own event loop while the loader announces itself. Only the log's scrolling
// and selection pass.
class WaitInputFilter final : public QObject {
 public:
  explicit WaitInputFilter(QWidget* log) : log_(log) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::ContextMenu:
      case QEvent::Shortcut:
      case QEvent::ShortcutOverride:
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
        return !inLog(watched);
      default:
        return false;
    }
  }

 private:
  bool inLog(QObject* object) const {
    for (; object != nullptr; object = object->parent()) {
      if (object == log_) return true;
    }
    return false;
  }

  QWidget* log_;
};

}  // namespace

void TForm1::wireUpdate() {
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  app_->setUpdateWaitHook([this](int, int) { showUpdateWait(); });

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
  app_->Button3Click();
  refresh();
}

void TForm1::showUpdateWait() {
  // The wait holds the click's handler for up to 150 s. Painting goes on and
  // shows the count (the App keeps it in the model); the App drops the
  // timers' handlers and the link's controls are disabled, and what the user
  // does meanwhile is dropped here, so nothing else touches the link now or
  // after the wait.
  refresh();
  WaitInputFilter dropInput(LogMemo);
  qApp->installEventFilter(&dropInput);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  qApp->removeEventFilter(&dropInput);
}

void TForm1::SaveLogClick() {
  const std::optional<std::string> path =
      app_->dialogs().chooseFile(FileDialogId::LogDialog, "morvaline-link-log.txt");
  if (!path) return;
  const std::string text = LogMemo->text();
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
