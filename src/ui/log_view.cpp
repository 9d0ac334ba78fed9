/*
 * Shows a growing log as rows of equal height and paints only rows in view. A line is known by its
 * index in lines_, which does not change; with a filter on, shown_ holds the indices that pass, in
 * ascending order, and a row is a place in that list. Appending stores a line at once, but the
 * scroll range and the signals follow in a flush queued on the event loop, so a burst of lines
 * costs one update. The selection and the current match are kept as line indices, so they stay on
 * their lines when the filter changes.
 */
#include "ui/log_view.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTime>
#include <QTimer>
#include <algorithm>
#include <climits>
#include <limits>

#include "bus/device_kinds.h"

namespace mlink::ui {

namespace {

constexpr int kTextMargin = 3;
const QColor kErrorColor(0xb0, 0x10, 0x10);
const QColor kReportColor(0x10, 0x50, 0xb0);
const QColor kTimeColor(0x70, 0x70, 0x70);
const QColor kMatchColor(0xff, 0xe0, 0x60);

QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Digits and the capitals from B on; an 'A' or a small letter in this place gives no address.
bool isAddressIndex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'B' && c <= 'Z');
}

bool isWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Folds ASCII letters only. The bytes of a multi-byte UTF-8 character lie outside that range and
// stay as they are.
char foldCase(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `text` holds `lowered` (ASCII letters compared without case).
bool containsFolded(std::string_view text, std::string_view lowered) {
  // An empty search text is found nowhere. Only the line's side is folded here, so the caller must
  // pass a text already lowered: a capital left in it would match nothing.
  if (lowered.empty() || lowered.size() > text.size()) return false;
  const char first = lowered[0];
  for (std::size_t i = 0; i + lowered.size() <= text.size(); ++i) {
    if (foldCase(text[i]) != first) continue;
    std::size_t k = 1;
    while (k < lowered.size() && foldCase(text[i + k]) == lowered[k]) ++k;
    if (k == lowered.size()) return true;
  }
  return false;
}

// Whether the line names `device`: as a party of a frame, or as a word.
bool namesDevice(std::string_view line, std::string_view device) {
  for (const std::string& named : devicesOfLine(line, false, false)) {
    if (named == device) return true;
  }
  // The same characters inside a longer word do not count: "B1" is found in "to B1: ok" but not in
  // "B12" or "AB1". After a rejected place the search goes on one character later.
  for (std::size_t at = line.find(device); at != std::string_view::npos;
       at = line.find(device, at + 1)) {
    const bool before = at == 0 || !isWordChar(line[at - 1]);
    const bool after = at + device.size() >= line.size() || !isWordChar(line[at + device.size()]);
    if (before && after) return true;
  }
  return false;
}

}  // namespace

// The addresses in the line's frames, each once, in the order they appear. Without `own` both the
// addressee and the sender are taken, and `request` has no effect. With `own` only the sender is
// taken, and from a request nothing at all.
std::vector<std::string> devicesOfLine(std::string_view line, bool request, bool own) {
  std::vector<std::string> found;
  const auto add = [&found](char type, char index) {
    if (!isDeviceLetter(type) || !isAddressIndex(index)) return;
    std::string address{type, index};
    if (std::find(found.begin(), found.end(), address) == found.end()) found.push_back(address);
  };
  // A frame: "<" addressee "." sender "," ...
  for (std::size_t at = line.find('<'); at != std::string_view::npos && at + 7 <= line.size();
       at = line.find('<', at + 1)) {
    // Seven characters hold the head of a frame: in "<B1.C2," the addressee is at 1 and 2, the dot
    // at 3, the sender at 4 and 5 and the comma at 6. The loop's length check keeps all seven
    // inside the line.
    const std::string_view f = line.substr(at, 7);
    if (f[3] != '.' || f[6] != ',') continue;
    if (!own) add(f[1], f[2]);
    if (!own || !request) add(f[4], f[5]);
  }
  return found;
}

LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  verticalScrollBar()->setSingleStep(1);
  horizontalScrollBar()->setSingleStep(8);
}

void LogView::appendLine(std::string_view text, LineKinds kinds) {
  appendLine(text, kinds, static_cast<std::uint32_t>(QTime::currentTime().msecsSinceStartOfDay()));
}

