#pragma once

#include <QAbstractSlider>
#include <QLabel>
#include <QLineEdit>
#include <QString>
#include <QWidget>
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "bus/readings.h"
#include "bus/settings_table.h"
#include "control/main_window_model.h"

namespace mlink::ui {

// One control of a form as its page's builder registers it, in the order
// Tab goes over them: the item of a setting or the channel of a reading it
// shows, or neither (a name, a button).
struct BoundControl {
  QWidget* widget = nullptr;
  // What a screen reader says for it; empty: its own text (a button's, a box's).
  QString name{};
  std::optional<SettingRef> setting{};
  std::optional<ReadingRef> reading{};
  // Beside a bar: the device's value at the bar's position.
  QLabel* number = nullptr;
  // Beside an up-down: the value of its position, in a read-only field.
  QLineEdit* field = nullptr;
  // The amplifier channel it belongs to: hidden where the amplifier has none.
  std::optional<std::size_t> channel{};
  // Its other parts that go with it where its channel is hidden (the
  // channel's name above it).
  std::vector<QWidget*> companions{};
};

// The controls of one form, bound to the model by what they show: one loop
// copies positions, readings, enabled states and numbers into them, one
// connects every setting's control to the form's change, and the Tab order,
// the arrow keys, the names for a screen reader and the focus mark come from
// the same list. A setting's control is a bar or fader (QAbstractSlider), a
// check box, a drop-down list, a number field (QSpinBox) or an up-down.
class ControlBindings {
 public:
  // Registers a control and gives it (and its number or field) its name.
  void add(BoundControl control);

  // Copies the model into the controls with their signals blocked: the
  // positions only with `userControls` (a change of the user's still on its
  // way keeps the control where the user put it); enabled states, readings
  // and numbers always. A control that holds no value of the selected
  // device is greyed: the one way the window says "not read".
  void show(const MainWindowModel& model, bool userControls) const;
  // The numbers beside the bars, from the positions the bars show now.
  void showNumbers(const MainWindowModel& model) const;
  // Hides the controls of the channels an amplifier does not have.
  void showChannels(const std::array<bool, kAmpChannels>& absent) const;
  // A user's change of a setting's control goes to `change` as its item and
  // position; `moved` runs on every move of a bar (its number follows).
  void connectChanges(QObject* context, const std::function<void(SettingRef, int)>& change,
                      const std::function<void()>& moved) const;

  // The controls Tab reaches, in their order.
  std::vector<QWidget*> tabOrder() const;
  // The bars and faders: the arrow keys move them, a mark shows their focus.
  std::vector<QAbstractSlider*> sliders() const;
  const std::vector<BoundControl>& controls() const { return controls_; }
  // The control of a setting's item; none where the form has no control of it.
  QWidget* controlOf(SettingRef ref) const;

 private:
  std::vector<BoundControl> controls_;
};

// A control for a row of the settings table that its page has no control of
// its own for: a check box for a switch, a drop-down list for a list of
// names, a number field for anything else, named after the row
// ("amp-bass-1").
QWidget* controlForSetting(const Setting& s, std::size_t item, QWidget* parent);

}  // namespace mlink::ui
