// What a run says beside the statuses, in English and Japanese, each from its cause.
#include "fleet/run_texts.h"

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "status/image_fit_texts.h"

namespace ostrel {
namespace {

// How the image-fit texts word a file against a device; nullptr where the pattern says all.
using FitWords = std::string (*)(std::string_view, std::string_view, Language);

// One row per cause. With fit set, that function words the warning from its first and second, and
// the sentence becomes %1 of the pattern; without it, first and second fill %1 and %2 directly.
struct WarningWords {
  WarningCause cause;
  LocalText pattern;  // %1 and %2: the warning's first and second, or %1: its fit words
  FitWords fit;
};

constexpr LocalText kAllowedByOperator{"allowed by the operator: %1", "操作者が許可: %1"};
// Passes the fit sentence through unchanged, so these rows need no special case in WarningText.
constexpr LocalText kFitWordsOnly{"%1", "%1"};

// Rows stand in the order of the enum's values, since WarningText uses the cause as an index. A
// row left out at the end would be zero-filled, and its cause would fail the InOrder check below.
constexpr std::array<WarningWords, kWarningCauses> kWarnings{{
    {WarningCause::kNoReadablePacket,
     {"the reply to %1 carried no readable packet; it was taken as accepted",
      "%1 への応答に読み取れるパケットがありません。受け付けられたものとしました"},
     nullptr},
    {WarningCause::kUnknownCommand,
     {"the reply to %1 named command %2; it was taken as accepted",
      "%1 への応答がコマンド %2 を示しました。受け付けられたものとしました"},
     nullptr},
    {WarningCause::kOtherModelAllowed, kAllowedByOperator, &OtherModelText},
    {WarningCause::kNoKnownModel, kFitWordsOnly, &NoKnownModelText},
    {WarningCause::kUnknownDeviceModel, kFitWordsOnly, &UnknownDeviceModelText},
    {WarningCause::kVersionsNotCompared, kFitWordsOnly, &VersionsNotComparedText},
    {WarningCause::kOlderAllowed, kAllowedByOperator, &OlderThanDeviceText},
    {WarningCause::kNotVerified,
     {"after the update it reports version \"%1\", not the file's \"%2\"; it may need a power "
      "cycle",
      "更新後の装置はバージョン「%1」を報告し、ファイルの「%2」ではありません。電源の入れ直しが"
      "必要かもしれません"},
     nullptr},
    {WarningCause::kNotAskedAgain,
     {"it was not identified again: the run was interrupted",
      "実行が中断されたため、もう一度確認していません"},
     nullptr},
    // %2: why the connection failed.
    {WarningCause::kNotIdentifiedAgain,
     {"it could not be identified again after the update (status %1: %2)",
      "更新後にもう一度確認できませんでした (状態 %1: %2)"},
     nullptr},
}};
// The same when the device answered, with a refusal.
constexpr LocalText kNotIdentifiedAgainAnswered{
    "it could not be identified again after the update (status %1)",
    "更新後にもう一度確認できませんでした (状態 %1)"};

struct SkipWords {
  SkipCause cause;
  LocalText pattern;  // %1: the result's skip_subject
};

// The size is written out, so a cause added to the end of the enum still compiles without a row
// here; SkipText then returns an empty string for it.
constexpr std::array<SkipWords, 5> kSkips{{
    {SkipCause::kNone, {"", ""}},
    {SkipCause::kAlreadyCurrent, {"already runs version %1", "すでにバージョン %1 です"}},
    {SkipCause::kInterrupted, {"not started: interrupted", "未開始: 中断されました"}},
    {SkipCause::kMaxFailures,
     {"not started: %1 devices have failed", "未開始: %1 台が失敗しました"}},
    {SkipCause::kCanaryFailed,
     {"not started: %1 of the first group failed", "未開始: 先行更新の %1 が失敗しました"}},
}};
// English counts one device apart.
constexpr LocalText kOneFailure{"not started: 1 device has failed", "未開始: 1 台が失敗しました"};

struct FailureWords {
  ConnectionFailure reason;
  LocalText text;
  LocalText counted{};  // %1: the frames the device took; empty where no count is said
};

constexpr std::array<FailureWords, 9> kFailures{{
    {ConnectionFailure::kNone, {"", ""}},
    {ConnectionFailure::kRefused, {"connection refused", "接続が拒否されました"}},
    {ConnectionFailure::kTimedOut,
     {"no connection within the time-out", "時間内に接続できませんでした"}},
    {ConnectionFailure::kUnreachable, {"address unreachable", "アドレスに到達できません"}},
    {ConnectionFailure::kReset, {"connection reset", "接続がリセットされました"}},
    {ConnectionFailure::kClosed, {"the device closed the connection", "装置が接続を閉じました"}},
    {ConnectionFailure::kNoAnswer,
     {"the device took the connection but did not answer", "装置は接続を受けましたが応答しません"}},
    {ConnectionFailure::kProtocolFault,
     {"protocol fault: the device answered before the request had gone out",
      "プロトコル違反: 要求を送る前に装置が応答しました"}},
    {ConnectionFailure::kStalled,
     {"the device stopped acknowledging the image", "装置がイメージの受信確認を途中でやめました"},
     {"the device stopped acknowledging the image after %1 frames",
      "装置がイメージの受信確認を %1 フレーム後にやめました"}},
}};

// %1, %2, …: what the reason names; %P: the part's word. `bare` is said when the reason
// names nothing (the system gave no words); `words`, where the image-fit texts say it all.
struct FileWords {
  FileCause cause;
  LocalText pattern;
  LocalText bare{};
  std::string (*words)(FirmwarePart, std::optional<FirmwarePart>, Language) = nullptr;
};

constexpr std::array<FileWords, kFileCauses> kFileTexts{{
    {FileCause::kVersionNotText,
     {"the file's version is unknown: its version bytes are not text",
      "ファイルのバージョンが不明です: バージョンの位置が文字ではありません"}},
    {FileCause::kCannotOpen,
     {"the file cannot be opened (%1)", "ファイルを開けません (%1)"},
     {"the file cannot be opened", "ファイルを開けません"}},
    {FileCause::kSizeNotAccepted,
     {"the size is not an accepted image size (%1)",
      "イメージとして使用できるサイズではありません (%1)"}},
    {FileCause::kCannotRead,
     {"the file cannot be read (%1)", "ファイルを読み込めません (%1)"},
     {"the file cannot be read", "ファイルを読み込めません"}},
    {FileCause::kSizeChanged,
     {"the file has changed size since it was chosen",
      "選択した後にファイルのサイズが変わりました"}},
    {FileCause::kChangedWhileRead,
     {"the file changed while it was read; is it still being written?",
      "読み込み中にファイルが変わりました。まだ書き込み中ではありませんか?"}},
    {FileCause::kNotOfPart, {"%1", "%1"}, {}, &NotOfPartText},
    {FileCause::kFolderInLibrary,
     {"a folder; a library is not looked into",
      "フォルダです。ライブラリの中のフォルダは見ません"}},
    {FileCause::kNotRegularFile, {"not a regular file", "通常のファイルではありません"}},
    {FileCause::kNoKnownModel,
     {"its product \"%1\" names no known model", "製品「%1」は既知の機種を示しません"}},
    {FileCause::kVersionWithoutOrder,
     {"its version \"%1\" has no order (a letter and dot-separated numbers, V1.234)",
      "バージョン「%1」には順序がありません (英字 1 文字とドットで区切った数字、V1.234)"}},
    {FileCause::kSameImage, {"the same image as %1", "%1 と同じイメージです"}},
    {FileCause::kCannotList, {"%1: %2", "%1: フォルダを読めません (%2)"}},
    {FileCause::kTooManyEntries,
     {"%1: more than %2 entries; a firmware library holds at most that many files",
      "%1: 項目が %2 を超えています。ファームウェアライブラリのファイルは %2 までです"}},
    {FileCause::kSameVersionDiffers,
     {"%1: %2 and %3 are both %4 %P images of version \"%5\" with different contents; remove "
      "the wrong one",
      "%1: %2 と %3 はどちらも %4 の%Pイメージ、バージョン「%5」ですが内容が異なります。"
      "誤った方を取り除いてください"}},
    {FileCause::kVersionsUnordered,
     {"%1: the versions of %2 (\"%3\") and %4 (\"%5\"), both for %6, cannot be ordered; remove "
      "the wrong one",
      "%1: どちらも %6 用の %2 (「%3」) と %4 (「%5」) はバージョンの順序が決まりません。"
      "誤った方を取り除いてください"}},
}};

// Each table is looked up by its enum's value.
template <typename Table, typename Key>
constexpr bool InOrder(const Table& table, Key Table::value_type::*key) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (static_cast<size_t>(table[i].*key) != i) return false;
  }
  return true;
}
static_assert(InOrder(kWarnings, &WarningWords::cause));
static_assert(InOrder(kSkips, &SkipWords::cause));
static_assert(InOrder(kFailures, &FailureWords::reason));
static_assert(InOrder(kFileTexts, &FileWords::cause));

