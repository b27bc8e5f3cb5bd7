// Why a firmware file does not go to a device, in English and Japanese.
#include "status/image_fit_texts.h"

#include "platform/joined_text.h"

namespace ostrel {

std::string_view PartWord(FirmwarePart part, Language language) {
  switch (part) {
    case FirmwarePart::kBoot:
      return TextIn({"boot", "ブート"}, language);
    case FirmwarePart::kFont:
      return TextIn({"font", "フォント"}, language);
    case FirmwarePart::kProgram:
      break;
  }
  return TextIn({"program", "プログラム"}, language);
}

namespace {

// Japanese text gets corner brackets, English straight double quotes. The text between them is
// passed on as given, with no escaping.
std::string Quoted(std::string_view text, Language language) {
  if (language == Language::kJapanese) return JoinText({"「", text, "」"});
  return JoinText({"\"", text, "\""});
}

}  // namespace

std::string NotOfPartText(FirmwarePart part, std::optional<FirmwarePart> likely_part,
                          Language language) {
  const std::string word(PartWord(part, language));
  if (language == Language::kJapanese) {
    std::string text =
        word + "イメージではありません: " + word + "イメージが製品名を持つ位置に製品名がありません";
    if (likely_part)
      text += "。" + std::string(PartWord(*likely_part, language)) + "ファイルではありませんか?";
    return text;
  }
  std::string text =
      "not a " + word + " image: no product name where a " + word + " image keeps it";
  if (likely_part) text += "; is it a " + std::string(PartWord(*likely_part, language)) + " file?";
  return text;
}

std::string OtherModelText(std::string_view file_product, std::string_view device_name,
                           Language language) {
  if (language == Language::kJapanese) {
    return "ファイルの製品" + Quoted(file_product, language) + "は装置" +
           Quoted(device_name, language) + "とは別の機種用です";
  }
  return "the file's product " + Quoted(file_product, language) +
         " names another model than the device " + Quoted(device_name, language);
}

// Starts with its own separator, to go straight behind a message that has no closing punctuation.
// The view points into a literal, so it stays valid after the temporary pair is gone.
std::string_view NothingWrittenText(Language language) {
  return TextIn({"; nothing is written", "。何も書き込みません"}, language);
}

std::string NoKnownModelText(std::string_view file_product, std::string_view device_name,
                             Language language) {
  if (language == Language::kJapanese) {
    return "ファイルの製品" + Quoted(file_product, language) + "は既知の機種を示しません (装置は" +
           Quoted(device_name, language) + ")";
  }
  return "the file's product " + Quoted(file_product, language) +
         " names no known model; the device is " + Quoted(device_name, language);
}

// The file's product is the first parameter although the sentence names the device first; both are
// views, so swapped arguments would compile and give a wrong message.
std::string UnknownDeviceModelText(std::string_view file_product, std::string_view device_name,
                                   Language language) {
  if (language == Language::kJapanese) {
    return "装置" + Quoted(device_name, language) + "は既知の機種ではありません (ファイルの製品は" +
           Quoted(file_product, language) + ")";
  }
  return "the device " + Quoted(device_name, language) +
         " is no known model; the file's product is " + Quoted(file_product, language);
}

// Compares nothing itself: the caller must already have found the file's version to be the older
// one.
std::string OlderThanDeviceText(std::string_view file_version, std::string_view device_version,
                                Language language) {
  if (language == Language::kJapanese) {
    return "装置より旧版: ファイルのバージョン" + Quoted(file_version, language) + "は装置の" +
           Quoted(device_version, language) + "より古い";
  }
  return "older than the device: the file's version " + Quoted(file_version, language) +
         " is older than the device's " + Quoted(device_version, language);
}

// Worded as a notice that the age check did not take place, not as a refusal, so it says nothing
// about whether writing goes on.
std::string VersionsNotComparedText(std::string_view file_version, std::string_view device_version,
                                    Language language) {
  if (language == Language::kJapanese) {
    return "ファイルのバージョン" + Quoted(file_version, language) + "と装置の" +
           Quoted(device_version, language) + "は比較できないため、旧版かどうかは確かめていません";
  }
  return "the file's version " + Quoted(file_version, language) + " and the device's " +
         Quoted(device_version, language) +
         " cannot be compared; whether the file is older was not checked";
}

// Takes the device before the folder but quotes the folder first. The sentence already ends by
// saying that nothing is written, so adding NothingWrittenText would say it twice.
std::string NoFileForModelText(std::string_view device_name, std::string_view folder,
                               Language language) {
  if (language == Language::kJapanese) {
    return "この機種用のファイルがありません: " + Quoted(folder, language) + "に装置" +
           Quoted(device_name, language) + "の機種のファイルはありません。何も書き込みません";
  }
  return "no file for this model: " + Quoted(folder, language) + " holds none for the device " +
         Quoted(device_name, language) + "; nothing is written";
}

}  // namespace ostrel