void LogView::appendLine(std::string_view text, LineKinds kinds, std::uint32_t time) {
  // Each line feed begins a new line with the same kinds and time. Text that ends in a line feed
  // therefore adds an empty line after it, and empty text adds one empty line.
  for (;;) {
    const std::size_t end = text.find('\n');
    lines_.append(text.substr(0, end), kinds, time);
    added(lines_.size() - 1);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  scheduleFlush();
}

// The order matters: isShown() looks the line up in shown_, so it must be entered there before its
// match is counted. A new index is the largest so far, so push_back keeps shown_ ascending.
void LogView::added(std::size_t index) {
  if (lines_.kinds(index) & kLineRequest) lastRequest_ = index;
  noteDevices(index);
  if (filtered() && passes(index)) shown_.push_back(static_cast<std::uint32_t>(index));
  if (!search_.isEmpty() && isShown(index) && matches(index)) ++matches_;
  countsPending_ = true;
}

// Only exchange and report lines add devices, and a request adds none: being addressed does not
// make a device seen. One lower_bound gives both the test for a duplicate and the place that keeps
// devices_ sorted.
void LogView::noteDevices(std::size_t index) {
  const LineKinds kinds = lines_.kinds(index);
  if (!(kinds & (kLineExchange | kLineReport))) return;
  for (std::string& device : devicesOfLine(lines_[index], kinds & kLineRequest, true)) {
    const auto at = std::lower_bound(devices_.begin(), devices_.end(), device);
    if (at != devices_.end() && *at == device) continue;
    devices_.insert(at, std::move(device));
    devicesPending_ = true;
  }
}

void LogView::markRequestFailed() {
  // Nothing happens before the first request, or when the last one is already marked as failed.
  if (lastRequest_ == kNone || (lines_.kinds(lastRequest_) & kLineError)) return;
  const bool wasShown = isShown(lastRequest_);
  lines_.addKinds(lastRequest_, kLineError);
  // The added kind can let an older line through a filter that held it back, such as Errors. It
  // goes in at its sorted place, not at the end, because isShown() and rowOfLine() use binary
  // searches on shown_.
  if (filtered() && !wasShown && passes(lastRequest_)) {
    const auto at = std::lower_bound(shown_.begin(), shown_.end(), lastRequest_);
    shown_.insert(at, static_cast<std::uint32_t>(lastRequest_));
    if (!search_.isEmpty() && matches(lastRequest_)) {
      ++matches_;
      if (current_ != kNone && lastRequest_ < current_) ++currentNumber_;
    }
  }
  countsPending_ = true;
  scheduleFlush();
  viewport()->update();
}

QString LogView::line(std::size_t index) const {
  return fromUtf8(lines_[index]);
}

bool LogView::passes(std::size_t index) const {
  const LineKinds kinds = lines_.kinds(index);
  switch (filter_.kind) {
    case LogFilter::Kind::All:
      return true;
    case LogFilter::Kind::Exchanges:
      return (kinds & kLineExchange) != 0;
    case LogFilter::Kind::Reports:
      return (kinds & kLineReport) != 0;
    case LogFilter::Kind::Errors:
      return (kinds & kLineError) != 0;
    case LogFilter::Kind::Device:
      // An empty device name lets no line through.
      return !filter_.device.empty() && namesDevice(lines_[index], filter_.device);
  }
  return true;
}

bool LogView::isShown(std::size_t index) const {
  if (index >= lines_.size()) return false;
  if (!filtered()) return true;
  return std::binary_search(shown_.begin(), shown_.end(), static_cast<std::uint32_t>(index));
}

bool LogView::matches(std::size_t index) const {
  return containsFolded(lines_[index], searchBytes_);
}

std::size_t LogView::rowOfLine(std::size_t index) const {
  if (!filtered()) return index;
  return static_cast<std::size_t>(
      std::lower_bound(shown_.begin(), shown_.end(), static_cast<std::uint32_t>(index)) -
      shown_.begin());
}

std::vector<std::string> LogView::devicesSeen() const {
  return devices_;
}

void LogView::setTimeShown(bool shown) {
  if (shown == timeShown_) return;
  timeShown_ = shown;
  // The width measured so far counts the time stamp in or out as it was before; the next paint
  // measures afresh.
  widest_ = 0;
  updateScrollRange();
  viewport()->update();
  emit timeShownChanged(shown);
}

void LogView::setFilter(const LogFilter& filter) {
  if (filter == filter_) return;
  // The reader keeps the line at the top of the view, or the next one shown.
  QScrollBar* bar = verticalScrollBar();
  // The place in the log is read before the filter changes, since the bar's value is a row under
  // the old filter.
  const bool following = bar->value() >= bar->maximum();
  const std::size_t top = rows_ > 0 ? firstVisibleLine() : 0;
  filter_ = filter;
  rebuildRows();
  countMatches();
  currentNumber_ = numberOfMatch(current_);
  // Set here and not left to flush(), because the bar needs its new range before it is given a
  // value. The queued flush then finds no change in the rows, hence the repaint at the end.
  rows_ = shownCount();
  updateScrollRange();
  if (following) {
    bar->setValue(bar->maximum());
  } else {
    bar->setValue(static_cast<int>(std::min<std::size_t>(rowOfLine(top), INT_MAX)));
  }
  countsPending_ = true;
  scheduleFlush();
  viewport()->update();
}

void LogView::rebuildRows() {
  shown_.clear();
  // clear() alone would keep the memory of a long list that may not be needed again.
  shown_.shrink_to_fit();
  if (!filtered()) return;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (passes(i)) shown_.push_back(static_cast<std::uint32_t>(i));
  }
}

