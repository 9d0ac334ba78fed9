// The main window's shape: the numbers beside its bars, and the size and the
// log's height it had the last time.
#include <QLabel>
#include <QLayout>

#include "control/setting_controls.h"
#include "ui/Unit1.h"
#include "ui/window_layout.h"

namespace mlink::ui {

namespace {

// The text beside a bar: the device's value at its position, as the command
// line prints it; blank while no device is selected or the device has not
// given the value.
void showNumber(QLabel* label, QScrollBar* bar, SettingId id, std::size_t item,
                const MainWindowModel& model) {
  const QString text = model.devices.selectedRow < 0 || model.notRead.setting(id, item)
                           ? QString()
                           : QString::fromStdString(settingValueText(setting(id), bar->value()));
  if (label->text() != text) label->setText(text);
}

}  // namespace

void TForm1::showNumbers() {
  const MainWindowModel& n = view_.model;
  showNumber(barNumbers_[0], ScrollBar1, SettingId::Level, 0, n);
  showNumber(barNumbers_[1], ScrollBar2, SettingId::Mic, 0, n);
  showNumber(barNumbers_[2], ScrollBar7, SettingId::Pgm, 0, n);
  for (std::size_t c = 0; c < kAmpChannels; ++c) {
    showNumber(faderNumbers_[c], faders_[c], SettingId::AmpLevel, c, n);
  }
}

void TForm1::restoreLayout() {
  if (!layoutFile_) return;
  const WindowLayoutRead read = loadWindowLayout(*layoutFile_);
  if (!read.error.empty()) {
    addToLog("window size not read: " + layoutFile_->string() + ": " + read.error);
  }
  const WindowLayout& l = read.layout;
  if (l.width > 0 && l.height > 0) resize(QSize(l.width, l.height).expandedTo(minimumSize()));
  restoredLogHeight_ = l.logHeight;
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The handle is set once the window has its size on the screen; before,
  // the splitter would share out the room again.
  if (restoredLogHeight_ <= 0) return;
  layout()->activate();
  const int room = LogSplitter->height() - LogSplitter->handleWidth();
  const int upper = LogSplitter->widget(0)->minimumSizeHint().height();
  // The handle sets the log's part, which holds the log's own bar below the
  // lines as well.
  const int bar = std::max(0, LogSplitter->widget(1)->height() - LogMemo->height());
  const int log = std::clamp(restoredLogHeight_ + bar, LogMemo->minimumHeight() + bar,
                             std::max(room - upper, 1));
  LogSplitter->setSizes({room - log, log});
  restoredLogHeight_ = 0;
}

void TForm1::saveLayout() {
  if (!layoutFile_) return;
  const QSize shown = isMaximized() || isFullScreen() ? normalGeometry().size() : size();
  const WindowLayout l{shown.width(), shown.height(), LogMemo->height()};
  if (const std::optional<std::string> error = saveWindowLayout(l, *layoutFile_)) {
    addToLog("window size not saved: " + layoutFile_->string() + ": " + *error);
  }
}

}  // namespace mlink::ui
