#pragma once

#include <QToolButton>
#include <QWidget>

namespace mlink::ui {

// An up-down control: two arrow buttons that step a position within a range.
// The program sets the position quietly; a click by the user, or the Up and
// Down keys while it has the focus, move it and emit clicked() with the new
// position.
class UpDown final : public QWidget {
  Q_OBJECT

 public:
  UpDown(int minimum, int maximum, int position, QWidget* parent = nullptr);

  int position() const { return position_; }
  int minimum() const { return minimum_; }
  int maximum() const { return maximum_; }
  void setPosition(int position);
  QToolButton* upButton() const { return up_; }
  QToolButton* downButton() const { return down_; }

 signals:
  void clicked(int position);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void step(int delta);

  int minimum_;
  int maximum_;
  int position_;
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace mlink::ui
