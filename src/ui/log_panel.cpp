/*
 * Joins a log view with a bar below it for filtering, counting, finding and showing times. The
 * panel keeps no copy of the lines: user actions are passed to the view, and the labels are then
 * rebuilt from what the view reports. The view's own signals lead back to the same refresh
 * methods, with the combo box and check box blocked where setting them would otherwise trigger
 * another round.
 */
#include "ui/log_panel.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace mlink::ui {

namespace {

// The filter box's fixed rows; the devices seen follow them.
constexpr int kFirstDeviceRow = 4;

// The tip doubles as the accessible name, since the button's text may be a bare symbol that a
// screen reader cannot explain.
QToolButton* toolButton(const char* name, const QString& text, const QString& tip,
                        QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setText(text);
  button->setToolTip(tip);
  button->setAccessibleName(tip);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

// Works from the right so that positions still to come stay valid: 1234567 becomes "1234 567",
// then "1 234 567". Numbers of up to three digits are left as they are.
QString groupedNumber(std::size_t n) {
  QString digits = QString::number(static_cast<qulonglong>(n));
  for (qsizetype at = digits.size() - 3; at > 0; at -= 3) digits.insert(at, QLatin1Char(' '));
  return digits;
}

void showBusLine(LogView& view, const BusThread::LogLine& line) {
  // An amending line adds no row of its own; it only changes how the request already logged is
  // marked.
  if (line.amends == BusThread::LogLine::Amends::LastRequest) {
    view.markRequestFailed();
  } else {
    view.appendLine(line.text, line.kinds, line.time);
  }
}

LogPanel::LogPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("LogPanel");
  view_ = new LogView(this);

  filterBox_ = new QComboBox(this);
  filterBox_->setObjectName("LogFilterBox");
  filterBox_->setAccessibleName(tr("Show lines"));
  filterBox_->setToolTip(tr("Which lines the log shows; the others stay in it"));
  // The order is fixed: chooseFilter switches on these row numbers, and kFirstDeviceRow must equal
  // the number of entries here.
  filterBox_->addItems({tr("All lines"), tr("Exchanges"), tr("Reports"), tr("Errors")});
  filterBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

  countLabel_ = new QLabel(this);
  countLabel_->setObjectName("LogCountLabel");

  findEdit_ = new QLineEdit(this);
  findEdit_->setObjectName("LogFindEdit");
  findEdit_->setAccessibleName(tr("Find in log"));
  findEdit_->setPlaceholderText(tr("Find"));
  findEdit_->setClearButtonEnabled(true);
  // Lets eventFilter turn Return in this box into a step through the matches.
  findEdit_->installEventFilter(this);
  previousButton_ = toolButton("LogFindPrevious", QStringLiteral("\u25b2"),
                               tr("Previous match (Shift+F3)"), this);
  nextButton_ = toolButton("LogFindNext", QStringLiteral("\u25bc"), tr("Next match (F3)"), this);
  findStatus_ = new QLabel(this);
  findStatus_->setObjectName("LogFindStatus");
  closeButton_ = toolButton("LogFindClose", QStringLiteral("\u00d7"), tr("Close (Escape)"), this);

  timeBox_ = new QCheckBox(tr("Time"), this);
  timeBox_->setObjectName("LogTimeBox");
  timeBox_->setAccessibleName(tr("Show each line's time"));
  timeBox_->setToolTip(tr("Show each line's time; \"Save log...\" then writes it too"));

  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(4);
  bar->addWidget(filterBox_);
  bar->addWidget(countLabel_);
  bar->addStretch(1);
  bar->addWidget(findEdit_, 2);
  bar->addWidget(previousButton_);
  bar->addWidget(nextButton_);
  bar->addWidget(findStatus_);
  bar->addWidget(closeButton_);
  bar->addWidget(timeBox_);

  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  column->addWidget(view_, 1);
  column->addLayout(bar);

  findAction_ = new QAction(tr("Find..."), this);
  findAction_->setObjectName("FindAction");
  findAction_->setShortcut(QKeySequence::Find);
  // Works wherever the focus is in the window, unlike the three actions below.
  findAction_->setShortcutContext(Qt::WindowShortcut);
  addAction(findAction_);
  // Stepping and closing belong to the log: with the focus elsewhere in
  // the window, F3 and Escape stay free for it.
  nextAction_ = new QAction(tr("Find next"), this);
  nextAction_->setShortcut(QKeySequence(Qt::Key_F3));
  previousAction_ = new QAction(tr("Find previous"), this);
  previousAction_->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3));
  closeAction_ = new QAction(tr("Close find"), this);
  closeAction_->setShortcut(QKeySequence(Qt::Key_Escape));
  for (QAction* action : {nextAction_, previousAction_, closeAction_}) {
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(action);
  }

  connect(findAction_, &QAction::triggered, this, &LogPanel::openFindBar);
  connect(nextAction_, &QAction::triggered, this, [this] { step(true); });
  connect(previousAction_, &QAction::triggered, this, [this] { step(false); });
  connect(closeAction_, &QAction::triggered, this, &LogPanel::closeFindBar);
  connect(nextButton_, &QToolButton::clicked, this, [this] { step(true); });
  connect(previousButton_, &QToolButton::clicked, this, [this] { step(false); });
  connect(closeButton_, &QToolButton::clicked, this, &LogPanel::closeFindBar);
  connect(findEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
    view_->setSearchText(text);
    // Typing moves to a match at once. An emptied box only clears the search, as there is nothing
    // to step to.
    if (!text.isEmpty()) view_->findNext();
    showCounts();
  });
  connect(filterBox_, &QComboBox::currentIndexChanged, this, &LogPanel::chooseFilter);
  connect(timeBox_, &QCheckBox::toggled, view_, &LogView::setTimeShown);
  connect(view_, &LogView::timeShownChanged, this, [this](bool shown) {
    // Without the blocker, setChecked would emit toggled and call setTimeShown again for a change
    // the view has just announced.
    const QSignalBlocker block(timeBox_);
    timeBox_->setChecked(shown);
  });
  connect(view_, &LogView::countsChanged, this, &LogPanel::showCounts);
  connect(view_, &LogView::devicesChanged, this, &LogPanel::showDevices);

  for (QWidget* w : {static_cast<QWidget*>(findEdit_), static_cast<QWidget*>(previousButton_),
                     static_cast<QWidget*>(nextButton_), static_cast<QWidget*>(findStatus_),
                     static_cast<QWidget*>(closeButton_)}) {
    w->hide();
  }
  // While the bar is hidden its Escape shortcut is off, so the key keeps its other uses even with
  // the focus in the log.
  closeAction_->setEnabled(false);
  showCounts();
}

