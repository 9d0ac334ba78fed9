/*
 * Builds the Source Controller's configuration window and keeps it in step with the last view that
 * the main window holds. Data runs in a loop: a slot hands the user's new position to
 * TForm1::change with a setting and an item number, and refresh later copies the resulting model
 * back into the controls. The form keeps no setting values of its own, only the two code texts it
 * last showed. Whether it is visible is also the model's decision, so closing it posts an event to
 * the session, and refresh shows or hides it.
 */
#include "ui/Unit2.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QShowEvent>
#include <QSignalBlocker>

#include "bus/source_labels.h"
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

// The label starts at "0" and gets its text from refresh. The palette is a copy, so the colour
// takes effect only once it is set back on the label.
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
  // Without focus the field is skipped by Tab and by clicks; the up-down beside it takes the keys.
  // The width leaves room for four digits and the frame.
  edit->setFocusPolicy(Qt::NoFocus);
  edit->setMaximumWidth(edit->fontMetrics().horizontalAdvance("0000") + 16);
  return edit;
}

}  // namespace

// The order matters: each control gets its starting value before its signal is connected, so
// building the form reports no change, and refresh comes last because it touches every control
// made here.
TForm2::TForm2(TForm1& form1, QWidget* parent) : QWidget(parent, Qt::Tool), form1_(form1) {
  setObjectName("Form2");
  setWindowTitle("Source Controller Configuration");
  setFont(formFont());

  auto* grid = new QGridLayout(this);
  // The layout holds the window at its size hint, so the user cannot resize it.
  grid->setSizeConstraint(QLayout::SetFixedSize);
  grid->setContentsMargins(8, 8, 8, 8);
  grid->setHorizontalSpacing(6);
  grid->setVerticalSpacing(4);
  // The next free grid row. The last widget placed in a row advances it: the first heading and its
  // code share row 0, the five inputs take rows 1 to 5, and the settings heading lands on row 6.
  int row = 0;

  ZSourceTxtLabel = codeLabel("ZSourceTxtLabel", this);
  grid->addWidget(heading("Source Labels:", this), row, 0, 1, 2);
  grid->addWidget(ZSourceTxtLabel, row++, 2);
  const char* inputs[] = {"IN1-RCA: ", "IN2-RCA: ", "IN3-RCA: ", "IN4-RCA: ", "IN5-TRS: "};
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    auto* combo = new QComboBox(this);
    combo->setObjectName(QString("ComboBox%1").arg(i + 1));
    for (std::string_view name : kSourceLabelNames) {
      combo->addItem(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    }
    // Each input starts on a different label, the first on index 0 and the fifth on index 4, until
    // refresh puts in the model's values.
    combo->setCurrentIndex(static_cast<int>(i));
    labels_[i] = combo;
    grid->addWidget(new QLabel(inputs[i], this), row, 0);
    grid->addWidget(combo, row++, 1, 1, 2);
  }
  connect(labels_[0], &QComboBox::currentIndexChanged, this, &TForm2::ComboBox1Change);
  connect(labels_[1], &QComboBox::currentIndexChanged, this, &TForm2::ComboBox2Change);
  connect(labels_[2], &QComboBox::currentIndexChanged, this, &TForm2::ComboBox3Change);
  connect(labels_[3], &QComboBox::currentIndexChanged, this, &TForm2::ComboBox4Change);
  connect(labels_[4], &QComboBox::currentIndexChanged, this, &TForm2::ComboBox5Change);

  // Fills the two members passed by reference and uses up one grid row. Both backlights share the
  // same range and starting position.
  const auto backlightRow = [&](const char* editName, const char* upDownName, QLineEdit*& edit,
                                UpDown*& upDown) {
    edit = positionField(editName, this);
    upDown = new UpDown(kBacklightMinimum, kBacklightMaximum, kBacklightInitial, this);
    upDown->setObjectName(upDownName);
    auto* box = new QHBoxLayout;
    box->setSpacing(0);
    box->addWidget(edit);
    box->addWidget(upDown);
    box->addStretch();
    grid->addWidget(new QLabel("Backlight: ", this), row, 0);
    grid->addLayout(box, row++, 1, 1, 2);
  };
  const auto checkRow = [&](const char* name, const char* caption) {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(name);
    // toggled also fires when code changes the box, so this has to stay ahead of the connections
    // further down.
    box->setChecked(true);
    grid->addWidget(box, row++, 1, 1, 2);
    return box;
  };

  ZConfigLabel = codeLabel("ZConfigLabel", this);
  grid->addWidget(heading("Source Controller Settings:", this), row, 0, 1, 2);
  grid->addWidget(ZConfigLabel, row++, 2);
  backlightRow("Edit1", "UpDown1", Edit1, UpDown1);
  CheckBox1 = checkRow("CheckBox1", "enable IR");
  CheckBox2 = checkRow("CheckBox2", "enable Paging");

  grid->addWidget(heading("Remote Settings:", this), row++, 0, 1, 3);
  backlightRow("Edit2", "UpDown2", Edit2, UpDown2);
  CheckBox3 = checkRow("CheckBox3", "enable IR");

  grid->setRowMinimumHeight(row++, 6);
  grid->addWidget(new QLabel("All Changes are effective immediately.", this), row++, 0, 1, 3);
  grid->addWidget(new QLabel("Close window when done.", this), row++, 0, 1, 3);

  // The names a screen reader gives the controls: the captions beside them.
  const char* inputNames[] = {"IN1-RCA label", "IN2-RCA label", "IN3-RCA label", "IN4-RCA label",
                              "IN5-TRS label"};
  for (std::size_t i = 0; i < labels_.size(); ++i) labels_[i]->setAccessibleName(inputNames[i]);
  Edit1->setAccessibleName("Backlight");
  UpDown1->setAccessibleName("Backlight");
  Edit2->setAccessibleName("Remote backlight");
  UpDown2->setAccessibleName("Remote backlight");
  CheckBox3->setAccessibleName("Remote enable IR");
  ZSourceTxtLabel->setAccessibleName("Source labels code");
  ZConfigLabel->setAccessibleName("Settings code");

  connect(UpDown1, &UpDown::clicked, this, &TForm2::UpDown1Click);
  connect(UpDown2, &UpDown::clicked, this, &TForm2::UpDown2Click);
  connect(CheckBox1, &QCheckBox::toggled, this, &TForm2::CheckBox1Click);
  connect(CheckBox2, &QCheckBox::toggled, this, &TForm2::CheckBox2Click);
  connect(CheckBox3, &QCheckBox::toggled, this, &TForm2::CheckBox3Click);

  refresh();
}