// One pass over the pattern: a device's name that holds "%2" stays as it came. %1 to %9 are
// `named`, %P the part's word; a number past what is named says nothing.
std::string Fill(std::string_view pattern, std::span<const std::string_view> named,
                 std::string_view part = {}) {
  std::string text;
  text.reserve(pattern.size() + 32);
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
    if (pattern[i] == '%' && next >= '1' && next <= '9') {
      const auto index = static_cast<size_t>(next - '1');
      if (index < named.size()) text.append(named[index]);
      ++i;
    } else if (pattern[i] == '%' && next == 'P') {
      text.append(part);
      ++i;
    } else {
      text.push_back(pattern[i]);
    }
  }
  return text;
}

std::string Fill(std::string_view pattern, std::string_view first, std::string_view second = {}) {
  const std::array<std::string_view, 2> named{first, second};
  return Fill(pattern, named);
}

template <typename Table>
const auto* Row(const Table& table, size_t index) {
  // Null for a value beyond the table, which the callers turn into empty text rather than reading
  // outside the array.
  return index < table.size() ? &table[index] : nullptr;
}

}  // namespace

std::string WarningText(const DeviceWarning& warning, Language language) {
  const auto* row = Row(kWarnings, static_cast<size_t>(warning.cause));
  if (row == nullptr) return {};
  const std::string_view pattern = TextIn(row->pattern, language);
  // An allowed older file reads "allowed by the operator: " followed by the sentence from
  // OlderThanDeviceText, already in the same language.
  if (row->fit != nullptr) return Fill(pattern, row->fit(warning.first, warning.second, language));
  if (warning.cause == WarningCause::kNotIdentifiedAgain) {
    // The table's own pattern would end in an empty reason here, as in "(status 7: )", so the
    // wording without %2 is used.
    if (warning.reason == ConnectionFailure::kNone)
      return Fill(TextIn(kNotIdentifiedAgainAnswered, language), warning.first);
    return Fill(pattern, warning.first, ConnectionFailureText(warning.reason, language));
  }
  return Fill(pattern, warning.first, warning.second);
}

