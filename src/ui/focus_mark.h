#pragma once

#include <QWidget>

namespace mlink::ui {

// A frame in the highlight colour around a control while it has the keys:
// the style draws no focus of its own on a scroll bar, so without it a
// technician on the keyboard cannot see which bar the arrow keys move. It
// lies over its control, takes no mouse events and follows its size.
class FocusMark final : public QWidget {
  Q_OBJECT

 public:
  explicit FocusMark(QWidget* control);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QWidget* control_;
};

}  // namespace mlink::ui
