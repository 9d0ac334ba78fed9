#pragma once

#include <QAbstractScrollArea>
#include <QMenu>
#include <QString>
#include <cstddef>
#include <string>
#include <string_view>

#include "ui/log_lines.h"

namespace mlink::ui {

// The log: every line of the run, newest at the bottom, read-only. It keeps
// its lines in LogLines and paints only the rows in view, so a line costs a
// few bytes and an append costs nothing on screen unless it comes into view.
// Lines appended in one pass of the event loop (a tick, a discovery) reach
// the scroll bar and the screen together, once. The view follows the newest
// line while it is scrolled to the end; scrolled back, it stays where the
// reader is. Rows are selected by mouse or keyboard and copied with Ctrl+C or
// the context menu.
class LogView final : public QAbstractScrollArea {
  Q_OBJECT
  Q_PROPERTY(qlonglong lineCount READ lineCountProperty)

 public:
  explicit LogView(QWidget* parent = nullptr);

  // Appends one line; a text with line feeds becomes one line per part.
  void appendLine(std::string_view text);

  std::size_t lineCount() const { return lines_.size(); }
  QString line(std::size_t index) const;
  // Every line, each ended by a line feed: what "Save log..." writes.
  std::string text() const { return lines_.text(); }
  // The selected rows, each ended by a line feed; empty without a selection.
  std::string selectedText() const;
  // The first line in view.
  std::size_t firstVisibleLine() const;

  // "Copy" and "Select All", for the caller to extend; the caller owns it.
  QMenu* createStandardContextMenu();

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

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  LogLines lines_;
  // Lines the scroll bar and the screen already know of.
  std::size_t shownLines_ = 0;
  bool flushPending_ = false;
  // The widest row painted so far, for the horizontal scroll bar.
  int widest_ = 0;
  std::size_t anchor_ = kNone;
  std::size_t cursor_ = kNone;
};

}  // namespace mlink::ui
