/*
 * Builds the tool window for a source controller's settings and keeps it in step with the main
 * window's last view. The constructor lays out the controls row by row, registers the settings'
 * controls in bindings_, generates controls for dialog settings still unbound, and then connects
 * the changes and calls refresh(). A user's change leaves through form1_.change(); values come
 * back through refresh(), which also sets the two code labels, the enabled state and the
 * visibility. Closing the window goes through the session as well, because refresh() makes
 * visibility follow the model.
 */
#include "ui/Unit2.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QSignalBlocker>

#include "control/setting_controls.h"
#include "ui/form_style.h"
#include "ui/widget_binding.h"

namespace mlink::ui {

namespace {

QLabel* heading(const char* text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  return label;
}

// The "0" is a placeholder: refresh() compares against cached strings that start empty, so the
// first code that is not empty replaces it.
QLabel* codeLabel(const char* name, QWidget* parent) {
  auto* label = new QLabel("0", parent);
  label->setObjectName(name);
  label->setFont(codeLabelFont());
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, kCodeLabelColour);
  label->setPalette(palette);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// The read-only field beside an up-down that shows its position.
QLineEdit* positionField(const char* name, QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setReadOnly(true);
  edit->setAlignment(Qt::AlignRight);
  edit->setFocusPolicy(Qt::NoFocus);
  // Wide enough for four digits plus 16 pixels for frame and margins.
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance("0000") + 16);
  return edit;
}

}  // namespace

TForm2::TForm2(TForm1& form1, QWidget* parent) : QWidget(parent, Qt::Tool), form1_(form1) {
  setObjectName("Form2");
  setWindowTitle("Source Controller Configuration");
  setFont(formFont());

  auto* grid = new QGridLayout(this);
  // The window takes the size its layout asks for and cannot be resized by hand, so rows added for
  // further settings make it taller.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  int row = 0;

  ZSourceTxtLabel = codeLabel("ZSourceTxtLabel", this);
  grid->addWidget(heading("Source Labels:", this), row, 0, 1, 2);
  grid->addWidget(ZSourceTxtLabel, row++, 2);
  const char* inputs[] = {"IN1-RCA: ", "IN2-RCA: ", "IN3-RCA: ", "IN4-RCA: ", "IN5-TRS: "};
  const char* inputNames[] = {"IN1-RCA label", "IN2-RCA label", "IN3-RCA label", "IN4-RCA label",
                              "IN5-TRS label"};
  const Setting& label = setting(SettingId::Label);
  // i is at once the input's number and the item within the Label setting, so combo i is bound to
  // item i. The entries go in by the order of valueNames, which makes a combo's index the position
  // within the setting.
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString("ComboBox%1").arg(i + 1));
    for (std::string_view name : label.valueNames) {
      combo->addItem(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    }
    combo->setCurrentIndex(label.initialPositionOf(i));
    labels_[i] = combo;
    grid->addWidget(new QLabel(inputs[i], this), row, 0);
    grid->addWidget(combo, row++, 1, 1, 2);
    bindings_.add(
        {.widget = combo, .name = inputNames[i], .setting = SettingRef{SettingId::Label, i}});
  }

  // edit and upDown are references to the members, filled in here. The lambda also captures the
  // local grid and row by reference, so it can be used only while the constructor runs.
  const auto backlightRow = [&](const char* editName, const char* upDownName, QLineEdit*& edit,
                                UpDown*& upDown, SettingId id, const char* name) {
    const Setting& s = setting(id);
    edit = positionField(editName, this);
    upDown = new UpDown(s.lowestPosition(), s.highestPosition(), s.initialPosition, this);
    upDown->setObjectName(upDownName);
    bindings_.add({.widget = upDown, .name = name, .setting = SettingRef{id}, .field = edit});
    auto* box = new QHBoxLayout;
    box->setSpacing(0);
    box->addWidget(edit);
    box->addWidget(upDown);
    box->addStretch();
    grid->addWidget(new QLabel("Backlight: ", this), row, 0);
    grid->addLayout(box, row++, 1, 1, 2);
  };
  // The object name and the caption do not tell the two "enable IR" boxes apart by setting; the
  // remote one passes a binding name of its own for that.
  const auto checkRow = [&](const char* objectName, const char* caption, SettingId id,
                            const char* name = "") {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(objectName);
    // A check box has two states: position 0 is unchecked, and any other position is checked.
    box->setChecked(setting(id).initialPosition != 0);
    grid->addWidget(box, row++, 1, 1, 2);
    bindings_.add({.widget = box, .name = name, .setting = SettingRef{id}});
    return box;
  };

  ZConfigLabel = codeLabel("ZConfigLabel", this);
  grid->addWidget(heading("Source Controller Settings:", this), row, 0, 1, 2);
  grid->addWidget(ZConfigLabel, row++, 2);
  backlightRow("Edit1", "UpDown1", Edit1, UpDown1, SettingId::Backlight, "Backlight");
  CheckBox1 = checkRow("CheckBox1", "enable IR", SettingId::Ir);
  CheckBox2 = checkRow("CheckBox2", "enable Paging", SettingId::Paging);

  grid->addWidget(heading("Remote Settings:", this), row++, 0, 1, 3);
  backlightRow("Edit2", "UpDown2", Edit2, UpDown2, SettingId::RemoteBacklight, "Remote backlight");
  CheckBox3 = checkRow("CheckBox3", "enable IR", SettingId::RemoteIr, "Remote enable IR");

  // A dialog setting of the table that has no control of the design's gets
  // one built from its row, with its file key as its caption.
  for (const Setting& s : settingsTable()) {
    if (s.deviceType != DeviceType::SourceController || s.changes != Changes::Dialog) continue;
    for (std::size_t item = 0; item < s.items(); ++item) {
      // The controls built above are already in bindings_, so their settings are skipped here.
      // This loop must therefore stay after them, or those settings would get a second control.
      if (bindings_.controlOf({s.id, item})) continue;
      const QString key = QString::fromStdString(s.keyOf(item));
      QWidget* control = controlForSetting(s, item, this);
      grid->addWidget(new QLabel(key + ": ", this), row, 0);
      grid->addWidget(control, row++, 1, 1, 2);
      bindings_.add({.widget = control, .name = key, .setting = SettingRef{s.id, item}});
    }
  }

  grid->setRowMinimumHeight(row++, 6);
  grid->addWidget(new QLabel("All Changes are effective immediately.", this), row++, 0, 1, 3);
  grid->addWidget(new QLabel("Close window when done.", this), row++, 0, 1, 3);

  // The names a screen reader gives the controls: the captions beside them
  // (the settings' controls are named where they are built).
  ZSourceTxtLabel->setAccessibleName("Source labels code");
  ZConfigLabel->setAccessibleName("Settings code");

  // Connected after the controls have their initial positions, so setting those up does not send
  // changes to the main window.
  bindings_.connectChanges(
      this, [this](SettingRef ref, int position) { form1_.change(ref, position); }, [] {});

  // Replaces the table's initial positions with those of the last view, and shows the window at
  // once if the model already has it visible.
  refresh();
}