// With userControls false, the labels, positions and check marks stay as the user left them. The
// enabled states, the two codes, the lock and the visibility follow the view in either case.
void TForm2::refresh(bool userControls) {
  const ConfigDialogModel& m = form1_.view().model.config;
  // Greyed and empty: not read from the selected zone (see TForm1::refresh).
  const NotRead& n = form1_.view().model.notRead;
  if (userControls) {
    for (std::size_t i = 0; i < labels_.size(); ++i) showIndex(labels_[i], m.labels[i]);
  }
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    showEnabled(labels_[i], !n.setting(SettingId::Label, i));
  }
  showEnabled(UpDown1, !n.setting(SettingId::Backlight));
  showEnabled(Edit1, !n.setting(SettingId::Backlight));
  showEnabled(CheckBox1, !n.setting(SettingId::Ir));
  showEnabled(CheckBox2, !n.setting(SettingId::Paging));
  showEnabled(UpDown2, !n.setting(SettingId::RemoteBacklight));
  showEnabled(Edit2, !n.setting(SettingId::RemoteBacklight));
  showEnabled(CheckBox3, !n.setting(SettingId::RemoteIr));
  const PendingChanges& pending = form1_.view().model.pending;
  // The text last shown is compared first, so a refresh with an unchanged code leaves the label
  // alone.
  if (const std::string code = sourceLabelCode(pending); code != shownSourceLabelCode_) {
    ZSourceTxtLabel->setText(QString::fromStdString(code));
    shownSourceLabelCode_ = code;
  }
  if (const std::string code = configCode(pending); code != shownConfigCode_) {
    ZConfigLabel->setText(QString::fromStdString(code));
    shownConfigCode_ = code;
  }
  if (userControls) {
    UpDown1->setPosition(m.backlight);
    // A backlight that has not been read shows an empty field instead of the model's position,
    // which would look like a value from the device.
    showText(Edit1, n.setting(SettingId::Backlight)
                        ? ""
                        : settingValueText(setting(SettingId::Backlight), m.backlight));
    showChecked(CheckBox1, m.irEnabled);
    showChecked(CheckBox2, m.pagingEnabled);
    UpDown2->setPosition(m.remoteBacklight);
    showText(Edit2, n.setting(SettingId::RemoteBacklight)
                        ? ""
                        : settingValueText(setting(SettingId::RemoteBacklight), m.remoteBacklight));
    showChecked(CheckBox3, m.remoteIrEnabled);
  }
  // Its changes go out on the link: none while an update or another long
  // operation holds it.
  const bool locked = form1_.linkLocked();
  // Disabling the form greys its children without losing their own state: a control disabled above
  // for an unread setting stays grey when the form is enabled again.
  if (isEnabled() == locked) setEnabled(!locked);
  // This comes last because showing the form runs showEvent at once, and that looks for a field
  // among the controls whose enabled states were just set.
  if (isVisible() != m.visible) setVisible(m.visible);
}

