#include "ui/log_view.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace mlink::ui {

namespace {

constexpr int kTextMargin = 3;

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(8);
}

void LogView::appendLine(std::string_view text) {
  for (;;) {
    const std::size_t end = text.find('\n');
    lines_.append(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  scheduleFlush();
}

QString LogView::line(std::size_t index) const {
  return fromUtf8(lines_[index]);
}

std::string LogView::selectedText() const {
  if (!hasSelection()) return {};
  std::string text;
  const std::size_t last = std::max(anchor_, cursor_);
  for (std::size_t i = std::min(anchor_, cursor_); i <= last && i < lines_.size(); ++i) {
    text += lines_[i];
    text += '\n';
  }
  return text;
}

std::size_t LogView::firstVisibleLine() const {
  return static_cast<std::size_t>(verticalScrollBar()->value());
}

QMenu* LogView::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  QAction* copy = menu->addAction(tr("&Copy"), this, &LogView::copySelection);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(hasSelection());
  QAction* all = menu->addAction(tr("Select All"), this, [this] {
    if (!lines_.empty()) select(0, lines_.size() - 1);
  });
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(!lines_.empty());
  return menu;
}

int LogView::lineHeight() const {
  return std::max(1, fontMetrics().lineSpacing());
}

int LogView::rowsInView() const {
  return std::max(1, viewport()->height() / lineHeight());
}

void LogView::scheduleFlush() {
  if (flushPending_) return;
  flushPending_ = true;
  QTimer::singleShot(0, this, [this] { flush(); });
}

void LogView::flush() {
  flushPending_ = false;
  if (shownLines_ == lines_.size()) return;
  QScrollBar* bar = verticalScrollBar();
  const bool following = bar->value() >= bar->maximum();
  const std::size_t first = firstVisibleLine();
  const bool newLinesInView = shownLines_ < first + static_cast<std::size_t>(rowsInView()) + 1;
  shownLines_ = lines_.size();
  updateScrollRange();
  if (following && bar->value() != bar->maximum()) {
    bar->setValue(bar->maximum());  // scrolls, and scrollContentsBy repaints
  } else if (newLinesInView) {
    viewport()->update();
  }
}

void LogView::updateScrollRange() {
  const int rows = rowsInView();
  const auto lines = static_cast<long long>(shownLines_);
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(rows);
  bar->setRange(
      0, static_cast<int>(std::clamp<long long>(lines - rows, 0, std::numeric_limits<int>::max())));
  QScrollBar* across = horizontalScrollBar();
  across->setPageStep(viewport()->width());
  across->setRange(0, std::max(0, widest_ + 2 * kTextMargin - viewport()->width()));
}

void LogView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const int height = lineHeight();
  const int ascent = fontMetrics().ascent();
  const int x = kTextMargin - horizontalScrollBar()->value();
  const QRect dirty = event->rect();
  const std::size_t first = firstVisibleLine();
  const std::size_t selectedFirst = hasSelection() ? std::min(anchor_, cursor_) : kNone;
  const std::size_t selectedLast = hasSelection() ? std::max(anchor_, cursor_) : kNone;
  int widest = widest_;
  for (int row = dirty.top() / height; row <= dirty.bottom() / height; ++row) {
    const std::size_t index = first + static_cast<std::size_t>(row);
    if (index >= shownLines_) break;
    const int top = row * height;
    const QString text = line(index);
    const bool selected = index >= selectedFirst && index <= selectedLast;
    if (selected) {
      painter.fillRect(QRect(0, top, viewport()->width(), height), palette().highlight());
      painter.setPen(palette().color(QPalette::HighlightedText));
    } else {
      painter.setPen(palette().color(QPalette::Text));
    }
    painter.drawText(x, top + ascent, text);
    widest = std::max(widest, fontMetrics().horizontalAdvance(text));
  }
  if (widest != widest_) {
    // A longer row came into view: the horizontal range grows after this
    // paint, which the scroll bar's appearance would otherwise disturb.
    widest_ = widest;
    QTimer::singleShot(0, this, [this] { updateScrollRange(); });
  }
}

void LogView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  QScrollBar* bar = verticalScrollBar();
  const bool following = bar->value() >= bar->maximum();
  updateScrollRange();
  if (following) bar->setValue(bar->maximum());
}

void LogView::scrollContentsBy(int, int) {
  viewport()->update();
}

std::size_t LogView::lineAt(int y) const {
  if (shownLines_ == 0) return kNone;
  const std::size_t index =
      firstVisibleLine() + static_cast<std::size_t>(std::max(0, y) / lineHeight());
  return std::min(index, shownLines_ - 1);
}

void LogView::select(std::size_t anchor, std::size_t cursor) {
  if (anchor == anchor_ && cursor == cursor_) return;
  anchor_ = anchor;
  cursor_ = cursor;
  viewport()->update();
}

void LogView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  const std::size_t row = lineAt(event->position().toPoint().y());
  if (row == kNone) return;
  if ((event->modifiers() & Qt::ShiftModifier) && hasSelection()) {
    select(anchor_, row);
  } else {
    select(row, row);
  }
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton) || !hasSelection()) return;
  const std::size_t row = lineAt(event->position().toPoint().y());
  if (row != kNone) select(anchor_, row);
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    event->accept();
  } else {
    QAbstractScrollArea::mouseReleaseEvent(event);
  }
}

void LogView::keyPressEvent(QKeyEvent* event) {
  if (event == QKeySequence::Copy) {
    copySelection();
    return;
  }
  if (event == QKeySequence::SelectAll) {
    if (!lines_.empty()) select(0, lines_.size() - 1);
    return;
  }
  QScrollBar* bar = verticalScrollBar();
  switch (event->key()) {
    case Qt::Key_Home:
      bar->triggerAction(QAbstractSlider::SliderToMinimum);
      return;
    case Qt::Key_End:
      bar->triggerAction(QAbstractSlider::SliderToMaximum);
      return;
    default:
      QAbstractScrollArea::keyPressEvent(event);
  }
}

void LogView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    widest_ = 0;
    updateScrollRange();
    viewport()->update();
  }
}

void LogView::copySelection() const {
  if (!hasSelection()) return;
  std::string text = selectedText();
  if (!text.empty()) text.pop_back();  // no line feed after the last row
  QGuiApplication::clipboard()->setText(fromUtf8(text));
}

}  // namespace mlink::ui
