// The run's words beside the statuses: every cause worded in both languages, the English as the
// records have always kept it, and what a device sent taken as it came.
#include "fleet/run_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ostrel {
namespace {

// Checks the wording of warnings, skip causes and connection failures in English and Japanese.
// EveryText collects pairs of texts by walking the causes, and the first test looks at each pair
// for emptiness, language and leftover placeholders. HasNonAscii tells the languages apart by the
// high bit, which Japanese text in UTF-8 sets and plain English does not. The later tests pin the
// exact English sentences and make sure that text sent by a device is not itself expanded.
bool HasNonAscii(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c & 0x80) != 0; });
}

// Each cause's text in English and Japanese, with arguments free of placeholders.
std::vector<std::pair<std::string, std::string>> EveryText() {
  std::vector<std::pair<std::string, std::string>> texts;
  for (int i = 0; i < kWarningCauses; ++i) {
    for (const ConnectionFailure reason : {ConnectionFailure::kNone, ConnectionFailure::kReset}) {
      const DeviceWarning warning{static_cast<WarningCause>(i), "V1", "V2", reason};
      texts.emplace_back(WarningText(warning, Language::kEnglish),
                         WarningText(warning, Language::kJapanese));
    }
  }
  for (const SkipCause cause : {SkipCause::kAlreadyCurrent, SkipCause::kInterrupted,
                                SkipCause::kMaxFailures, SkipCause::kCanaryFailed}) {
    for (const char* subject : {"1", "3"}) {
      texts.emplace_back(SkipText(cause, subject, Language::kEnglish),
                         SkipText(cause, subject, Language::kJapanese));
    }
  }
  for (int i = 1; i <= static_cast<int>(ConnectionFailure::kStalled); ++i) {
    const auto reason = static_cast<ConnectionFailure>(i);
    texts.emplace_back(ConnectionFailureText(reason, Language::kEnglish),
                       ConnectionFailureText(reason, Language::kJapanese));
    texts.emplace_back(ConnectionFailureText(reason, 1500, Language::kEnglish),
                       ConnectionFailureText(reason, 1500, Language::kJapanese));
  }
  for (int i = 0; i < kFileCauses; ++i) {
    for (const std::vector<std::string>& named :
         {std::vector<std::string>{}, {"f", "a.bin", "b.bin", "Vexo32-K", "V1.0", "M"}}) {
      FileReason reason(static_cast<FileCause>(i), named, FirmwarePart::kBoot);
      reason.likely_part = FirmwarePart::kProgram;
      texts.emplace_back(FileReasonText(reason, Language::kEnglish),
                         FileReasonText(reason, Language::kJapanese));
    }
  }
  return texts;
}

TEST(RunTexts, EveryCauseHasATextInBothLanguages) {
  for (const auto& [english, japanese] : EveryText()) {
    SCOPED_TRACE(english);
    EXPECT_FALSE(english.empty());
    EXPECT_FALSE(HasNonAscii(english)) << "the records and the command line keep English";
    EXPECT_TRUE(HasNonAscii(japanese)) << japanese;
    for (const auto& text : {english, japanese}) {
      // A placeholder still present means that an argument was not filled in, or that a
      // translation names one its cause does not supply.
      EXPECT_EQ(text.find("%1"), std::string::npos) << text;
      EXPECT_EQ(text.find("%2"), std::string::npos) << text;
    }
  }
  // No cause gives no words, so callers can use the result without a special case.
  EXPECT_TRUE(SkipText(SkipCause::kNone, "x", Language::kJapanese).empty());
  EXPECT_TRUE(ConnectionFailureText(ConnectionFailure::kNone, Language::kJapanese).empty());
}

// Records written before the causes were typed read the same as those written after.
TEST(RunTexts, EnglishWordsAreTheRecordsOwn) {
  struct Case {
    DeviceWarning warning;
    const char* english;
  };
  // These sentences are compared in full, so a changed word or quote mark fails here. In the last
  // two cases the status is passed as text: "8" with kRefused gives "(status 8: connection
  // refused)", while "18" without a failure ends after the number.
  const Case cases[] = {
      {{WarningCause::kNoReadablePacket, "REQ_WRITE_FIRMWARE", ""},
       "the reply to REQ_WRITE_FIRMWARE carried no readable packet; it was taken as accepted"},
      {{WarningCause::kUnknownCommand, "REQ_GET_VERSION", "99"},
       "the reply to REQ_GET_VERSION named command 99; it was taken as accepted"},
      {{WarningCause::kOtherModelAllowed, "M-Family", "Vexo32-K"},
       "allowed by the operator: the file's product \"M-Family\" names another model than the "
       "device \"Vexo32-K\""},
      {{WarningCause::kNotVerified, "V2.105", "V3.002"},
       "after the update it reports version \"V2.105\", not the file's \"V3.002\"; it may need a "
       "power cycle"},
      {{WarningCause::kNotIdentifiedAgain, "8", "", ConnectionFailure::kRefused},
       "it could not be identified again after the update (status 8: connection refused)"},
      {{WarningCause::kNotIdentifiedAgain, "18", ""},
       "it could not be identified again after the update (status 18)"},
  };
  for (const auto& c : cases) EXPECT_EQ(WarningText(c.warning, Language::kEnglish), c.english);

  // The subject is a count for kMaxFailures, a device for kCanaryFailed and a version for
  // kAlreadyCurrent. A count of "1" selects "device has", "2" selects "devices have".
  EXPECT_EQ(SkipText(SkipCause::kMaxFailures, "1", Language::kEnglish),
            "not started: 1 device has failed");
  EXPECT_EQ(SkipText(SkipCause::kMaxFailures, "2", Language::kEnglish),
            "not started: 2 devices have failed");
  EXPECT_EQ(SkipText(SkipCause::kCanaryFailed, "127.0.0.1:5", Language::kEnglish),
            "not started: 127.0.0.1:5 of the first group failed");
  EXPECT_EQ(SkipText(SkipCause::kInterrupted, "", Language::kEnglish), "not started: interrupted");
  EXPECT_EQ(SkipText(SkipCause::kAlreadyCurrent, "V3.002", Language::kEnglish),
            "already runs version V3.002");
  EXPECT_EQ(ConnectionFailureWords(ConnectionFailure::kStalled),
            "the device stopped acknowledging the image");
}

