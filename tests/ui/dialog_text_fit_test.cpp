// Every operator text and caption, in both languages, shown whole in its control: measured
// with the dialog's own font and the control's own wrap rules at the dialog's real size.
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <array>
#include <string>
#include <vector>

#include "ui/status/dialog_rules.h"
#include "ui_test_support.h"

namespace ostrel::uitest {
namespace {

// Measures status texts and captions against the controls that show them, in English and Japanese.
// Case lists built from kStatusTable and kCaptions feed parameterized tests; each brings up a real
// dialog, checks that the control holds the expected text in the expected font, then compares the
// rectangle from TextRect with the area from AreaOf. The text and font checks must come before the
// measuring, since a size taken from another text or a substitute font proves nothing. Separate
// fixture tests cover the status line's frame and wrapping and the placement of the controls.
std::string LanguageName(Language language) {
  return language == Language::kJapanese ? "Japanese" : "English";
}

constexpr std::array kLanguages{Language::kEnglish, Language::kJapanese};

// Where the text of a control may go and how the control lays it out.
struct TextArea {
  QRect contents;
  int flags;
};

// Takes a QLabel or a button: past the label branch the code relies on the cast to QAbstractButton
// succeeding.
TextArea AreaOf(const QWidget& control) {
  if (auto* label = qobject_cast<const QLabel*>(&control)) {
    return {label->contentsRect(),
            static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0)};
  }
  // initFrom copies the live rectangle, state and font metrics, from which the style works out the
  // contents rectangle; a blank option would yield an area unrelated to the widget.
  QStyleOptionButton option;
  option.initFrom(&control);
  option.text = qobject_cast<const QAbstractButton*>(&control)->text();
  // Radio buttons go first because their indicator takes room beside the text. TextShowMnemonic
  // makes an ampersand mark a shortcut instead of counting as a drawn character.
  if (qobject_cast<const QRadioButton*>(&control)) {
    return {control.style()->subElementRect(QStyle::SE_RadioButtonContents, &option, &control),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic};
  }
  return {control.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &control),
          Qt::AlignCenter | Qt::TextShowMnemonic};
}

// The rectangle the text takes when the control draws it into its text area.
QRect TextRect(const QWidget& control, const QString& text) {
  const TextArea area = AreaOf(control);
  // The result may reach beyond area.contents when the text is too large; it is not clipped, which
  // is what lets a contains() check detect an overflow.
  return QFontMetrics(control.font()).boundingRect(area.contents, area.flags, text);
}

// ---- Status line ----

class DialogLayout : public DialogFixture {};

enum class Source { kStatusCode, kConnectPressed, kUpdatePressed, kUpdateWithoutFile };

struct StatusCase {
  std::string name;
  Language language;
  Source source;
  uint32_t code;
  bool ignored_model;
  std::string_view text;
};

// GoogleTest finds this overload by argument type and prints the row's name on failure, not its
// raw bytes.
void PrintTo(const StatusCase& row, std::ostream* out) { *out << row.name; }

std::vector<StatusCase> AllStatusCases() {
  std::vector<StatusCase> cases;
  for (Language language : kLanguages) {
    const std::string tongue = LanguageName(language);
    for (const StatusEntry& entry : kStatusTable) {
      cases.push_back({tongue + "Code" + std::to_string(Code(entry.status)), language,
                       Source::kStatusCode, Code(entry.status), 0, TextIn(entry.text, language)});
    }
    // The next two rows send the same code with an empty device report; ignored_model alone
    // decides whether the completed or the mismatch text is due.
    cases.push_back({tongue + "ConnectionCompleted", language, Source::kStatusCode,
                     kStatusConnectionResult, 1, TextIn(kConnectionCompletedText, language)});
    cases.push_back({tongue + "ConnectionMismatch", language, Source::kStatusCode,
                     kStatusConnectionResult, 0, TextIn(kMismatchText, language)});
    cases.push_back({tongue + "ConnectPressed", language, Source::kConnectPressed, 0, 0,
                     TextIn(kConnectPressedText, language)});
    cases.push_back({tongue + "UpdatePressed", language, Source::kUpdatePressed, 0, 0,
                     TextIn(kUpdatePressedText, language)});
    cases.push_back({tongue + "UpdateWithoutFile", language, Source::kUpdateWithoutFile, 0, 1,
                     TextIn(kDataFileNotFoundText, language)});
  }
  return cases;
}

