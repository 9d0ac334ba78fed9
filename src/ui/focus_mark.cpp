/*
 * Draws a frame over a control while it has the focus: the mark is the control's child and filters
 * its events, which show, hide or resize it.
 */
#include "ui/focus_mark.h"

#include <QEvent>
#include <QPainter>

namespace mlink::ui {

namespace {

constexpr int kMarkWidth = 2;

}  // namespace

FocusMark::FocusMark(QWidget* control) : QWidget(control), control_(control) {
  setObjectName(control->objectName() + "FocusMark");
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(control->rect());
  // The control may have the focus already, and then no FocusIn would come to show the mark.
  setVisible(control->hasFocus());
  control->installEventFilter(this);
}

bool FocusMark::eventFilter(QObject* watched, QEvent* event) {
  if (watched == control_) {
    switch (event->type()) {
      case QEvent::FocusIn:
        setGeometry(control_->rect());
        show();
        raise();
        break;
      case QEvent::FocusOut:
        hide();
        break;
      case QEvent::Resize:
        setGeometry(control_->rect());
        break;
      default:
        break;
    }
  }
  // Passed on to the base class, so the control still handles the event itself.
  return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QPen pen(palette().color(QPalette::Highlight), kMarkWidth);
  pen.setJoinStyle(Qt::MiterJoin);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  // A pen is centred on its path; moving in by half of 2 pixels keeps the whole stroke inside.
  painter.drawRect(QRectF(rect()).adjusted(kMarkWidth / 2.0, kMarkWidth / 2.0, -kMarkWidth / 2.0,
                                           -kMarkWidth / 2.0));
}

}  // namespace mlink::ui
