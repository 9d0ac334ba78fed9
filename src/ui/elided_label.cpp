/*
 * Breaks a plain text into at most two lines at paint time and ends what does not fit with an
 * ellipsis. shownLines() alone decides the breaks; paintEvent() draws its result and isCut()
 * compares it with the full text, so both follow the current width with no stored layout.
 */
#include "ui/elided_label.h"

#include <QPainter>
#include <QStyle>

namespace mlink::ui {

namespace {

constexpr int kLines = 2;

}  // namespace

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  // Ignored lets a layout make the label narrower than its text; the fixed height is that of two
  // lines even for a short text.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void ElidedLabel::setFullText(const QString& text) {
  if (text == this->text()) return;
  setText(text);
  setToolTip(text);
}

QSize ElidedLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {0, fontMetrics().lineSpacing() * kLines + m.top() + m.bottom()};
}

QSize ElidedLabel::sizeHint() const {
  return minimumSizeHint();
}

QStringList ElidedLabel::shownLines() const {
  const QFontMetrics metrics = fontMetrics();
  const int room = contentsRect().width();
  QStringList lines;
  QString rest = text();
  for (int n = 1; n <= kLines && !rest.isEmpty(); ++n) {
    if (metrics.horizontalAdvance(rest) <= room || n == kLines) {
      lines << metrics.elidedText(rest, Qt::ElideRight, room);
      break;
    }
    // The longest run of whole words that fits; a single word longer than
    // the line is cut where the room ends.
    qsizetype cut = -1;
    for (qsizetype space = rest.indexOf(' '); space >= 0; space = rest.indexOf(' ', space + 1)) {
      if (metrics.horizontalAdvance(rest.left(space)) > room) break;
      cut = space;
    }
    if (cut < 0) {
      lines << metrics.elidedText(rest, Qt::ElideRight, room);
      break;
    }
    lines << rest.left(cut);
    rest = rest.mid(cut + 1);
  }
  return lines;
}

// A break drops one space, which the join puts back, so an elided line makes the comparison fail.
bool ElidedLabel::isCut() const {
  const QStringList lines = shownLines();
  return lines.join(' ') != text();
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QRect room = contentsRect();
  style()->drawItemText(&painter, room, static_cast<int>(alignment()), palette(), isEnabled(),
                        shownLines().join('\n'), foregroundRole());
}

}  // namespace mlink::ui
