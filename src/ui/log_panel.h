#pragma once

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

#include "app/bus_thread.h"
#include "ui/log_view.h"

namespace mlink::ui {

// The log with what a technician reads it by: below the lines, the filter
// (all lines, exchanges, reports, errors, or one device seen on the bus),
// the count of lines, the find bar that Ctrl+F opens (Enter or F3 for the
// next match, Shift with them for the previous one, Escape closes it) and
// the switch that shows each line's time.
class LogPanel final : public QWidget {
  Q_OBJECT

 public:
  explicit LogPanel(QWidget* parent = nullptr);

  LogView* view() const { return view_; }
  // Ctrl+F: opens the find bar with its field focused.
  QAction* findAction() const { return findAction_; }
  bool findBarOpen() const { return findEdit_->isVisible(); }
  void openFindBar();
  void closeFindBar();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showCounts();
  void showDevices();
  void chooseFilter(int row);
  void step(bool forward);

  LogView* view_;
  QComboBox* filterBox_;
  QLabel* countLabel_;
  QLineEdit* findEdit_;
  QToolButton* previousButton_;
  QToolButton* nextButton_;
  QLabel* findStatus_;
  QToolButton* closeButton_;
  QCheckBox* timeBox_;
  QAction* findAction_;
  QAction* nextAction_;
  QAction* previousAction_;
  QAction* closeAction_;
};

// A line the bus thread logged, into the log with its kinds and time.
void showBusLine(LogView& view, const BusThread::LogLine& line);

// "12 345": thousands apart, as the line count shows them.
QString groupedNumber(std::size_t n);

}  // namespace mlink::ui