void LogView::setSearchText(const QString& text) {
  if (text == search_) return;
  search_ = text;
  searchBytes_ = text.toUtf8().toStdString();
  for (char& c : searchBytes_) c = foldCase(c);
  // The current match belonged to the old text; the next find() starts from the top of the view.
  current_ = kNone;
  currentNumber_ = 0;
  countMatches();
  countsPending_ = true;
  scheduleFlush();
  viewport()->update();
}

// Tests every shown row, so it runs only when the text or the filter changes; appended lines are
// counted one by one in added().
void LogView::countMatches() {
  matches_ = 0;
  if (search_.isEmpty()) return;
  for (std::size_t row = 0; row < shownCount(); ++row) {
    if (matches(lineOfRow(row))) ++matches_;
  }
}

// Counts from 1 among the shown matches: with matches in rows 3, 8 and 12, the line in row 8 has
// number 2. A hidden line or one that does not match gives 0.
std::size_t LogView::numberOfMatch(std::size_t index) const {
  if (index == kNone || !isShown(index) || !matches(index)) return 0;
  std::size_t number = 0;
  for (std::size_t row = 0, end = rowOfLine(index); row <= end; ++row) {
    if (matches(lineOfRow(row))) ++number;
  }
  return number;
}

bool LogView::find(bool forward) {
  // Rows added since the last flush must be in the scroll range, or scrollToRow() could not reach
  // them.
  flush();
  const std::size_t rows = shownCount();
  if (search_.isEmpty() || rows == 0) return false;
  // From the present match, or from the reader's place in the log.
  std::size_t start;
  if (current_ != kNone && isShown(current_)) {
    start = rowOfLine(current_);
  } else {
    start = rows_ > 0 ? rowOfLine(firstVisibleLine()) : 0;
    // Forward starts one row before the top of the view, so that the first step tests the top row
    // itself: with 10 rows and row 0 on top, start is 9 and step 1 gives row 0. Backward begins
    // with the row above the top.
    start = forward ? (start + rows - 1) % rows : start % rows;
  }
  // The search wraps round both ends, and its last step returns to the start row, so a sole match
  // is found again.
  for (std::size_t step = 1; step <= rows; ++step) {
    const std::size_t row = forward ? (start + step) % rows : (start + rows - step % rows) % rows;
    const std::size_t index = lineOfRow(row);
    if (!matches(index)) continue;
    current_ = index;
    currentNumber_ = numberOfMatch(index);
    select(index, index);
    scrollToRow(row);
    countsPending_ = true;
    scheduleFlush();
    return true;
  }
  return false;
}

void LogView::scrollToRow(std::size_t row) {
  QScrollBar* bar = verticalScrollBar();
  const auto first = static_cast<std::size_t>(bar->value());
  const auto inView = static_cast<std::size_t>(rowsInView());
  if (row >= first && row < first + inView) return;
  // The match comes to the middle of the view.
  const std::size_t top = row > inView / 2 ? row - inView / 2 : 0;
  // With 20 rows in view, row 50 puts row 40 on top. Near the end of the log the bar limits the
  // value to its range.
  bar->setValue(static_cast<int>(std::min<std::size_t>(top, INT_MAX)));
}

