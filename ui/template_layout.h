// Turns a dialog template into Qt controls placed in dialog units of the template font.
#pragma once

#include <QDialog>
#include <QFont>
#include <QRect>
#include <QSize>
#include <QWidget>
#include <span>

#include "ui/dialog_templates.h"

namespace ostrel {

// The template's 9-point proportional Japanese Gothic, or a sans-serif where it is missing.
QFont TemplateFont();

// x counts quarters of the font's average character width, y eighths of its height.
class DialogUnits {
 public:
  explicit DialogUnits(const QFont& font);
  QRect ToPixels(int x, int y, int width, int height) const;
  QSize ToPixels(TemplateSize size) const;

 private:
  int base_x_;
  int base_y_;
};

// Gives the dialog the template font and its fixed client size, and creates the controls
// in template order, which Qt also takes as the tab order.
void ApplyTemplate(QDialog& dialog, TemplateSize size, std::span<const TemplateControl> controls);

// The control with this template number, or nullptr.
template <typename Widget>
Widget* FindControl(const QWidget& dialog, int id) {
  return dialog.findChild<Widget*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

}  // namespace ostrel
