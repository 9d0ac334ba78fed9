/*
 * Moves values between the model and a form's widgets, working from the one list that add() fills.
 * show() casts each widget to find out how its position is set and finishes with showNumbers();
 * connectChanges() tests for the same classes in the same order to choose the signal that reports
 * a user's change. It wires only the controls registered by then, so it has to run after the last
 * add(). The order of registration is also the order in which tabOrder() and sliders() return
 * their widgets.
 */
#include "ui/control_binding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QProgressBar>
#include <QSignalBlocker>
#include <QSpinBox>

#include "control/reading_display.h"
#include "control/setting_controls.h"
#include "ui/up_down.h"
#include "ui/widget_binding.h"

namespace mlink::ui {

void ControlBindings::add(BoundControl control) {
  // With a name the widget must be set, as it is dereferenced here; number and field may be null.
  if (!control.name.isEmpty()) {
    control.widget->setAccessibleName(control.name);
    if (control.number) control.number->setAccessibleName(control.name + " value");
    if (control.field) control.field->setAccessibleName(control.name);
  }
  controls_.push_back(std::move(control));
}

void ControlBindings::show(const MainWindowModel& m, bool userControls) const {
  for (const BoundControl& c : controls_) {
    if (c.setting) {
      const SettingRef ref = *c.setting;
      const bool notRead = m.notRead.setting(ref.id, ref.item);
      if (userControls) {
        const int position = m.position(ref);
        if (auto* bar = qobject_cast<QAbstractSlider*>(c.widget)) {
          if (bar->value() != position) {
            // Without the block, valueChanged would reach connectChanges()'s handlers and the
            // model's own value would go back to `change` as if the user had moved the bar. It
            // silences `moved` as well, which is why show() refreshes the numbers itself at its
            // end.
            const QSignalBlocker block(bar);
            bar->setValue(position);
          }
        } else if (auto* box = qobject_cast<QCheckBox*>(c.widget)) {
          showChecked(box, position != 0);
        } else if (auto* combo = qobject_cast<QComboBox*>(c.widget)) {
          // A list from the model replaces the box's entries along with the position; on null the
          // entries it was built with stay and only the index moves.
          if (const std::vector<std::string>* entries = controlEntries(m, ref.id)) {
            showEntries(combo, *entries, position);
          } else {
            showIndex(combo, position);
          }
        } else if (auto* spin = qobject_cast<QSpinBox*>(c.widget)) {
          if (spin->value() != position) {
            const QSignalBlocker block(spin);
            spin->setValue(position);
          }
        } else if (auto* upDown = qobject_cast<UpDown*>(c.widget)) {
          upDown->setPosition(position);
        }
        // Written only together with the position, so that the field does not run ahead of an
        // up-down that still holds the user's change.
        if (c.field) {
          showText(c.field, notRead ? "" : settingValueText(setting(ref.id), position));
        }
      }
      showEnabled(c.widget, !notRead);
      if (c.field) showEnabled(c.field, !notRead);
    } else if (c.reading) {
      const ReadingRef ref = *c.reading;
      const bool notRead = m.notRead.reading(ref.id, ref.channel);
      if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) {
        // Before any device was read the field keeps its channel's caption.
        if (notRead || m.answer(ref)) showText(edit, shownReadingText(m, ref));
      } else if (auto* bar = qobject_cast<QProgressBar*>(c.widget)) {
        showProgress(bar, shownReadingValue(m, ref));
      }
      showEnabled(c.widget, !notRead);
    }
  }
  // Has to follow the loop: the numbers are read from the bars, which the loop has just moved.
  showNumbers(m);
}

void ControlBindings::showNumbers(const MainWindowModel& m) const {
  for (const BoundControl& c : controls_) {
    auto* bar = qobject_cast<QAbstractSlider*>(c.widget);
    if (!c.number || !c.setting || !bar) continue;
    // Blank while no device is selected or the device has not given it.
    const SettingRef ref = *c.setting;
    // Uses the bar's own value and not the model's position, so the number also follows a bar the
    // user is dragging.
    const QString text =
        m.devices.selectedRow < 0 || m.notRead.setting(ref.id, ref.item)
            ? QString()
            : QString::fromStdString(settingValueText(setting(ref.id), bar->value()));
    if (c.number->text() != text) c.number->setText(text);
  }
}

