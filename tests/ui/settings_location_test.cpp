// Which update.ini the dialog reads: the current folder's first, else the one in the user's
// configuration folder, else none (the defaults), and what the About box says of it.
#include "ui/settings_location.h"

#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "ui/about_dialog.h"
#include "ui_test_support.h"

namespace ostrel::uitest {
namespace {

namespace fs = std::filesystem;

// Where a case puts an update.ini, or something in its place.
enum class Placed { kNothing, kFile, kFolder };

// Each row builds its own folders and passes the environment values as arguments, so the result
// depends on neither the real environment nor the user's own configuration folder.
TEST(SettingsLocation, TheCurrentFolderFirstThenTheUsersConfigurationFolder) {
  struct Case {
    const char* name;
    Placed here;          // <scratch>/work/update.ini
    Placed xdg;           // <scratch>/xdg/ostrel-update/update.ini
    Placed home;          // <scratch>/home/.config/ostrel-update/update.ini
    const char* xdg_env;  // "xdg": the scratch's xdg folder; null: unset
    const char* found;    // "here", "xdg", "home"; null: the defaults
  };
  const Case cases[] = {
      {"the current folder's wins", Placed::kFile, Placed::kFile, Placed::kFile, "xdg", "here"},
      {"none here: XDG_CONFIG_HOME's", Placed::kNothing, Placed::kFile, Placed::kFile, "xdg",
       "xdg"},
      {"a folder named update.ini is none", Placed::kFolder, Placed::kFile, Placed::kNothing, "xdg",
       "xdg"},
      {"XDG_CONFIG_HOME unset: ~/.config's", Placed::kNothing, Placed::kFile, Placed::kFile,
       nullptr, "home"},
      {"XDG_CONFIG_HOME empty: ~/.config's", Placed::kNothing, Placed::kFile, Placed::kFile, "",
       "home"},
      {"XDG_CONFIG_HOME relative: ~/.config's", Placed::kNothing, Placed::kFile, Placed::kFile,
       "relative/config", "home"},
      {"XDG_CONFIG_HOME set holds none: ~/.config is not asked", Placed::kNothing, Placed::kNothing,
       Placed::kFile, "xdg", nullptr},
      {"a folder in the configuration folder is none", Placed::kNothing, Placed::kFolder,
       Placed::kNothing, "xdg", nullptr},
      {"nowhere: the defaults", Placed::kNothing, Placed::kNothing, Placed::kNothing, "xdg",
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row keeps an update.ini placed by one row from answering the search
    // of the next.
    support::TempDir scratch;
    const fs::path root = scratch.path();
    const fs::path here = root / "work";
    const fs::path xdg = root / "xdg";
    const fs::path home = root / "home";
    // The keys are the words used in a row's `found`, so the expected path can be looked up once
    // the scratch folder is known.
    const std::map<std::string, fs::path> files{
        {"here", here / "update.ini"},
        {"xdg", xdg / "ostrel-update" / "update.ini"},
        {"home", home / ".config" / "ostrel-update" / "update.ini"}};
    // The parent folder is made even for kNothing, so such a row tests a missing file inside an
    // existing folder. kFolder puts a directory under the file's name, which a bare existence
    // check would accept.
    const auto place = [](Placed what, const fs::path& file) {
      fs::create_directories(file.parent_path());
      if (what == Placed::kFile) std::ofstream(file) << "[UPDATE]\nTYPE=0\n";
      if (what == Placed::kFolder) fs::create_directory(file);
    };
    place(c.here, files.at("here"));
    place(c.xdg, files.at("xdg"));
    place(c.home, files.at("home"));
    // "xdg" stands for a path known only at run time; other texts go through as they are. Null
    // becomes an empty string here, but the call below passes nullptr for it, so unset and empty
    // stay two different cases.
    const std::string xdg_env = c.xdg_env == nullptr              ? std::string()
                                : std::string(c.xdg_env) == "xdg" ? xdg.string()
                                                                  : std::string(c.xdg_env);
    const std::optional<std::string> found = FindDialogSettings(
        here.string(), c.xdg_env == nullptr ? nullptr : xdg_env.c_str(), home.c_str());
    if (c.found == nullptr) {
      EXPECT_EQ(found, std::nullopt);
    } else {
      EXPECT_EQ(found, files.at(c.found).string());
    }
  }
}

// The same call is made before and after the file is written, so only the file can account for the
// change from no result to its path.
TEST(SettingsLocation, WithoutAHomeOnlyTheCurrentFolderCounts) {
  support::TempDir scratch;
  EXPECT_EQ(FindDialogSettings(scratch.path(), nullptr, nullptr), std::nullopt);
  std::ofstream(scratch.File("update.ini")) << "[UPDATE]\n";
  EXPECT_EQ(FindDialogSettings(scratch.path(), nullptr, nullptr), scratch.File("update.ini"));
}

// The About box, opened by F1 as the operator does, names the file or the defaults; a path
// too long for the line is shortened in its middle and whole in the tool tip.
TEST(SettingsLocation, TheAboutBoxNamesTheFileReadOrTheDefaults) {
  // 15 + 120 + 33 characters make a path of 168, the one row that has to be shortened.
  const std::string long_path =
      "/home/operator/" + std::string(120, 'x') + "/.config/ostrel-update/update.ini";
  struct Case {
    std::optional<std::string> file;
    Language language;
    QString line;  // its start, and its end unless empty
    QString end;
  };
  const Case cases[] = {
      {"/home/operator/.config/ostrel-update/update.ini",
       Language::kEnglish,
       QStringLiteral("Settings: /home/operator/.config/ostrel-update/update.ini"),
       {}},
      {std::nullopt,
       Language::kEnglish,
       QStringLiteral("Settings: defaults (no update.ini found)"),
       {}},
      {std::nullopt,
       Language::kJapanese,
       QStringLiteral("設定: 既定値 (update.ini がありません)"),
       {}},
      {"/srv/site/update.ini",
       Language::kJapanese,
       QStringLiteral("設定ファイル: /srv/site/update.ini"),
       {}},
      {long_path, Language::kEnglish, QStringLiteral("Settings: /home/"),
       QStringLiteral("/ostrel-update/update.ini")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.toStdString());
    EngineOptions options;
    // A fixed address keeps the case independent of the network interfaces of the machine that
    // runs it.
    options.read_interface_address = [] { return support::kWorkstationAddress; };
    CUpdateDlg dialog(std::string(kSettingsFileName), std::move(options));
    UpdateSettings settings;
    settings.ip_address = "127.0.0.1";
    dialog.ApplySettings(settings);
    dialog.SetLanguage(c.language);
    dialog.SetSettingsFile(c.file);
    // This case never calls show(), so it initialises the dialog directly before the key press.
    dialog.Initialise();
    QString shown, tip;
    int shown_width = 0, line_width = 0;
    // Has to be queued before the key press: the About box runs its own event loop inside
    // keyClick, and this timer fires there. Without the accept() the box would stay open and
    // keyClick would not return.
    QTimer::singleShot(0, [&] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* about = qobject_cast<CAboutDlg*>(widget); about && about->isVisible()) {
          // If the label is not found, the texts stay empty and the comparisons below fail.
          auto* line = about->findChild<QLabel*>(QStringLiteral("settingsLine"));
          if (line != nullptr) {
            shown = line->text();
            tip = line->toolTip();
            shown_width = line->fontMetrics().horizontalAdvance(shown);
            line_width = line->width();
          }
          about->accept();
        }
      }
    });
    QTest::keyClick(&dialog, Qt::Key_F1);
    // An empty `end` asks for the whole line; otherwise both ends, the ellipsis character U+2026
    // between them and the full path in the tool tip are checked.
    if (c.end.isEmpty()) {
      EXPECT_EQ(shown, c.line);
    } else {
      EXPECT_TRUE(shown.startsWith(c.line)) << shown.toStdString();
      EXPECT_TRUE(shown.endsWith(c.end)) << shown.toStdString();
      EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
      EXPECT_EQ(tip, QStringLiteral("Settings: ") + QString::fromStdString(long_path));
    }
    // Widths are in pixels of the label's own font. Both stay 0 if no box was seen, so it is the
    // text checks that catch that.
    EXPECT_LE(shown_width, line_width);
  }
}

}  // namespace
}  // namespace ostrel::uitest
