// The chosen file's path in a one-line field that always shows its end, the file name.
#include "fleet_window/path_field.h"

#include <QDir>
#include <QFileInfo>
#include <QStyle>
#include <QStyleOptionFrame>
#include <algorithm>

namespace ostrel {
namespace {

const QString kEllipsis = QStringLiteral("…");
// QLineEdit keeps this much blank on either side of its text, inside its contents.
constexpr int kLineEditMargin = 2;
// The room the field asks for, in average characters, is the file name's, but no more than
// this: a file name of any length must not push the window off the screen.
constexpr int kMostCharacters = 40;

}  // namespace

QString PathTail(const QString& path, const QFontMetrics& metrics, int width) {
  if (metrics.horizontalAdvance(path) <= width) return path;
  // Cut at a separator, so a folder is shown whole or not at all; the first cut that fits
  // keeps the most.
  for (qsizetype at = path.indexOf(QDir::separator()); at >= 0;
       at = path.indexOf(QDir::separator(), at + 1)) {
    const QString tail = kEllipsis + path.mid(at);
    if (metrics.horizontalAdvance(tail) <= width) return tail;
  }
  return metrics.elidedText(path, Qt::ElideLeft, width);
}

PathField::PathField(QWidget* parent) : QLineEdit(parent) { setReadOnly(true); }

void PathField::SetPath(const QString& path) {
  path_ = QDir::toNativeSeparators(path);
  setToolTip(path_);
  // Room for the whole file name after the ellipsis, so a narrow window keeps it whole.
  const QString name = kEllipsis + QDir::separator() + QFileInfo(path_).fileName();
  const int frame = width() - TextWidth();
  setMinimumWidth(frame + std::min(fontMetrics().horizontalAdvance(name),
                                   kMostCharacters * fontMetrics().averageCharWidth()));
  Show();
}

void PathField::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  Show();
}

void PathField::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  focused_ = true;
  Show();
}

void PathField::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  focused_ = false;
  Show();
}

void PathField::Show() {
  const QString shown = focused_ ? path_ : PathTail(path_, fontMetrics(), TextWidth());
  if (text() != shown) setText(shown);
  // The end stays in view whichever is shown.
  setCursorPosition(static_cast<int>(shown.size()));
}

int PathField::TextWidth() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  const QMargins margins = textMargins();
  return contents.width() - margins.left() - margins.right() - 2 * kLineEditMargin;
}

}  // namespace ostrel