// What the command line and the records said of a file or library before its causes were typed
// they say byte for byte after; the system's words and the names stay as they came, "%2" too.
TEST(RunTexts, AFilesReasonsInEnglishAreTheCommandLinesOwn) {
  struct Case {
    FileCause cause;
    std::vector<std::string> named;
    const char* english;
  };
  const Case cases[] = {
      {FileCause::kVersionNotText,
       {},
       "the file's version is unknown: its version bytes are not text"},
      {FileCause::kCannotOpen,
       {"No such file or directory"},
       "the file cannot be opened (No such file or directory)"},
      {FileCause::kCannotOpen, {}, "the file cannot be opened"},
      {FileCause::kSizeNotAccepted,
       {"0x100000, 0x200000"},
       "the size is not an accepted image size (0x100000, 0x200000)"},
      {FileCause::kCannotRead,
       {"Input/output error"},
       "the file cannot be read (Input/output error)"},
      {FileCause::kCannotRead, {}, "the file cannot be read"},
      {FileCause::kSizeChanged, {}, "the file has changed size since it was chosen"},
      {FileCause::kChangedWhileRead,
       {},
       "the file changed while it was read; is it still being written?"},
      {FileCause::kFolderInLibrary, {}, "a folder; a library is not looked into"},
      {FileCause::kNotRegularFile, {}, "not a regular file"},
      {FileCause::kNoKnownModel, {"Zeta %2"}, "its product \"Zeta %2\" names no known model"},
      {FileCause::kVersionWithoutOrder,
       {"X1234"},
       "its version \"X1234\" has no order (a letter and dot-separated numbers, V1.234)"},
      {FileCause::kSameImage, {"copy.bin"}, "the same image as copy.bin"},
      {FileCause::kCannotList, {"/lib", "Permission denied"}, "/lib: Permission denied"},
      {FileCause::kTooManyEntries,
       {"/lib", "128"},
       "/lib: more than 128 entries; a firmware library holds at most that many files"},
      {FileCause::kSameVersionDiffers,
       {"/lib", "a.bin", "b.bin", "Vexo32-K", "V1.300"},
       "/lib: a.bin and b.bin are both Vexo32-K program images of version \"V1.300\" with "
       "different contents; remove the wrong one"},
      {FileCause::kVersionsUnordered,
       {"/lib", "a.bin", "V1.300", "b.bin", "R1.400", "Vexo32-K"},
       "/lib: the versions of a.bin (\"V1.300\") and b.bin (\"R1.400\"), both for Vexo32-K, "
       "cannot be ordered; remove the wrong one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(FileReasonWords(FileReason(c.cause, c.named, FirmwarePart::kProgram)), c.english);
  }
  FileReason not_of_part(FileCause::kNotOfPart, {}, FirmwarePart::kBoot);
  not_of_part.likely_part = FirmwarePart::kProgram;
  EXPECT_EQ(FileReasonWords(not_of_part),
            "not a boot image: no product name where a boot image keeps it; is it a program file?");
  EXPECT_EQ(FileReasonWords(std::nullopt), "");
}

// How far an image got is said only of a stalled transfer, in the words of the language; any
// other reason reads as it does without a count.
TEST(RunTexts, AStalledTransferSaysHowManyFramesTheDeviceTook) {
  struct Case {
    ConnectionFailure reason;
    uint64_t frames;
    Language language;
    const char* text;
  };
  const Case cases[] = {
      {ConnectionFailure::kStalled, 1500, Language::kEnglish,
       "the device stopped acknowledging the image after 1500 frames"},
      {ConnectionFailure::kStalled, 1500, Language::kJapanese,
       "装置がイメージの受信確認を 1500 フレーム後にやめました"},
      {ConnectionFailure::kStalled, 0, Language::kEnglish,
       "the device stopped acknowledging the image after 0 frames"},
      {ConnectionFailure::kRefused, 1500, Language::kEnglish, "connection refused"},
      {ConnectionFailure::kRefused, 1500, Language::kJapanese, "接続が拒否されました"},
      {ConnectionFailure::kNone, 1500, Language::kJapanese, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ConnectionFailureText(c.reason, c.frames, c.language), c.text);
  }
}

// A device's name or version may hold what looks like a placeholder; it is shown as sent.
TEST(RunTexts, WhatADeviceSentIsTakenAsItCame) {
  // Filling the placeholders one after the other would break this: once %1 has become "%2%1", a
  // second pass for %2 would turn it into "V3%1".
  const DeviceWarning warning{WarningCause::kNotVerified, "%2%1", "V3"};
  for (const Language language : {Language::kEnglish, Language::kJapanese}) {
    const std::string text = WarningText(warning, language);
    EXPECT_NE(text.find("%2%1"), std::string::npos) << text;
    // The two percent signs are those of the device's own text. More would mean an unfilled
    // placeholder or the text shown twice.
    EXPECT_EQ(std::count(text.begin(), text.end(), '%'), 2) << text;
  }
}

}  // namespace
}  // namespace ostrel
