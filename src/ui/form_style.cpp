/*
 * Builds the forms' font from a fallback list of families and derives the smaller code label font
 * from it.
 */
#include "ui/form_style.h"

#include <QStringList>

namespace mlink::ui {

QFont formFont() {
  QFont font;
  font.setFamilies(QStringList{"Tahoma", "DejaVu Sans", "Liberation Sans", "Sans Serif"});
  font.setPointSize(8);
  return font;
}

QFont codeLabelFont() {
  QFont font = formFont();
  font.setPointSize(7);
  return font;
}

}  // namespace mlink::ui
