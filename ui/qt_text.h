// Conversions between the program's narrow texts and Qt's strings.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ostrel {

// The operator texts and captions, which are UTF-8.
inline QString Utf8Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Texts from a device or a firmware file: one character per byte, so nothing is dropped
// or merged whatever the bytes are.
inline QString ByteText(std::string_view bytes) {
  return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

}  // namespace ostrel
