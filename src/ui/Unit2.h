#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <string>

#include "ui/Unit1.h"
#include "ui/control_binding.h"
#include "ui/up_down.h"

namespace mlink::ui {

// Form2, "Source Controller Configuration": the settings of a source
// controller that are not on the main window's panel. It never talks to the
// bus; its handlers hand the change to the main window's bus thread, which
// holds every value, and it shows the main window's last view.
class TForm2 final : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(TForm1& form1, QWidget* parent = nullptr);

  // Copies the dialog's model of the last view into the controls, visibility
  // included.
  // The controls the user changes only with `userControls` (none while a
  // change the user made has not reached the bus thread yet).
  void refresh(bool userControls = true);

  std::array<QComboBox*, 5> labelLists() const { return labels_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  TForm1& form1_;
  // Its controls in Tab order, with the setting each shows.
  ControlBindings bindings_;
  // What the two code labels show (none yet: empty); only the program sets
  // them.
  std::string shownSourceLabelCode_;
  std::string shownConfigCode_;
  QLabel* ZSourceTxtLabel;
  QLabel* ZConfigLabel;
  std::array<QComboBox*, 5> labels_{};
  QLineEdit* Edit1;
  UpDown* UpDown1;
  QCheckBox* CheckBox1;
  QCheckBox* CheckBox2;
  QLineEdit* Edit2;
  UpDown* UpDown2;
  QCheckBox* CheckBox3;
};

}  // namespace mlink::ui