void TForm2::refresh(bool userControls) {
  const ConfigDialogModel& m = form1_.view().model.config;
  // Greyed and empty: not read from the selected zone (see TForm1::refresh).
  bindings_.show(form1_.view().model, userControls);
  const PendingChanges& pending = form1_.view().model.pending;
  // The text is set only when the code differs from the one last shown, so repeated refreshes
  // leave an unchanged label alone.
  if (const std::string code = sourceLabelCode(pending); code != shownSourceLabelCode_) {
    ZSourceTxtLabel->setText(QString::fromStdString(code));
    shownSourceLabelCode_ = code;
  }
  if (const std::string code = configCode(pending); code != shownConfigCode_) {
    ZConfigLabel->setText(QString::fromStdString(code));
    shownConfigCode_ = code;
  }
  // Its changes go out on the link: none while an update or another long
  // operation holds it.
  const bool locked = form1_.linkLocked();
  // Equal values mean the state is wrong: enabled while locked, or disabled while unlocked.
  // Enabled and locked are both true, for example, when an update has just begun, and
  // setEnabled(false) follows.
  if (isEnabled() == locked) setEnabled(!locked);
  if (isVisible() != m.visible) setVisible(m.visible);
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The dialog opens with the keys in its first field that takes them.
  if (QWidget* current = focusWidget(); current == nullptr || !current->isEnabled()) {
    // Tried in this order when no child has the focus yet or the one that has it is disabled. A
    // disabled widget cannot take the keys, so the first enabled one gets them.
    for (QWidget* w : std::initializer_list<QWidget*>{labels_[0], labels_[1], labels_[2],
                                                      labels_[3], labels_[4], UpDown1, CheckBox1}) {
      if (w->isEnabled()) {
        w->setFocus(Qt::ActiveWindowFocusReason);
        break;
      }
    }
  }
  // A tool window is not made active by showing it; the keys follow only
  // into an active one.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Queued, so it runs from the event loop after the show event has been handled. With this
        // as the context object, the call is dropped if the dialog is destroyed first.
        raise();
        activateWindow();
      },
      Qt::QueuedConnection);
}

void TForm2::closeEvent(QCloseEvent* event) {
  // Closing only hides the dialog; it lives as long as the main window.
  form1_.post([](BusContext& c) { c.session().showConfigDialog(false); });
  // Accepting lets Qt hide the window. The post above is needed too: as long as the model says
  // visible, refresh() shows the window again.
  event->accept();
}

}  // namespace mlink::ui