class StatusTextFits : public DialogFixture, public ::testing::WithParamInterface<StatusCase> {
 protected:
  // Brings the status line to the row's text the way the operator would meet it.
  void ShowTheText(const StatusCase& row) {
    SimOptions options;
    options.faults.push_back({FaultKind::kNoReply, 1, 0, 0});  // a press stays pending
    // The simulator must run before LoopbackSettings, which takes the port from it and otherwise
    // falls back to "9".
    StartSimulator(options);
    UpdateSettings settings = LoopbackSettings();
    settings.ignored_model = row.ignored_model;
    ShowDialog(settings, row.language);
    switch (row.source) {
      case Source::kStatusCode:
        // Report drains the posted events before returning, so the text can be read without
        // waiting.
        Report(row.code);
        break;
      case Source::kConnectPressed:
        Report(26);  // a text for the press to clear
        Click(control::kConnectButton);
        break;
      case Source::kUpdatePressed: {
        const std::string path = dir_.File("program.bin");
        WriteFirmware(dir_, "program.bin", 2 * kMiB, FirmwarePart::kProgram, "r0105", "PROG-IMG");
        Choose(path);
        Click(control::kUpdateButton);
        break;
      }
      case Source::kUpdateWithoutFile:
        Report(kStatusConnectionResult);  // IgnoredModel lets Update on without a file
        Click(control::kUpdateButton);
        break;
    }
  }
};

TEST_P(StatusTextFits, WholeInsideTheStatusLine) {
  const StatusCase& row = GetParam();
  ShowTheText(row);
  auto* line = Control<QLabel>(control::kStatusLine);
  ASSERT_EQ(line->text(), Utf8(row.text)) << "the row measures what the dialog shows";
  // QFontInfo gives the font actually used, whereas QFont would repeat the requested family even
  // after a substitution.
  ASSERT_EQ(QFontInfo(line->font()).family(), QStringLiteral("IPAPGothic"))
      << "measured in the dialog's own font";

  const QRect contents = line->contentsRect();
  const QRect needed = TextRect(*line, line->text());
  EXPECT_TRUE(contents.contains(needed))
      << "text needs " << needed.width() << "x" << needed.height() << " at (" << needed.x() << ","
      << needed.y() << "), the status line holds " << contents.width() << "x" << contents.height();
  // heightForWidth includes the frame and margins, so it is compared with the full height, not
  // with contentsRect.
  EXPECT_LE(line->heightForWidth(line->width()), line->height()) << "by the label's own measure";
}