std::string SkipText(SkipCause cause, std::string_view subject, Language language) {
  // FleetRunner passes the number of failures as decimal text, so one failure arrives as "1". That
  // happens when the limit itself is 1.
  if (cause == SkipCause::kMaxFailures && subject == "1")
    return std::string(TextIn(kOneFailure, language));
  const auto* row = Row(kSkips, static_cast<size_t>(cause));
  // Patterns without %1, such as the one for an interruption, ignore the subject; kNone gives an
  // empty string.
  return row == nullptr ? std::string() : Fill(TextIn(row->pattern, language), subject);
}

// Returns a view of the table's constant text, so nothing is allocated and the caller has nothing
// to keep alive.
std::string_view ConnectionFailureText(ConnectionFailure reason, Language language) {
  const auto* row = Row(kFailures, static_cast<size_t>(reason));
  return row == nullptr ? std::string_view() : TextIn(row->text, language);
}

std::string ConnectionFailureText(ConnectionFailure reason, uint64_t frames_acknowledged,
                                  Language language) {
  const auto* row = Row(kFailures, static_cast<size_t>(reason));
  if (row == nullptr) return {};
  const std::string_view counted = TextIn(row->counted, language);
  if (counted.empty()) return std::string(TextIn(row->text, language));
  return Fill(counted, std::to_string(frames_acknowledged));
}

// Stays English whatever language the run uses, and gives the caller a string of its own.
std::string ConnectionFailureWords(ConnectionFailure reason) {
  return std::string(ConnectionFailureText(reason, Language::kEnglish));
}

std::string FileReasonText(const FileReason& reason, Language language) {
  const auto* row = Row(kFileTexts, static_cast<size_t>(reason.cause));
  if (row == nullptr) return {};
  if (row->words != nullptr) return row->words(reason.part, reason.likely_part, language);
  const std::string_view bare = TextIn(row->bare, language);
  if (reason.named.empty() && !bare.empty()) return std::string(bare);
  const std::vector<std::string_view> named(reason.named.begin(), reason.named.end());
  return Fill(TextIn(row->pattern, language), named, PartWord(reason.part, language));
}

std::string FileReasonWords(const std::optional<FileReason>& reason) {
  return reason ? FileReasonText(*reason, Language::kEnglish) : std::string();
}

}  // namespace ostrel
