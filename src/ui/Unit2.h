#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <string>

#include "app/app.h"
#include "ui/up_down.h"

namespace mlink::ui {

// Form2, "Source Controller Configuration": the settings of a source
// controller that are not on the main window's panel. It never talks to the
// bus; its handlers forward to the App, which holds every value.
class TForm2 final : public QWidget {
  Q_OBJECT

 public:
  explicit TForm2(App& app, QWidget* parent = nullptr);

  // Copies the App's dialog model into the controls, visibility included.
  void refresh();

  std::array<QComboBox*, 5> labelLists() const { return labels_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void ComboBox1Change(int index);
  void ComboBox2Change(int index);
  void ComboBox3Change(int index);
  void ComboBox4Change(int index);
  void ComboBox5Change(int index);
  void UpDown1Click(int position);
  void UpDown2Click(int position);
  void CheckBox1Click(bool checked);
  void CheckBox2Click(bool checked);
  void CheckBox3Click(bool checked);

 private:
  App& app_;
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
