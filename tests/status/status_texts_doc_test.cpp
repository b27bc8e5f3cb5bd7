// docs/status-texts.md is the status table as people read it; it must never drift from the
// table the program shows. OSTREL_WRITE_DOCS=1 rewrites it from the table instead of checking.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "fleet/run_texts.h"
#include "image/firmware_image.h"
#include "status/image_fit_texts.h"
#include "status/status_texts.h"
#include "ui/status/dialog_rules.h"

namespace ostrel {
namespace {

// Builds the whole of the status document in memory from the program's own text tables and
// compares it byte for byte with the copy in the source tree. Texts pass through one row builder,
// which puts each line of a text in its own code span, so wording, order and blanks all count.
// When the environment asks for a rewrite, the file is written first and then read back through
// the same comparison.
const std::string kDocPath = std::string(OSTREL_SOURCE_DIR) + "/docs/status-texts.md";

// Code spans keep the texts' double blanks; each line of a text gets its own.
std::string Cell(std::string_view text) {
  std::string cell;
  size_t start = 0;
  // For "a\nb" the first pass finds the break at 1, adds `a` and <br>, and moves start to 2; the
  // second finds none, adds `b` and returns. An empty text gives one empty span, and a text ending
  // in a break gives an empty last span, since substr accepts a start equal to the size.
  while (true) {
    const size_t end = text.find('\n', start);
    cell += '`';
    cell += text.substr(start, end == std::string_view::npos ? end : end - start);
    cell += '`';
    if (end == std::string_view::npos) return cell;
    cell += "<br>";
    start = end + 1;
  }
}

// The label goes in as it is, not through Cell, so a caller can put code spans of its own in it.
std::string Row(std::string_view what, const LocalText& text) {
  return "| " + std::string(what) + " | " + Cell(text.english) + " | " + Cell(text.japanese) +
         " |\n";
}

std::string RenderDoc() {
  std::ostringstream doc;
  doc << "# Status texts\n\n"
         "What the status line shows for each status code, in English and in Japanese (the dialog\n"
         "is in Japanese when the locale is). Made from `status/status_texts.h` by\n"
         "`OSTREL_WRITE_DOCS=1 build/tests/status_tests --gtest_filter=StatusTextsDoc.*`; the "
         "same\n"
         "test fails when the two differ. `<br>` marks a line break that belongs to the text.\n\n"
         "| Code | English | Japanese |\n|---|---|---|\n";
  for (const StatusEntry& entry : kStatusTable) {
    // Relies on the table being in ascending order of code: an entry with a lower code placed
    // after this point would be left out here and filtered out of the second loop too.
    if (Code(entry.status) > Code(Status::kConnected)) break;
    doc << Row(std::to_string(Code(entry.status)), entry.text);
  }
  doc << Row("25, accepted device", kConnectionCompletedText)
      << Row("25, other device", kMismatchText);
  for (const StatusEntry& entry : kStatusTable) {
    if (Code(entry.status) > Code(Status::kConnected))
      doc << Row(std::to_string(Code(entry.status)), entry.text);
  }
  doc << "\nEvery other code leaves the status line as it is.\n\n"
         "## Texts the dialog shows on its own\n\n"
         "| Occasion | English | Japanese |\n|---|---|---|\n"
         "| connection pressed | empty | empty |\n"
         "| update pressed | one blank | one blank |\n"
      << Row("update pressed with no file", kDataFileNotFoundText);
  // Texts with the file's and the device's words in them, shown for one example each.
  const auto example = [&doc](std::string_view what, auto text_in) {
    // The parameter is auto because each lambda has its own type; each is run once per language.
    const std::string english = text_in(Language::kEnglish);
    const std::string japanese = text_in(Language::kJapanese);
    doc << Row(what, {english, japanese});
  };
  example("a program file chosen for boot", [](Language language) {
    return NotOfPartText(FirmwarePart::kBoot, FirmwarePart::kProgram, language);
  });
  example("update pressed: an `M-Family` file, a `Vexo32-K` device", [](Language language) {
    return OtherModelText("M-Family", "Vexo32-K", language) +
           std::string(NothingWrittenText(language));
  });
  example("update pressed: the file changed while it was read", [](Language language) {
    // The dereference needs this status to have a text in both languages. The joining line break
    // makes Cell show status and reason as two spans.
    return std::string(*StatusText(Status::kWriteFirmwareNotSent, language)) + "\n" +
           FileReasonText(FileReason(FileCause::kChangedWhileRead), language);
  });
  example("update pressed: the file changed size since it was chosen", [](Language language) {
    return std::string(*StatusText(Status::kWriteFirmwareNotSent, language)) + "\n" +
           FileReasonText(FileReason(FileCause::kSizeChanged), language);
  });
  doc << "\n## Captions\n\n| Control | English | Japanese |\n|---|---|---|\n";
  for (const Caption& caption : kCaptions) {
    doc << Row(std::to_string(caption.control_id), {caption.english, caption.japanese});
  }
  return doc.str();
}

TEST(StatusTextsDoc, MatchesTheStatusTable) {
  const std::string expected = RenderDoc();
  // Unset and empty both mean check only; any other value, even 0, rewrites.
  if (const char* write = std::getenv("OSTREL_WRITE_DOCS"); write && *write) {
    // The unnamed stream closes at the end of this statement, so the text is on file before it is
    // opened for reading below. Binary mode keeps line ends unchanged.
    std::ofstream(kDocPath, std::ios::binary) << expected;
  }
  std::ifstream file(kDocPath, std::ios::binary);
  ASSERT_TRUE(file) << kDocPath << " is missing";
  // The parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  const std::string shown((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(shown, expected)
      << "run OSTREL_WRITE_DOCS=1 build/tests/status_tests --gtest_filter=StatusTextsDoc.*";
}

// What the renderer must not lose: the double blanks, a trailing blank, and each line break.
TEST(StatusTextsDoc, CellsKeepEveryCharacter) {
  EXPECT_EQ(Cell("[ERROR:107]  File writing was failed.\nPlease power off and power on."),
            "`[ERROR:107]  File writing was failed.`<br>`Please power off and power on.`");
  // With no line break, the loop returns on its first pass.
  EXPECT_EQ(Cell("送信を失敗しました。 "), "`送信を失敗しました。 `");
}

}  // namespace
}  // namespace ostrel
