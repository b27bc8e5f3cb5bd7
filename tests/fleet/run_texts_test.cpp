// The run's words beside the statuses: every cause worded in both languages, the English as the
// records have always kept it, and what a device sent taken as it came.
#include "fleet/run_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace ostrel {
namespace {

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
  for (int i = 0; i < kFileWarnings; ++i) {
    const auto warning = static_cast<FileWarning>(i);
    texts.emplace_back(FileWarningText(warning, Language::kEnglish),
                       FileWarningText(warning, Language::kJapanese));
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
      EXPECT_EQ(text.find("%1"), std::string::npos) << text;
      EXPECT_EQ(text.find("%2"), std::string::npos) << text;
    }
  }
  EXPECT_TRUE(SkipText(SkipCause::kNone, "x", Language::kJapanese).empty());
  EXPECT_TRUE(ConnectionFailureText(ConnectionFailure::kNone, Language::kJapanese).empty());
}

// Records written before the causes were typed read the same as those written after.
TEST(RunTexts, EnglishWordsAreTheRecordsOwn) {
  struct Case {
    DeviceWarning warning;
    const char* english;
  };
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
  EXPECT_EQ(FileWarningText(FileWarning::kVersionNotText, Language::kEnglish),
            "the file's version is unknown: its version bytes are not text");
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
  const DeviceWarning warning{WarningCause::kNotVerified, "%2%1", "V3"};
  for (const Language language : {Language::kEnglish, Language::kJapanese}) {
    const std::string text = WarningText(warning, language);
    EXPECT_NE(text.find("%2%1"), std::string::npos) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '%'), 2) << text;
  }
}

}  // namespace
}  // namespace ostrel