std::string LogView::selectedText() const {
  if (!hasSelection()) return {};
  std::string text;
  // Dragging upwards leaves the cursor before the anchor, so the two are put in order first.
  const std::size_t first = std::min(anchor_, cursor_);
  const std::size_t last = std::max(anchor_, cursor_);
  for (std::size_t row = rowOfLine(first); row < shownCount(); ++row) {
    const std::size_t i = lineOfRow(row);
    if (i > last) break;
    text += lines_[i];
    text += '\n';
  }
  return text;
}

std::size_t LogView::firstVisibleLine() const {
  const auto row = static_cast<std::size_t>(verticalScrollBar()->value());
  if (!filtered()) return row;
  // Past the last shown row the result is lines_.size(), which is no line's index.
  return row < shown_.size() ? shown_[row] : lines_.size();
}

QMenu* LogView::createStandardContextMenu() {
  auto* menu = new QMenu(this);
  QAction* copy = menu->addAction(tr("&Copy"), this, &LogView::copySelection);
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(hasSelection());
  QAction* all = menu->addAction(tr("Select All"), this, [this] {
    if (shownCount() > 0) select(lineOfRow(0), lineOfRow(shownCount() - 1));
  });
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(shownCount() > 0);
  menu->addSeparator();
  QAction* time = menu->addAction(tr("Show time"), this, &LogView::setTimeShown);
  time->setObjectName("ShowTimeAction");
  time->setCheckable(true);
  // The action is connected by its triggered signal, which setChecked() does not emit, so building
  // the menu does not switch the time.
  time->setChecked(timeShown_);
  return menu;
}

int LogView::lineHeight() const {
  // At least 1, because rows are worked out by dividing by this height.
  return std::max(1, fontMetrics().lineSpacing());
}

int LogView::rowsInView() const {
  // Counts whole rows only; a row cut off at the bottom edge is not included.
  return std::max(1, viewport()->height() / lineHeight());
}

void LogView::scheduleFlush() {
  if (flushPending_) return;
  flushPending_ = true;
  // A delay of 0 runs the flush once control is back in the event loop. With the view as its
  // context, the call is dropped if the view is destroyed first.
  QTimer::singleShot(0, this, [this] { flush(); });
}

void LogView::flush() {
  flushPending_ = false;
  if (countsPending_) {
    // Cleared before the signal, so that a change made by a slot is noted again for another flush.
    countsPending_ = false;
    emit countsChanged();
  }
  if (devicesPending_) {
    devicesPending_ = false;
    emit devicesChanged();
  }
  const std::size_t rows = shownCount();
  if (rows_ == rows) return;
  QScrollBar* bar = verticalScrollBar();
  // Read before the range grows: afterwards a bar that stood at the end would be short of the new
  // maximum, and the log would stop following.
  const bool following = bar->value() >= bar->maximum();
  const auto first = static_cast<std::size_t>(bar->value());
  // True if the old rows ended within the view, where the 1 allows for a row cut off at the
  // bottom. With 20 rows in view from row 0, rows after the 15th need a repaint and rows after the
  // 100th do not.
  const bool newRowsInView = rows_ < first + static_cast<std::size_t>(rowsInView()) + 1;
  rows_ = rows;
  updateScrollRange();
  if (following && bar->value() != bar->maximum()) {
    bar->setValue(bar->maximum());  // scrolls, and scrollContentsBy repaints
  } else if (newRowsInView) {
    viewport()->update();
  }
}

void LogView::updateScrollRange() {
  const int rows = rowsInView();
  const auto lines = static_cast<long long>(rows_);
  QScrollBar* bar = verticalScrollBar();
  bar->setPageStep(rows);
  // The greatest value puts the last row at the bottom: 100 rows with 20 in view give 80, and a
  // log shorter than the view gives 0.
  bar->setRange(
      0, static_cast<int>(std::clamp<long long>(lines - rows, 0, std::numeric_limits<int>::max())));
  QScrollBar* across = horizontalScrollBar();
  across->setPageStep(viewport()->width());
  across->setRange(0, std::max(0, widest_ + 2 * kTextMargin - viewport()->width()));
}

