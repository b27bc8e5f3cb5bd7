#include "ui/caption_fit.h"

#include <QFont>
#include <QFontMetrics>

namespace ostrel {
namespace {

// Below this a condensed caption no longer reads as the dialog's font.
constexpr int kNarrowestStretch = 85;

// Measured as the label lays its text out, which rounds a condensed font's widths up.
int TextWidth(const QLabel& label, const QFont& font) {
  return QFontMetrics(font)
      .boundingRect(label.contentsRect(), label.alignment(), label.text())
      .width();
}

}  // namespace

void FitCaption(QLabel& label) {
  const int room = label.contentsRect().width();
  QFont font = label.font();
  int stretch = QFont::Unstretched;
  font.setStretch(stretch);
  while (stretch > kNarrowestStretch && TextWidth(label, font) > room) font.setStretch(--stretch);
  label.setFont(font);
}

}  // namespace ostrel