void ControlBindings::showChannels(const std::array<bool, kAmpChannels>& absent) const {
  for (const BoundControl& c : controls_) {
    // A channel past the end of `absent` is left as it is, which keeps the index below in range.
    if (!c.channel || *c.channel >= absent.size()) continue;
    const bool hidden = absent[*c.channel];
    std::vector<QWidget*> parts = c.companions;
    parts.push_back(c.widget);
    if (c.number) parts.push_back(c.number);
    if (c.field) parts.push_back(c.field);
    for (QWidget* w : parts) {
      // isHidden() is the widget's own flag; isVisible() would also be false while the window
      // around it is not shown yet.
      if (w->isHidden() != hidden) w->setHidden(hidden);
    }
  }
}

void ControlBindings::connectChanges(QObject* context,
                                     const std::function<void(SettingRef, int)>& change,
                                     const std::function<void()>& moved) const {
  for (const BoundControl& c : controls_) {
    if (!c.setting) continue;
    const SettingRef ref = *c.setting;
    if (auto* bar = qobject_cast<QAbstractSlider*>(c.widget)) {
      // Connected before `change`, and Qt calls slots in the order of their connection, so the
      // number is already right when the change goes out. The lambdas hold copies of ref and the
      // callbacks, because the originals may be gone after this call.
      QObject::connect(bar, &QAbstractSlider::valueChanged, context, [moved] { moved(); });
      QObject::connect(bar, &QAbstractSlider::valueChanged, context,
                       [change, ref](int position) { change(ref, position); });
    } else if (auto* box = qobject_cast<QCheckBox*>(c.widget)) {
      QObject::connect(box, &QCheckBox::toggled, context,
                       [change, ref](bool checked) { change(ref, checked ? 1 : 0); });
    } else if (auto* combo = qobject_cast<QComboBox*>(c.widget)) {
      QObject::connect(combo, &QComboBox::currentIndexChanged, context,
                       [change, ref](int index) { change(ref, index); });
    } else if (auto* spin = qobject_cast<QSpinBox*>(c.widget)) {
      QObject::connect(spin, &QSpinBox::valueChanged, context,
                       [change, ref](int value) { change(ref, value); });
    } else if (auto* upDown = qobject_cast<UpDown*>(c.widget)) {
      QObject::connect(upDown, &UpDown::clicked, context,
                       [change, ref](int position) { change(ref, position); });
    }
  }
}

std::vector<QWidget*> ControlBindings::tabOrder() const {
  std::vector<QWidget*> order;
  for (const BoundControl& c : controls_) {
    if (c.widget->focusPolicy() & Qt::TabFocus) order.push_back(c.widget);
  }
  return order;
}

std::vector<QAbstractSlider*> ControlBindings::sliders() const {
  std::vector<QAbstractSlider*> bars;
  for (const BoundControl& c : controls_) {
    if (auto* bar = qobject_cast<QAbstractSlider*>(c.widget); bar && c.setting) bars.push_back(bar);
  }
  return bars;
}

QWidget* ControlBindings::controlOf(SettingRef ref) const {
  for (const BoundControl& c : controls_) {
    // An empty setting never equals ref, so readings and plain buttons are passed over; the first
    // match wins.
    if (c.setting == ref) return c.widget;
  }
  return nullptr;
}

QWidget* controlForSetting(const Setting& s, std::size_t item, QWidget* parent) {
  QWidget* control = nullptr;
  if (s.isSwitch()) {
    control = new QCheckBox(QString::fromUtf8(s.fileKey.data(), static_cast<int>(s.fileKey.size())),
                            parent);
  } else if (s.map == ControlMap::Entry) {
    auto* combo = new QComboBox(parent);
    // Entries go in from s.min upwards, so an entry's index is its value less s.min: with a
    // minimum of 1, value 3 sits at index 2. connectChanges() reports that index as the position.
    for (int v = s.min; v <= s.max; ++v) {
      const std::optional<std::string_view> name = s.valueName(v);
      combo->addItem(name ? QString::fromUtf8(name->data(), static_cast<int>(name->size()))
                          : QString::number(v));
    }
    control = combo;
  } else {
    auto* spin = new QSpinBox(parent);
    // The range is in positions, not device values, because show() and connectChanges() exchange
    // positions with the box.
    spin->setRange(s.lowestPosition(), s.highestPosition());
    spin->setAlignment(Qt::AlignRight);
    control = spin;
  }
  control->setObjectName(QString::fromStdString(s.cliNameOf(item)));
  return control;
}

}  // namespace mlink::ui
