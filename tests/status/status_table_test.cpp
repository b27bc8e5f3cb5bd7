// The status texts, captions and the dialog's reaction to each status code.
#include "image/device_models.h"
#include "ui/status/dialog_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {
namespace {

// Written out again by hand so that a slip in the table shows up here.
const std::map<uint32_t, std::string> kEnglishTexts = {
    {1, "[ERROR:001]  Command transmission was failed.  (Securement of communication pathway )"},
    {2,
     "[ERROR:002]  Command transmission was failed.  (Acquisition of communication control "
     "authority)"},
    {4, "[ERROR:003]  Command transmission was failed.  (Control authority open)"},
    {5, "[ERROR:101]  Command transmission was failed.  (Update changeover)"},
    {6,
     "[ERROR:102]  Command transmission was failed.  (File writing)\nPlease power off and power "
     "on.\nand Restart this Update Program."},
    {8, "[ERROR:104]  Command transmission was failed.  (Version acquisition)"},
    {9, "[ERROR:105]  Command transmission was failed.  (Acquisition of device name)"},
    {10,
     "[ERROR:004]  Command transmission was failed.  (Disconnection of communication pathway )"},
    {11, "[ERROR:005]  Communication pathway couldn't be secured."},
    {12, "[ERROR:006]  Control authority couldn't be obtained."},
    {15, "[ERROR:106]  Update changeover was failed."},
    {16,
     "[ERROR:107]  File writing was failed.\nPlease power off and power on.\nand Restart this "
     "Update Program."},
    {18, "[ERROR:108]  Version acquisition was failed."},
    {19, "[ERROR:109]  Obtaining device name was failed."},
    {26, "Update was completed.\nClose this Update Program."},
    {27, "[ERROR:110]  The command is wrong."},
    {28, "[ERROR:008]  An illegal command has been being transmitted."},
    {67, "[ERROR:009]  Q Family is not an update mode."},
    {68, "[ERROR:112] Device was mismatched."},
};

// Compares whole strings, double blanks included, so an edit to a text has to be made in the table
// and in the map above. The Japanese side is checked more loosely: it must exist, not be empty and
// differ from the English, which catches an entry filled with the same text twice.
TEST(StatusTextTest, EveryCodeHasItsExactTextAndADistinctJapaneseTwin) {
  for (const auto& [code, english] : kEnglishTexts) {
    SCOPED_TRACE(code);
    EXPECT_EQ(StatusText(code, Language::kEnglish), std::optional<std::string_view>(english));
    const auto japanese = StatusText(code, Language::kJapanese);
    // Fatal, because the next lines dereference the optional. A failure here ends the test, so
    // later codes are not tried in that run.
    ASSERT_TRUE(japanese.has_value());
    EXPECT_FALSE(japanese->empty());
    EXPECT_NE(*japanese, english);
  }
}

TEST(StatusTextTest, CodesOutsideTheTableHaveNoText) {
  // The range covers the gaps between the known codes as well as the numbers around them. An entry
  // added to the table without one in the map fails here, whereas the test above finds entries
  // that are missing from the table.
  for (uint32_t code = 0; code <= 300; ++code) {
    SCOPED_TRACE(code);
    EXPECT_EQ(StatusText(code, Language::kEnglish).has_value(), kEnglishTexts.contains(code));
    EXPECT_EQ(StatusText(code, Language::kJapanese).has_value(), kEnglishTexts.contains(code));
  }
  // What a connection result shows depends on the device's name, so no fixed text can be looked up
  // for it.
  EXPECT_FALSE(StatusText(kStatusConnectionResult, Language::kEnglish).has_value());
  EXPECT_FALSE(StatusText(0xFFFFFFFFu, Language::kEnglish).has_value());
  // A code must not be narrowed before the lookup.
  EXPECT_FALSE(StatusText(0x10000u + 68, Language::kEnglish).has_value());
  // 0x106 has the low byte 6, so a lookup cut down to eight bits would wrongly find the file
  // writing error.
  EXPECT_FALSE(StatusText(0x100u + 6, Language::kEnglish).has_value());
}

TEST(StatusTextTest, MultiLineTextsHoldTheirLineBreaksInBothLanguages) {
  // The counts are of newline characters, not lines: code 6 has two breaks and so three lines in
  // English, but one break and two lines in Japanese. The two languages are therefore not expected
  // to break at the same places.
  const struct {
    uint32_t code;
    long english_breaks;
    long japanese_breaks;
  } cases[] = {{6, 2, 1}, {16, 2, 1}, {26, 1, 1}, {1, 0, 0}, {68, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // value() throws if the text is missing, which fails the test instead of reading an empty
    // optional.
    const auto english = StatusText(c.code, Language::kEnglish).value();
    const auto japanese = StatusText(c.code, Language::kJapanese).value();
    EXPECT_EQ(std::count(english.begin(), english.end(), '\n'), c.english_breaks);
    EXPECT_EQ(std::count(japanese.begin(), japanese.end(), '\n'), c.japanese_breaks);
  }
}

TEST(StatusTextTest, JapaneseTextsAreUtf8AndKeepTheirBlanks) {
  // 接 is E6 8E A5 in UTF-8; a source or execution charset mix-up changes these bytes.
  EXPECT_EQ(TextIn(kConnectionCompletedText, Language::kJapanese).substr(0, 3), "\xE6\x8E\xA5");
  // The Japanese text of code 10 ends in a blank. Trimming the table's texts would change what is
  // shown and fail here.
  EXPECT_EQ(StatusText(10, Language::kJapanese)->back(), ' ');
  // The mismatch text is reachable by code 68 and as a constant of its own, and the two must stay
  // equal, since a failed device match shows it without code 68 being received.
  EXPECT_EQ(StatusText(68, Language::kJapanese), TextIn(kMismatchText, Language::kJapanese));
  EXPECT_EQ(TextIn(kMismatchText, Language::kJapanese), "[ERROR:112] モデル情報が一致しません。");
}

TEST(DialogTextTest, OwnTextsInBothLanguages) {
  EXPECT_EQ(TextIn(kConnectPressedText, Language::kEnglish), "");
  EXPECT_EQ(TextIn(kConnectPressedText, Language::kJapanese), "");
  // A single blank, not an empty text as for the connect button above, so the two cases must not
  // be merged or trimmed.
  EXPECT_EQ(TextIn(kUpdatePressedText, Language::kEnglish), " ");
  EXPECT_EQ(TextIn(kUpdatePressedText, Language::kJapanese), " ");
  // The English text has two blanks after the bracket and the Japanese one below has a single
  // blank. The comparison is exact, so neither may be evened out.
  EXPECT_EQ(TextIn(kDataFileNotFoundText, Language::kEnglish), "[ERROR:111]  Data file not found.");
  EXPECT_EQ(TextIn(kDataFileNotFoundText, Language::kJapanese),
            "[ERROR:111] ファイルが見つかりません。");
  EXPECT_EQ(TextIn(kConnectionCompletedText, Language::kEnglish), "Connection was completed.");
  EXPECT_EQ(TextIn(kConnectionCompletedText, Language::kJapanese), "接続完了しました。");
}

TEST(DialogTextTest, AFlagOtherThanJapaneseShowsEnglish) {
  // The value 7 is neither language. Choosing a text must test for Japanese and fall back to
  // English, not use the number as an index into the pair.
  EXPECT_EQ(StatusText(11, static_cast<Language>(7)), kEnglishTexts.at(11));
}

TEST(CaptionTest, ThirteenCaptionsInOrderWithTemplateAndDialogTexts) {
  // The order is part of the check, as entries are compared by position. 1007 and 1009 carry the
  // same texts, as do 1008 and 1012, so the control id is what tells them apart. The template text
  // stands apart from both languages: control 1003 has "Select..." there but "selection" in
  // English.
  const struct {
    int id;
    std::string_view template_text, english, japanese;
  } expected[] = {
      {1029, "Firmware :", "firmware :", "ファーム :"},
      {1019, "Download File :", "file name :", "ファイル名 :"},
      {1007, "Product :", "product name :", "プロダクト名 :"},
      {1008, "Version :", "version :", "バージョン :"},
      {1009, "Product :", "product name :", "プロダクト名 :"},
      {1012, "Version :", "version :", "バージョン :"},
      {1003, "Select...", "selection", "選択"},
      {1015, "Connect...", "connection", "接続"},
      {1017, "Update...", "update", "更新"},
      {1000, "BOOT", "boot", "ブート部"},
      {1001, "PROGRAM", "program", "プログラム部"},
      {1044, "Prot Number :", "TCP port :", "TCPポート :"},
      {1045, "IP Address :", "IP address :", "IPアドレス :"},
  };
  // Fatal, so that the loop below cannot index past the end of the expected list when captions
  // were added.
  ASSERT_EQ(kCaptions.size(), std::size(expected));
  for (size_t i = 0; i < kCaptions.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(kCaptions[i].control_id, expected[i].id);
    EXPECT_EQ(kCaptions[i].template_text, expected[i].template_text);
    EXPECT_EQ(CaptionText(kCaptions[i], Language::kEnglish), expected[i].english);
    EXPECT_EQ(CaptionText(kCaptions[i], Language::kJapanese), expected[i].japanese);
  }
}

TEST(DeviceMatchTest, OnlyTheExactNameMatchesUnlessModelsAreIgnored) {
  // The comparison covers case, blanks and length. The entry with the trailing zero byte is 9
  // bytes long against 8 for the real name, and needs the explicit length because a string made
  // from the literal alone would stop at the zero. An absent name fails like a wrong one, unless
  // models are ignored, in which case the name is not looked at.
  const struct {
    bool ignored_model;
    std::optional<std::string> name;
    bool matches;
  } cases[] = {
      {false, "Vexo32-K", true},
      {false, "VEXO32-K", false},
      {false, "Vexo32-K ", false},
      {false, " Vexo32-K", false},
      {false, "Vexo32-", false},
      {false, std::string("Vexo32-K\0", 9), false},
      {false, "", false},
      {false, std::nullopt, false},
      {true, std::nullopt, true},
      {true, "anything", true},
      {true, "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.value_or("<absent>") + " ignored=" + std::to_string(c.ignored_model));
    EXPECT_EQ(DeviceMatches(c.ignored_model, c.name), c.matches);
  }
}

// One row of the reaction table: the inputs that vary and the full reaction expected. The saved
// state of the select button is not among them, because the loop passes false for all rows.
struct ReactionCase {
  std::string label;
  uint32_t code;
  bool ignored_model;
  std::optional<std::string> name;
  std::optional<std::string> version;
  StatusReaction expected;
};

// The part shared by the codes that end an operation: both buttons get a definite state and the
// text is optional. The text is held as a view, so callers pass literals or strings of the static
// map, which outlive the cases.
StatusReaction Restored(std::optional<std::string_view> text) {
  StatusReaction r;
  r.select_enabled = false;  // the saved state the cases pass in
  r.connect_enabled = true;
  r.status_text = text;
  return r;
}

// A match and a mismatch differ in the text and the update button alone. On a mismatch
// update_enabled keeps its default, while product and version are still filled in, so the user can
// see which device answered.
StatusReaction Connected(bool matched, std::string product, std::string version) {
  StatusReaction r =
      Restored(matched ? "Connection was completed." : "[ERROR:112] Device was mismatched.");
  if (matched) {
    r.update_enabled = true;
  }
  r.device_product = std::move(product);
  r.device_version = std::move(version);
  r.zero_value2_last_byte = true;
  return r;
}

// Compares field by field so that a failure names the field that differs. A field added to
// StatusReaction has to be added here too, or the tests will not notice it.
void ExpectReaction(const StatusReaction& actual, const StatusReaction& expected) {
  EXPECT_EQ(actual.select_enabled, expected.select_enabled);
  EXPECT_EQ(actual.connect_enabled, expected.connect_enabled);
  EXPECT_EQ(actual.update_enabled, expected.update_enabled);
  EXPECT_EQ(actual.status_text, expected.status_text);
  EXPECT_EQ(actual.device_product, expected.device_product);
  EXPECT_EQ(actual.device_version, expected.device_version);
  EXPECT_EQ(actual.zero_value2_last_byte, expected.zero_value2_last_byte);
}

TEST(ReactToStatusTest, EachCodeChangesExactlyWhatItShould) {
  // Code 64 yields a default reaction, so even the buttons stay as they are, while unknown codes
  // such as 100 still restore them. Code 25 is the one whose result depends on the name. Code 68
  // has the same text as a failed match but leaves product and version unset, even though a
  // matching name is passed in.
  std::vector<ReactionCase> cases = {
      {"64 changes nothing", 64, 0, "Vexo32-K", "1.00", StatusReaction{}},
      {"0 restores buttons only", 0, 0, "Vexo32-K", "1.00", Restored(std::nullopt)},
      {"3 restores buttons only", 3, 0, std::nullopt, std::nullopt, Restored(std::nullopt)},
      {"100 restores buttons only", 100, 0, "Vexo32-K", "1.00", Restored(std::nullopt)},
      {"25 exact name", 25, 0, "Vexo32-K", "1.00", Connected(true, "Vexo32-K", "1.00")},
      {"25 capitals", 25, 0, "VEXO32-K", "1.00", Connected(false, "VEXO32-K", "1.00")},
      {"25 trailing blank", 25, 0, "Vexo32-K ", "2.5", Connected(false, "Vexo32-K ", "2.5")},
      {"25 absent texts", 25, 0, std::nullopt, std::nullopt, Connected(false, "", "")},
      {"25 absent texts, models ignored", 25, 1, std::nullopt, std::nullopt,
       Connected(true, "", "")},
      {"25 other name, models ignored", 25, 1, "Other", "9", Connected(true, "Other", "9")},
      {"68 mismatch text only", 68, 0, "Vexo32-K", "1.00",
       Restored("[ERROR:112] Device was mismatched.")},
  };
  // Adds the codes of the text table, so a new text is checked for its reaction as well. The loop
  // binds by reference, which keeps the text views pointing into the map and not into a copy that
  // ends with the iteration.
  for (const auto& [code, text] : kEnglishTexts) {
    cases.push_back(
        {"text code " + std::to_string(code), code, 0, "Vexo32-K", "1.00", Restored(text)});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // The false is the saved select state and agrees with what Restored expects; changing one
    // requires changing the other.
    ExpectReaction(
        ReactToStatus(c.code, false, c.ignored_model, c.name, c.version, Language::kEnglish),
        c.expected);
  }
}

TEST(ReactToStatusTest, SelectGetsTheSavedStateBack) {
  // The cases above use a saved state of false, which a fixed false would also satisfy. Passing
  // true shows that the value is really handed through, for an error code and for a connection
  // result.
  EXPECT_EQ(
      ReactToStatus(27, true, 0, std::nullopt, std::nullopt, Language::kEnglish).select_enabled,
      std::optional<bool>(true));
  EXPECT_EQ(
      ReactToStatus(25, true, 0, std::nullopt, std::nullopt, Language::kEnglish).select_enabled,
      std::optional<bool>(true));
  // Code 64 must leave the field unset even with a saved state of true: unset means no change,
  // which is different from false.
  EXPECT_FALSE(ReactToStatus(64, true, 0, std::nullopt, std::nullopt, Language::kEnglish)
                   .select_enabled.has_value());
}

TEST(ReactToStatusTest, JapaneseShowsOnlyTwins) {
  const auto match = ReactToStatus(25, true, 0, "Vexo32-K", "1.00", Language::kJapanese);
  EXPECT_EQ(match.status_text, std::optional<std::string_view>("接続完了しました。"));
  // The name "x" fails the match, so the connection result ends in the text of code 68 in the
  // chosen language.
  const auto mismatch = ReactToStatus(25, true, 0, "x", "1.00", Language::kJapanese);
  EXPECT_EQ(mismatch.status_text, StatusText(68, Language::kJapanese));
  const auto failure = ReactToStatus(16, true, 0, std::nullopt, std::nullopt, Language::kJapanese);
  EXPECT_EQ(failure.status_text, StatusText(16, Language::kJapanese));
}

}  // namespace
}  // namespace ostrel
