/*
 * Paints the logo in fixed design units and lets the painter's transform fit it to the widget, so
 * the coordinates in paintEvent() do not depend on the window's size.
 */
#include "ui/logo_widget.h"

#include <QPainter>
#include <QPainterPath>

namespace mlink::ui {

namespace {

// The drawing's own coordinate space: the 121 x 25 of the window's design.
constexpr double kWidth = 121;
constexpr double kHeight = 25;

}  // namespace

LogoWidget::LogoWidget(QWidget* parent) : QWidget(parent) {
  setObjectName("Image1");
  setMinimumSize(static_cast<int>(kWidth), static_cast<int>(kHeight));
}

void LogoWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The smaller ratio keeps the proportions: at 242 x 100 the ratios are 2 and 4, so the scale is
  // 2 and the drawing is centred with 25 pixels above and below. The shift comes before scaling
  // because it is in widget pixels.
  const double scale = std::min(width() / kWidth, height() / kHeight);
  p.translate((width() - kWidth * scale) / 2, (height() - kHeight * scale) / 2);
  p.scale(scale, scale);

  const QColor navy(18, 52, 96);
  const QColor teal(0, 150, 160);

  // A round badge with three sound bars rising from a line: a bus carrying
  // audio.
  p.setPen(Qt::NoPen);
  p.setBrush(navy);
  p.drawRoundedRect(QRectF(0.5, 0.5, 24, 24), 5, 5);
  p.setBrush(teal);
  // Left edge and height; subtracting the height from 19.5 makes the bars stand on the white line.
  const double bars[][2] = {{5.5, 9}, {10.5, 14}, {15.5, 6}};
  for (const auto& bar : bars) p.drawRoundedRect(QRectF(bar[0], 19.5 - bar[1], 3.5, bar[1]), 1, 1);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(3.5, 19.5, 18, 1.6));

  QFont brand("DejaVu Sans");
  brand.setPixelSize(12);
  brand.setBold(true);
  brand.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  p.setFont(brand);
  p.setPen(navy);
  p.drawText(QRectF(29, 0, kWidth - 29, 15), Qt::AlignLeft | Qt::AlignBottom, "Morvaline");

  QFont sub = brand;
  sub.setBold(false);
  sub.setPixelSize(8);
  sub.setLetterSpacing(QFont::AbsoluteSpacing, 1.6);
  p.setFont(sub);
  p.setPen(teal);
  p.drawText(QRectF(29.5, 15, kWidth - 29, 10), Qt::AlignLeft | Qt::AlignTop, "LINK");
}

}  // namespace mlink::ui
