// Captions and tooltips that follow the window's language.
#pragma once

#include <utility>
#include <vector>

#include "status/status_texts.h"

class QWidget;

namespace ostrel {

class Captions {
 public:
  // A group's title, a label's or a check box's text.
  void Caption(QWidget* widget, const LocalText& text) { captions_.emplace_back(widget, &text); }
  void Tip(QWidget* widget, const LocalText& text) { tips_.emplace_back(widget, &text); }
  void Apply(Language language) const;

 private:
  std::vector<std::pair<QWidget*, const LocalText*>> captions_;
  std::vector<std::pair<QWidget*, const LocalText*>> tips_;
};

}  // namespace ostrel
