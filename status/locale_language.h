// Which language the operator's locale asks for.
#pragma once

#include <string_view>

#include "status/status_texts.h"

namespace ostrel {

// The first of LC_ALL, LC_MESSAGES and LANG that is set and not empty decides, as it does for
// every other program on the desktop; a Japanese locale gets the Japanese texts.
constexpr Language LanguageForLocale(const char* lc_all, const char* lc_messages,
                                     const char* lang) {
  for (const char* value : {lc_all, lc_messages, lang}) {
    if (value != nullptr && *value != '\0') {
      return std::string_view(value).starts_with("ja") ? Language::kJapanese : Language::kEnglish;
    }
  }
  return Language::kEnglish;
}

}  // namespace ostrel
