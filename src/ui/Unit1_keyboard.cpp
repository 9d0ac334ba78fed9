// The main window on the keyboard: the Tab order over every control, the
// shortcuts of its buttons, the keys that open the context menus, and the
// names a screen reader gives each control.
#include <QAction>
#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>

#include "ui/Unit1.h"
#include "ui/focus_mark.h"

namespace mlink::ui {

namespace {

// A shortcut for a button: it does what a click does, and nothing while
// the button is off (or `allowed` says no).
QAction* shortcutFor(QWidget* window, QAbstractButton* target, const char* name,
                     const QKeySequence& keys, std::function<bool()> allowed = {}) {
  auto* action = new QAction(target->text(), window);
  action->setObjectName(name);
  action->setShortcut(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  window->addAction(action);
  QObject::connect(action, &QAction::triggered, target, [target, allowed = std::move(allowed)] {
    if (target->isEnabled() && (!allowed || allowed())) target->click();
  });
  return action;
}

QString keysText(const QAction* action) {
  return action->shortcut().toString(QKeySequence::NativeText);
}

// Shift+F10 and the Menu key open the widget's context menu at its current
// item, as a right click there does. `at` gives the place in the
// viewport's coordinates, where the menu's handler expects it.
void openMenuByKeys(QAbstractScrollArea* widget, const std::function<QPoint()>& at) {
  for (const QKeySequence& keys :
       {QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)}) {
    auto* shortcut = new QShortcut(keys, widget);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    QObject::connect(shortcut, &QShortcut::activated, widget,
                     [widget, at] { emit widget->customContextMenuRequested(at()); });
  }
}

}  // namespace

bool TForm1::moveBarByKey(QAbstractSlider* bar, int key) {
  // The handle goes where the arrow points, one position a press: one step
  // of the device's value, sent as a drag's move is.
  const bool horizontal = bar->orientation() == Qt::Horizontal;
  int direction = 0;
  if (key == (horizontal ? Qt::Key_Right : Qt::Key_Down)) direction = 1;
  if (key == (horizontal ? Qt::Key_Left : Qt::Key_Up)) direction = -1;
  if (direction == 0) return false;
  bar->triggerAction(direction > 0 ? QAbstractSlider::SliderSingleStepAdd
                                   : QAbstractSlider::SliderSingleStepSub);
  return true;
}

void TForm1::wireKeyboard() {
  DiscoverAction = shortcutFor(this, Button1, "DiscoverAction", QKeySequence(Qt::Key_F5));
  ConnectionAction =
      shortcutFor(this, ConnectButton, "ConnectionAction", QKeySequence(Qt::CTRL | Qt::Key_K));
  SearchAgainAction = shortcutFor(this, SearchAgainButton, "SearchAgainAction",
                                  QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F5));
  // The sniffer is on the "Update" page: where the settings file hides the
  // page, its key does nothing either.
  SnifferAction =
      shortcutFor(this, Button4, "SnifferAction", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S),
                  [this] { return PageControl1->isTabVisible(static_cast<int>(Page::Update)); });
  SaveLogAction->setShortcut(QKeySequence::Save);
  SaveLogAction->setShortcutContext(Qt::WindowShortcut);
  addAction(SaveLogAction);

  // Button1's tool tip says why a discovery cannot run, when it cannot; its
  // key is in its description.
  Button1->setAccessibleDescription("Shortcut: " + keysText(DiscoverAction));
  ConnectButton->setToolTip("Choose the interface or server (" + keysText(ConnectionAction) + ")");
  SearchAgainButton->setToolTip("Search for the interface again (" + keysText(SearchAgainAction) +
                                ")");
  Button4->setToolTip("Sniffer on or off (" + keysText(SnifferAction) + ")");

  openMenuByKeys(ListBox1, [this] {
    const QListWidgetItem* item = ListBox1->currentItem();
    return item ? ListBox1->visualItemRect(item).center() : QPoint(4, 4);
  });
  openMenuByKeys(LogMemo, [] { return QPoint(4, 4); });

  // One pass over the window, top left to bottom right: the list and its
  // button, the pages (the controls of the page in front, as their builders
  // registered them), the log, the status line's buttons.
  std::vector<QWidget*> order{ListBox1, Button1, PageControl1, PageControl1->tabBar()};
  for (QWidget* w : bindings_.tabOrder()) order.push_back(w);
  order.push_back(LogMemo);
  // Below the log, its own bar from left to right: the filter, the find bar
  // while it is open, the time switch.
  for (const char* name : {"LogFilterBox", "LogFindEdit", "LogFindPrevious", "LogFindNext",
                           "LogFindClose", "LogTimeBox"}) {
    if (auto* w = findChild<QWidget*>(name)) order.push_back(w);
  }
  // The status line's buttons from left to right, the installation
  // monitor's among them.
  if (auto* monitor = findChild<QWidget*>("MonitorButton")) order.push_back(monitor);
  for (QWidget* w : {static_cast<QWidget*>(ConnectButton), static_cast<QWidget*>(SearchAgainButton),
                     static_cast<QWidget*>(InstallationButton)}) {
    order.push_back(w);
  }
  for (std::size_t i = 1; i < order.size(); ++i) setTabOrder(order[i - 1], order[i]);
  // The bars and faders move by the arrow keys, and show when they have them.
  for (QAbstractSlider* bar : bindings_.sliders()) {
    bar->installEventFilter(this);
    new FocusMark(bar);
  }

  // What a screen reader says for a control without a caption of its own:
  // the caption beside it (the pages' controls are named where they are
  // built). Buttons and boxes are named by their text.
  const std::vector<std::pair<QWidget*, const char*>> names{
      {ListBox1, "Devices"},
      {PageControl1, "Device pages"},
      {LogMemo, "Log"},
      {LinkStatus, "Link status"},
  };
  for (const auto& [widget, name] : names) widget->setAccessibleName(name);
}

}  // namespace mlink::ui