void LogView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QFontMetrics metrics = fontMetrics();
  const int height = lineHeight();
  const int ascent = metrics.ascent();
  const int x = kTextMargin - horizontalScrollBar()->value();
  const QRect dirty = event->rect();
  const auto firstRow = static_cast<std::size_t>(verticalScrollBar()->value());
  const std::size_t selectedFirst = hasSelection() ? std::min(anchor_, cursor_) : kNone;
  const std::size_t selectedLast = hasSelection() ? std::max(anchor_, cursor_) : kNone;
  const int stampWidth =
      timeShown_ ? metrics.horizontalAdvance(QStringLiteral("00:00:00.000 ")) : 0;
  int widest = widest_;
  for (int row = dirty.top() / height; row <= dirty.bottom() / height; ++row) {
    const std::size_t at = firstRow + static_cast<std::size_t>(row);
    // Lines appended since the last flush are not painted yet, in step with the scroll range.
    if (at >= rows_) break;
    const std::size_t index = lineOfRow(at);
    const int top = row * height;
    const QString text = line(index);
    const bool selected = index >= selectedFirst && index <= selectedLast;
    // Backgrounds come before the text: the selection first, the matches over it, then the stamp
    // and the line.
    if (selected) {
      painter.fillRect(QRect(0, top, viewport()->width(), height), palette().highlight());
    }
    if (!search_.isEmpty()) {
      // Every place of the text searched for in the row.
      for (qsizetype found = text.indexOf(search_, 0, Qt::CaseInsensitive); found >= 0;
           found = text.indexOf(search_, found + 1, Qt::CaseInsensitive)) {
        // The next search begins one character further on, so overlapping places are marked too:
        // "aa" in "aaa" at 0 and at 1.
        const int left = x + stampWidth + metrics.horizontalAdvance(text.left(found));
        const int width = metrics.horizontalAdvance(text.mid(found, search_.size()));
        painter.fillRect(QRect(left, top, width, height),
                         selected ? kMatchColor.darker(130) : kMatchColor);
      }
    }
    if (timeShown_) {
      painter.setPen(selected ? palette().color(QPalette::HighlightedText) : kTimeColor);
      painter.drawText(x, top + ascent, QString::fromLatin1(timeStamp(lines_.time(index))));
    }
    const LineKinds kinds = lines_.kinds(index);
    if (selected) {
      painter.setPen(palette().color(QPalette::HighlightedText));
    } else if (kinds & kLineError) {
      painter.setPen(kErrorColor);
    } else if (kinds & kLineReport) {
      painter.setPen(kReportColor);
    } else {
      painter.setPen(palette().color(QPalette::Text));
    }
    painter.drawText(x + stampWidth, top + ascent, text);
    widest = std::max(widest, stampWidth + metrics.horizontalAdvance(text));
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
  // Taken before the range is worked out for the new height, so that a log showing its end still
  // shows it afterwards.
  const bool following = bar->value() >= bar->maximum();
  updateScrollRange();
  if (following) bar->setValue(bar->maximum());
}

void LogView::scrollContentsBy(int, int) {
  // Rows are painted from the bar's value, so the whole viewport is drawn again and no pixels are
  // moved.
  viewport()->update();
}

std::size_t LogView::lineAt(int y) const {
  if (rows_ == 0) return kNone;
  // With rows 15 pixels high and row 40 on top, y = 32 lies in row 42. A place above the view
  // counts as its top row, and one below the last row as that row, so a drag past the edges still
  // selects.
  const std::size_t row = static_cast<std::size_t>(verticalScrollBar()->value()) +
                          static_cast<std::size_t>(std::max(0, y) / lineHeight());
  return lineOfRow(std::min(row, rows_ - 1));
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
  // Shift keeps the anchor and moves only the other end; without a selection there is no anchor
  // yet, and the click starts one.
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
    if (shownCount() > 0) select(lineOfRow(0), lineOfRow(shownCount() - 1));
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
    // Widths measured in the old font no longer hold.
    widest_ = 0;
    updateScrollRange();
    viewport()->update();
  }
}

void LogView::copySelection() const {
  if (!hasSelection()) return;
  std::string text = selectedText();
  // A selection whose lines are all hidden gives no text, hence the check.
  if (!text.empty()) text.pop_back();  // no line feed after the last row
  QGuiApplication::clipboard()->setText(fromUtf8(text));
}

}  // namespace mlink::ui
