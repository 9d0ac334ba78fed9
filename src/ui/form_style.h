#pragma once

#include <QColor>
#include <QFont>

namespace mlink::ui {

// The forms' font: Tahoma at 8 points where it is installed, else the
// nearest sans-serif face. The layouts size every control from this font,
// so a wider face grows the window instead of clipping a caption.
QFont formFont();

// The small silver digits that show a pending dialog code.
QFont codeLabelFont();
inline const QColor kCodeLabelColour{192, 192, 192};

}  // namespace mlink::ui
