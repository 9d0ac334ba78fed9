// The main window's shape: the size and the log's height it had the last
// time.
#include <QLabel>
#include <QLayout>

#include "ui/Unit1.h"
#include "ui/window_layout.h"

namespace mlink::ui {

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