// Also serves when the bar is already open: the focus returns to the box with its text selected,
// ready to be typed over.
void LogPanel::openFindBar() {
  for (QWidget* w : {static_cast<QWidget*>(findEdit_), static_cast<QWidget*>(previousButton_),
                     static_cast<QWidget*>(nextButton_), static_cast<QWidget*>(findStatus_),
                     static_cast<QWidget*>(closeButton_)}) {
    w->show();
  }
  closeAction_->setEnabled(true);
  // The text searched before comes back, marked again.
  view_->setSearchText(findEdit_->text());
  findEdit_->setFocus(Qt::ShortcutFocusReason);
  findEdit_->selectAll();
  showCounts();
}

void LogPanel::closeFindBar() {
  if (!findBarOpen()) return;
  for (QWidget* w : {static_cast<QWidget*>(findEdit_), static_cast<QWidget*>(previousButton_),
                     static_cast<QWidget*>(nextButton_), static_cast<QWidget*>(findStatus_),
                     static_cast<QWidget*>(closeButton_)}) {
    w->hide();
  }
  closeAction_->setEnabled(false);
  // Only the view's search is cleared. The text stays in findEdit_, from where openFindBar hands
  // it back to the view.
  view_->setSearchText({});
  // The focus may be in the box just hidden, so it is given to the log, where F3 still works.
  view_->setFocus(Qt::OtherFocusReason);
}

// With the bar closed, the first F3 or Shift+F3 only opens it and takes up the earlier text;
// stepping begins with the next press.
void LogPanel::step(bool forward) {
  if (!findBarOpen()) {
    openFindBar();
    return;
  }
  if (forward) {
    view_->findNext();
  } else {
    view_->findPrevious();
  }
  showCounts();
}

bool LogPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == findEdit_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Return steps forward and Shift+Return back. Returning true ends the key press here, so the
      // line edit and its parents do not act on it too.
      step(!(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// With a filter on, both numbers are shown, as in "12 of 1 234 lines". The noun follows the total,
// not the shown count, so a single hidden line reads "0 of 1 line".
void LogPanel::showCounts() {
  const QString total = groupedNumber(view_->lineCount());
  const bool one = view_->lineCount() == 1;
  if (view_->filter().kind == LogFilter::Kind::All) {
    countLabel_->setText(one ? tr("1 line") : tr("%1 lines").arg(total));
  } else {
    countLabel_->setText(
        tr("%1 of %2 %3")
            .arg(groupedNumber(view_->shownCount()), total, one ? tr("line") : tr("lines")));
  }
  if (view_->searchText().isEmpty()) {
    findStatus_->clear();
  } else if (view_->matchCount() == 0) {
    // Matches count from 1, and 0 means none is current. Then only the total is given, as in "7
    // found", in place of "3 of 7".
    findStatus_->setText(tr("not found"));
  } else if (const std::size_t number = view_->currentMatchNumber(); number > 0) {
    findStatus_->setText(
        tr("%1 of %2").arg(groupedNumber(number), groupedNumber(view_->matchCount())));
  } else {
    findStatus_->setText(tr("%1 found").arg(groupedNumber(view_->matchCount())));
  }
}

void LogPanel::showDevices() {
  // Removing and adding rows can change the current index, which would run chooseFilter on a
  // half-built list.
  const QSignalBlocker block(filterBox_);
  // The choice is remembered by its text because a device's row number can shift when the list is
  // rebuilt.
  const QString chosen = filterBox_->currentText();
  while (filterBox_->count() > kFirstDeviceRow) filterBox_->removeItem(kFirstDeviceRow);
  for (const std::string& device : view_->devicesSeen()) {
    // The plain device name travels as item data; chooseFilter reads it from there, since the
    // visible label carries extra, translatable words.
    filterBox_->addItem(tr("Device %1").arg(QString::fromStdString(device)),
                        QString::fromStdString(device));
  }
  filterBox_->setCurrentIndex(std::max(0, filterBox_->findText(chosen)));
}

// Row 0 keeps the default filter, as does -1, which a combo box reports when nothing is selected.
// Rows from kFirstDeviceRow on, so 4 for the first device, filter by the name stored with the row.
void LogPanel::chooseFilter(int row) {
  LogFilter filter;
  switch (row) {
    case 1:
      filter.kind = LogFilter::Kind::Exchanges;
      break;
    case 2:
      filter.kind = LogFilter::Kind::Reports;
      break;
    case 3:
      filter.kind = LogFilter::Kind::Errors;
      break;
    default:
      if (row >= kFirstDeviceRow) {
        filter.kind = LogFilter::Kind::Device;
        filter.device = filterBox_->itemData(row).toString().toStdString();
      }
      break;
  }
  view_->setFilter(filter);
  showCounts();
}

}  // namespace mlink::ui