INSTANTIATE_TEST_SUITE_P(EveryText, StatusTextFits, ::testing::ValuesIn(AllStatusCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(DialogLayout, StatusLineIsCentredSunkenAndHoldsFourLines) {
  ShowDialog(LoopbackSettings());
  auto* line = Control<QLabel>(control::kStatusLine);
  EXPECT_EQ(line->alignment(), Qt::AlignCenter);
  EXPECT_EQ(line->frameShadow(), QFrame::Sunken);
  // A sunken shadow shows only if a frame is drawn, so the width is checked as well.
  EXPECT_GT(line->frameWidth(), 0);
  // Three-line texts take a fourth line wherever a display's font size makes their first line
  // wrap.
  EXPECT_GE(line->contentsRect().height(), 4 * QFontMetrics(line->font()).lineSpacing());
}

// Japanese has no blanks to break at; its runs must still wrap, between characters.
TEST_F(DialogLayout, JapaneseWrapsInsideARunWhenTheLineIsNarrow) {
  ShowDialog(LoopbackSettings(), Language::kJapanese);
  auto* line = Control<QLabel>(control::kStatusLine);
  const QString text = Utf8(*StatusText(2, Language::kJapanese));
  line->setText(text);
  const QFontMetrics metrics(line->font());
  // Half the one-line width forces at least two lines: a 400-pixel text gets a 200-pixel label,
  // less its frame. Without breaks inside the run, the rectangle would stay 400 wide and one line
  // high, failing both checks below.
  line->resize(metrics.horizontalAdvance(text) / 2, line->height());
  const QRect needed = TextRect(*line, text);
  EXPECT_TRUE(line->contentsRect().contains(needed));
  EXPECT_GE(needed.height(), 2 * metrics.lineSpacing());
}

// ---- Captions ----

struct CaptionCase {
  Caption caption;
  Language language;
};

void PrintTo(const CaptionCase& row, std::ostream* out) {
  *out << LanguageName(row.language) << " caption of " << row.caption.control_id;
}

std::vector<CaptionCase> AllCaptionCases() {
  std::vector<CaptionCase> cases;
  for (Language language : kLanguages) {
    for (const Caption& caption : kCaptions) cases.push_back({caption, language});
  }
  return cases;
}

class CaptionFits : public DialogFixture, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(CaptionFits, OnOneLineInsideItsControl) {
  const CaptionCase& row = GetParam();
  ShowDialog(LoopbackSettings(), row.language);
  QWidget* control = Control(row.caption.control_id);
  ASSERT_NE(control, nullptr);
  auto* label = qobject_cast<QLabel*>(control);
  const QString shown = label ? label->text() : qobject_cast<QAbstractButton*>(control)->text();
  ASSERT_EQ(shown, Utf8(CaptionText(row.caption, row.language)));
  ASSERT_EQ(QFontInfo(control->font()).family(), QStringLiteral("IPAPGothic"));

  const TextArea area = AreaOf(*control);
  const QRect needed = TextRect(*control, shown);
  EXPECT_TRUE(area.contents.contains(needed))
      << "caption needs " << needed.width() << "x" << needed.height() << ", its control holds "
      << area.contents.width() << "x" << area.contents.height();
  // The bound is two line spacings because a single line's height need not equal one spacing
  // exactly; with a spacing of 16, any height below 32 passes and a second line does not.
  EXPECT_LT(needed.height(), 2 * QFontMetrics(control->font()).lineSpacing()) << "one line";
  if (label) {
    EXPECT_LE(label->sizeHint().width(), label->width()) << "by the label's own measure";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCaption, CaptionFits, ::testing::ValuesIn(AllCaptionCases()),
                         [](const auto& info) {
                           // Test names must be unique, and a control ID comes up once per
                           // language, so the name needs both parts.
                           return LanguageName(info.param.language) +
                                  std::to_string(info.param.caption.control_id);
                         });

// ---- Places ----

// A taller status line must push what lies below it down, never over it.
TEST_F(DialogLayout, NoTwoControlsOverlapAndEachGroupFramesItsRows) {
  ShowDialog(LoopbackSettings());
  std::vector<QWidget*> controls;
  for (const TemplateControl& spec : kUpdateDialogTemplate) {
    // Group boxes are left out because they enclose other controls and would count as overlapping
    // them.
    if (spec.kind != ControlKind::kGroupBox) controls.push_back(Control(spec.id));
  }
  for (size_t i = 0; i < controls.size(); ++i) {
    // Starting at i + 1 compares each pair once and never a control with itself. Touching edges
    // pass: a control covering rows 0 to 19 does not intersect one that starts at row 20.
    for (size_t j = i + 1; j < controls.size(); ++j) {
      EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
          << controls[i]->objectName().toStdString() << " and "
          << controls[j]->objectName().toStdString();
    }
  }
  // The lookup goes by object name, so the name set in the dialog must stay "connectGroup".
  // geometry() is relative to the parent, so these comparisons hold only while the group box and
  // the controls share one parent.
  const QRect group = dialog_->findChild<QGroupBox*>("connectGroup")->geometry();
  for (int id : {control::kDeviceProductField, control::kConnectButton, control::kStatusLine,
                 control::kProgressBar, control::kUpdateButton}) {
    EXPECT_TRUE(group.contains(Control(id)->geometry())) << id;
  }
  // rect() starts at 0,0 in the dialog's own coordinates, the system in which its direct
  // children's geometry is given.
  EXPECT_TRUE(dialog_->rect().contains(group));
}

}  // namespace
}  // namespace ostrel::uitest
