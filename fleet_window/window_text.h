// The window's texts as Qt shows them.
#pragma once

#include <QString>
#include <string_view>

#include "status/status_texts.h"

namespace ostrel {

inline QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline QString Local(const LocalText& text, Language language) {
  return FromUtf8(TextIn(text, language));
}

}  // namespace ostrel
