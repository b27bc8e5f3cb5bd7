#include "ui/template_layout.h"

#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "ui/app_icon.h"
#include "ui/qt_text.h"

namespace ostrel {
namespace {

constexpr int kTemplatePointSize = 9;
constexpr int kIconPixels = 32;

QLabel* MakeStatic(const TemplateControl& spec, QWidget& parent) {
  auto* label = new QLabel(&parent);
  // Device and file texts are shown as they came, never interpreted as markup.
  label->setTextFormat(Qt::PlainText);
  // Only the status line wraps, at blanks and between Japanese characters alike; a caption
  // stays on its line (FitCaption) and a value is shown as it came.
  label->setWordWrap(spec.multi_line);
  const Qt::Alignment horizontal =
      spec.align == TextAlign::kCenter ? Qt::AlignHCenter : Qt::AlignLeft;
  label->setAlignment(
      horizontal | (spec.vertically_centred || spec.multi_line ? Qt::AlignVCenter : Qt::AlignTop));
  if (spec.sunken) {
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setLineWidth(1);
  }
  return label;
}

QWidget* MakeControl(const TemplateControl& spec, QWidget& parent) {
  const QString text = Utf8Text(spec.text);
  switch (spec.kind) {
    case ControlKind::kStatic: {
      auto* label = MakeStatic(spec, parent);
      label->setText(text);
      return label;
    }
    case ControlKind::kRadio:
      return new QRadioButton(text, &parent);
    case ControlKind::kPushButton:
    case ControlKind::kDefaultPushButton: {
      auto* button = new QPushButton(text, &parent);
      const bool is_default = spec.kind == ControlKind::kDefaultPushButton;
      button->setAutoDefault(is_default);
      button->setDefault(is_default);
      return button;
    }
    case ControlKind::kReadOnlyEdit: {
      auto* edit = new QLineEdit(text, &parent);
      edit->setReadOnly(true);
      return edit;
    }
    case ControlKind::kProgress: {
      auto* bar = new QProgressBar(&parent);
      bar->setTextVisible(false);
      return bar;
    }
    case ControlKind::kGroupBox:
      return new QGroupBox(text, &parent);
    case ControlKind::kIcon: {
      auto* icon = new QLabel(&parent);
      icon->setPixmap(ApplicationIcon().pixmap(kIconPixels, kIconPixels));
      return icon;
    }
  }
  return nullptr;
}

}  // namespace

QFont TemplateFont() {
  QFont font;
  font.setFamilies({QStringLiteral("IPAPGothic")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(kTemplatePointSize);
  return font;
}

DialogUnits::DialogUnits(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width = metrics.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  base_x_ = (width / 26 + 1) / 2;
  base_y_ = metrics.height();
}

// Corners are converted, not sizes, so that controls that meet in the template meet in pixels
// and never overlap by a rounding.
QRect DialogUnits::ToPixels(int x, int y, int width, int height) const {
  const auto horizontal = [this](int units) { return (units * base_x_ + 2) / 4; };
  const auto vertical = [this](int units) { return (units * base_y_ + 4) / 8; };
  return QRect(QPoint(horizontal(x), vertical(y)),
               QPoint(horizontal(x + width) - 1, vertical(y + height) - 1));
}

QSize DialogUnits::ToPixels(TemplateSize size) const {
  return ToPixels(0, 0, size.width, size.height).size();
}

void ApplyTemplate(QDialog& dialog, TemplateSize size, std::span<const TemplateControl> controls) {
  dialog.setFont(TemplateFont());
  const DialogUnits units(dialog.font());
  dialog.setFixedSize(units.ToPixels(size));
  for (const TemplateControl& spec : controls) {
    QWidget* widget = MakeControl(spec, dialog);
    const QString name = spec.id == kNoControlId ? Utf8Text(spec.name) : QString::number(spec.id);
    widget->setObjectName(name);
    widget->setProperty("controlId", spec.id);
    QRect place = units.ToPixels(spec.x, spec.y, spec.width, spec.height);
    // A template icon takes the icon's own size, whatever the template says.
    if (spec.kind == ControlKind::kIcon) place.setSize({kIconPixels, kIconPixels});
    widget->setGeometry(place);
    // A group box only frames its rows; below them it never takes their clicks.
    if (spec.kind == ControlKind::kGroupBox) widget->lower();
  }
}

}  // namespace ostrel
