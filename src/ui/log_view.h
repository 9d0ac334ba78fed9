#pragma once

#include <QAbstractScrollArea>
#include <QMenu>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bus/log.h"
#include "ui/log_lines.h"

namespace mlink::ui {

// Which lines the log shows; the others stay in it, hidden.
struct LogFilter {
  enum class Kind : std::uint8_t { All, Exchanges, Reports, Errors, Device };
  Kind kind = Kind::All;
  std::string device;  // "A1", for Kind::Device

  bool operator==(const LogFilter&) const = default;
};

// The device addresses ("Z0", "A1") that the frames of a line name, each
// once, in the order they appear: both parties of every frame, without the
// address of every device of a type ("ZA"). `own`: only the devices that
// put the frames on the bus themselves: the sender of every frame but the
// program's request (which the program sends as the device's remote).
std::vector<std::string> devicesOfLine(std::string_view line, bool request, bool own);

// The log: every line of the run, newest at the bottom, read-only. It keeps
// its lines in LogLines and paints only the rows in view, so a line costs a
// few bytes and an append costs nothing on screen unless it comes into view.
// Lines appended in one pass of the event loop (a tick, a discovery) reach
// the scroll bar and the screen together, once. The view follows the newest
// line while it is scrolled to the end; scrolled back, it stays where the
// reader is. Rows are selected by mouse or keyboard and copied with Ctrl+C or
// the context menu.
//
// Beside the text, each line's time can be shown (and then saved); a filter
// hides the lines of other kinds or devices, and a search marks a text in
// the lines shown and steps from one line with it to the next. Errors show in
// red, reports that devices sent on their own in blue.
class LogView final : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(qlonglong lineCount READ lineCountProperty)

 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  explicit LogView(QWidget* parent = nullptr);

  // Appends one line, stamped now; a text with line feeds becomes one line
  // per part.
  void appendLine(std::string_view text, LineKinds kinds = kLineNote);
  // The same with the kinds and the time the line came with.
  void appendLine(std::string_view text, LineKinds kinds, std::uint32_t time);
  // The latest request line got no fitting answer: it counts as an error.
  void markRequestFailed();

  std::size_t lineCount() const { return lines_.size(); }
  QString line(std::size_t index) const;
  LineKinds kinds(std::size_t index) const { return lines_.kinds(index); }
  std::uint32_t time(std::size_t index) const { return lines_.time(index); }
  // Every line, hidden or not, each ended by a line feed, and begun by its
  // time while times are shown: what "Save log..." writes.
  std::string text() const { return lines_.text(timeShown_); }
  // The selected rows that are shown, each ended by a line feed; empty
  // without a selection.
  std::string selectedText() const;
  // The first line in view.
  std::size_t firstVisibleLine() const;

  bool timeShown() const { return timeShown_; }
  void setTimeShown(bool shown);

  const LogFilter& filter() const { return filter_; }
  void setFilter(const LogFilter& filter);
  // The lines the filter lets through.
  std::size_t shownCount() const { return filtered() ? shown_.size() : lines_.size(); }
  bool isShown(std::size_t index) const;
  // The devices that put a frame of the log on the bus, sorted.
  std::vector<std::string> devicesSeen() const;

  // The text searched for (letter case aside); empty: no search.
  void setSearchText(const QString& text);
  const QString& searchText() const { return search_; }
  // Moves to the next (previous) shown line with the text, round the end;
  // false when there is none.
  bool findNext() { return find(true); }
  bool findPrevious() { return find(false); }
  // The line of the present match, kNone without one.
  std::size_t currentMatch() const { return current_; }
  // Shown lines with the text, and where the present match is among them
  // (from 1; 0 without one).
  std::size_t matchCount() const { return matches_; }
  std::size_t currentMatchNumber() const { return currentNumber_; }

  // "Copy", "Select All" and "Show time", for the caller to extend; the
  // caller owns it.
  QMenu* createStandardContextMenu();

 signals:
  // Lines came, the filter or the search changed: counts to show again.
  // Sent at most once per pass of the event loop.
  void countsChanged();
  void devicesChanged();
  void timeShownChanged(bool shown);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  qlonglong lineCountProperty() const { return static_cast<qlonglong>(lines_.size()); }
  bool filtered() const { return filter_.kind != LogFilter::Kind::All; }
  bool passes(std::size_t index) const;
  bool matches(std::size_t index) const;
  std::size_t lineOfRow(std::size_t row) const { return filtered() ? shown_[row] : row; }
  // The row of a shown line; of the next shown one after it when hidden.
  std::size_t rowOfLine(std::size_t index) const;
  void added(std::size_t index);
  void noteDevices(std::size_t index);
  bool find(bool forward);
  void countMatches();
  std::size_t numberOfMatch(std::size_t index) const;
  void scrollToRow(std::size_t row);
  void rebuildRows();
  int lineHeight() const;
  // Whole rows the viewport shows.
  int rowsInView() const;
  // Brings the scroll bars and the screen up to date with the lines.
  void flush();
  void scheduleFlush();
  void updateScrollRange();
  std::size_t lineAt(int y) const;
  void select(std::size_t anchor, std::size_t cursor);
  void copySelection() const;
  bool hasSelection() const { return anchor_ != kNone; }

  LogLines lines_;
  // The lines the filter lets through, while it is on.
  std::vector<std::uint32_t> shown_;
  LogFilter filter_;
  std::vector<std::string> devices_;  // sorted
  std::size_t lastRequest_ = kNone;
  bool timeShown_ = false;
  QString search_;
  std::string searchBytes_;  // the search text in UTF-8, lower case
  std::size_t current_ = kNone;
  std::size_t matches_ = 0;
  std::size_t currentNumber_ = 0;
  // Rows the scroll bar and the screen already know of.
  std::size_t rows_ = 0;
  bool flushPending_ = false;
  bool countsPending_ = false;
  bool devicesPending_ = false;
  // The widest row painted so far, for the horizontal scroll bar.
  int widest_ = 0;
  // The selection, as lines.
  std::size_t anchor_ = kNone;
  std::size_t cursor_ = kNone;
};

}  // namespace mlink::ui
