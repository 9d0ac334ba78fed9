/*
 * Steps a number within a fixed range by two stacked arrow buttons or the arrow keys. Both inputs
 * end in step(), which clamps and emits clicked(), while setPosition() clamps without a signal.
 */
#include "ui/up_down.h"

#include <QKeyEvent>
#include <QStyleOptionFocusRect>
#include <QStylePainter>
#include <QVBoxLayout>
#include <algorithm>

namespace mlink::ui {

// The minimum must not exceed the maximum, as std::clamp requires.
UpDown::UpDown(int minimum, int maximum, int position, QWidget* parent)
    : QWidget(parent),
      minimum_(minimum),
      maximum_(maximum),
      position_(std::clamp(position, minimum, maximum)),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QToolButton* b : {up_, down_}) {
    // Holding a button down repeats its clicked signal, so the position keeps stepping.
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    layout->addWidget(b);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  up_->setObjectName("up");
  down_->setObjectName("down");
  // Tab reaches the control itself; its buttons are for the mouse.
  setFocusPolicy(Qt::StrongFocus);
  connect(up_, &QToolButton::clicked, this, [this] { step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
}

void UpDown::setPosition(int position) {
  position_ = std::clamp(position, minimum_, maximum_);
}

void UpDown::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Right:
      step(1);
      return;
    case Qt::Key_Down:
    case Qt::Key_Left:
      step(-1);
      return;
    default:
      // Other keys go to the base class, which ignores them so that the parent can handle them.
      QWidget::keyPressEvent(event);
  }
}

void UpDown::paintEvent(QPaintEvent*) {
  // The control draws nothing but the focus frame; the buttons paint themselves.
  if (!hasFocus()) return;
  QStylePainter painter(this);
  QStyleOptionFocusRect option;
  option.initFrom(this);
  painter.drawPrimitive(QStyle::PE_FrameFocusRect, option);
}

// The signal comes even when the clamp holds the position: at a maximum of 10, step(1) emits
// clicked(10) again.
void UpDown::step(int delta) {
  position_ = std::clamp(position_ + delta, minimum_, maximum_);
  emit clicked(position_);
}

}  // namespace mlink::ui