void TForm2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The dialog opens with the keys in its first field that takes them.
  if (QWidget* current = focusWidget(); current == nullptr || !current->isEnabled()) {
    // A field that already has the focus and is enabled keeps it. Otherwise the first enabled one
    // here takes it: with all five labels unread but the backlight read, that is UpDown1. If none
    // is enabled, the focus stays as it is.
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
        // Queued, so it runs from the event loop after the show event has been handled; Qt drops
        // the call if the form is destroyed first.
        raise();
        activateWindow();
      },
      Qt::QueuedConnection);
}

// The session has to hear of the close, because a model that still says visible would make refresh
// open the form again. The post does not wait for the bus thread.
void TForm2::closeEvent(QCloseEvent* event) {
  // Closing only hides the dialog; it lives as long as the main window.
  form1_.post([](BusContext& c) { c.session().showConfigDialog(false); });
  event->accept();
}

// The five label slots differ only in the item number, which counts inputs from zero: picking the
// second name for IN3-RCA calls change with item 2 and position 1.
void TForm2::ComboBox1Change(int index) {
  form1_.change(SettingId::Label, 0, index);
}

void TForm2::ComboBox2Change(int index) {
  form1_.change(SettingId::Label, 1, index);
}

void TForm2::ComboBox3Change(int index) {
  form1_.change(SettingId::Label, 2, index);
}

void TForm2::ComboBox4Change(int index) {
  form1_.change(SettingId::Label, 3, index);
}

void TForm2::ComboBox5Change(int index) {
  form1_.change(SettingId::Label, 4, index);
}

// Passes on the position alone; the number in Edit1 is written by refresh, from the model. The
// setting has a single value, hence item 0.
void TForm2::UpDown1Click(int position) {
  form1_.change(SettingId::Backlight, 0, position);
}

void TForm2::UpDown2Click(int position) {
  form1_.change(SettingId::RemoteBacklight, 0, position);
}

// Check boxes travel as positions too, 1 for on and 0 for off, so they take the same path as the
// lists and up-downs.
void TForm2::CheckBox1Click(bool checked) {
  form1_.change(SettingId::Ir, 0, checked ? 1 : 0);
}

void TForm2::CheckBox2Click(bool checked) {
  form1_.change(SettingId::Paging, 0, checked ? 1 : 0);
}

void TForm2::CheckBox3Click(bool checked) {
  form1_.change(SettingId::RemoteIr, 0, checked ? 1 : 0);
}

}  // namespace mlink::ui
