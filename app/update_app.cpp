// The program's entry: one copy, the settings into the dialog, the dialog's life.
#include "app/update_app.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <string>

#include "app/front_request.h"
#include "controller/update_engine.h"
#include "platform/process_priority.h"
#include "platform/program_arguments.h"
#include "platform/single_instance.h"
#include "platform/termination_watch.h"
#include "platform/update_settings.h"
#include "status/locale_language.h"
#include "ui/settings_location.h"
#include "ui/update_dialog.h"

namespace ostrel {
namespace {

// A directory that has gone away leaves the file to be looked up where we stand, which finds
// nothing and so gives the defaults.
std::string CurrentDirectory() {
  std::error_code error;
  std::filesystem::path directory = std::filesystem::current_path(error);
  return error ? std::string(".") : directory.string();
}

// done() rather than reject(): the operator's Cancel is refused while the device works, but a
// termination request from the system must still end the program through the orderly path. A
// file dialog or About box open on top would hold its own loop, and with it the program, open.
void CloseForTermination(CUpdateDlg& dialog) {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* other = qobject_cast<QDialog*>(window);
    if (other != nullptr && other != &dialog && other->isVisible()) {
      other->reject();
    }
  }
  dialog.done(QDialog::Rejected);
}

Language LanguageOfUser() {
  return LanguageForLocale(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace

int CUpdateApp::Run(int argc, char** argv) {
  const std::string name = ExecutableName(argc > 0 ? argv[0] : nullptr);
  ProvideRuntimeDirectory(name);
  LockRefusal refusal = LockRefusal::kUnusable;
  const std::optional<SingleInstanceLock> lock = SingleInstanceLock::Acquire(name, &refusal);
  if (!lock && refusal == LockRefusal::kHeldByAnotherCopy) {
    // No window here, so no display is needed to hand the request over.
    QCoreApplication core(argc, argv);
    AskRunningCopyToFront(FrontRequestSocketPath(name));
    return EXIT_SUCCESS;
  }
  // A lock that cannot be had for any other reason (a runtime directory that is not ours)
  // must not keep the operator from working: the program then runs without the single-copy
  // guarantee.

  QApplication application(argc, argv);
  std::string settings_path;
  std::optional<std::string> settings_file;
  try {
    const std::string here = CurrentDirectory();
    settings_file = FindDialogSettings(here, std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    // With no file anywhere the current folder's is still the one read when connection or
    // update is pressed, so that one made while the program runs counts, as before.
    settings_path = settings_file.value_or(SettingsPathIn(here));
  } catch (const std::bad_alloc&) {
    QMessageBox::critical(nullptr, QString(), QStringLiteral("[Error] Memory full."));
    return EXIT_FAILURE;
  }

  CUpdateDlg dialog(settings_path);
  // Before the front-request socket appears: whoever can see the program running may already
  // ask it to end.
  const TerminationWatch termination([&dialog] {
    QMetaObject::invokeMethod(&dialog, [&dialog] { CloseForTermination(dialog); });
  });
  std::optional<FrontRequestServer> front_requests;
  if (lock) {
    front_requests.emplace(FrontRequestSocketPath(name), [&dialog] {
      dialog.showNormal();
      dialog.raise();
      dialog.activateWindow();
    });
  }
  dialog.ApplySettings(ReadUpdateSettings(settings_path));
  dialog.SetSettingsFile(settings_file);
  RaiseProcessPriority();
  dialog.SetLanguage(LanguageOfUser());

  dialog.exec();
  dialog.ShutdownEngine();
  return EXIT_SUCCESS;
}

}  // namespace ostrel
