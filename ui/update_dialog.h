// The operator's window: part and file choice, connect, update and the status line.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "controller/update_engine.h"
#include "image/loaded_image.h"
#include "link/io_thread.h"
#include "platform/update_settings.h"
#include "ui/engine_view_adapter.h"
#include "ui/status/dialog_rules.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace ostrel {

class CUpdateDlg : public QDialog {
  Q_OBJECT

 public:
  // Returns the chosen file's path, or an empty text when the operator cancelled.
  using FileChooser = std::function<QString(QWidget* owner)>;

  // `settings_path` is read again, once, whenever connection or update is pressed.
  explicit CUpdateDlg(std::string settings_path = std::string(kSettingsFileName),
                      EngineOptions engine_options = {}, QWidget* parent = nullptr);
  ~CUpdateDlg() override;

  // Before the dialog is first shown.
  void ApplySettings(const UpdateSettings& settings);
  void SetLanguage(Language language);
  void SetFileChooser(FileChooser chooser);
  // Runs on Update between taking the chosen file's size and reading its bytes; a test
  // changes the file there.
  void SetBeforeImageRead(BeforeImageRead before_read);
  // The settings file read at start-up, for the About box; nullopt: the defaults.
  void SetSettingsFile(std::optional<std::string> path);

  // Runs once, on the first show or on this call, whichever comes first.
  void Initialise();

  UpdateEngine& Engine() { return engine_; }
  // The job that Connect hands the engine, from what the dialog shows; Update adds the image
  // and its plan.
  EngineJob Job() const;
  // What the engine reports to; the I/O thread's side of the dialog.
  EngineEvents& View() { return view_; }
  // Ends whatever the engine does, at once, and drops reports still on their way; safe to
  // repeat.
  void ShutdownEngine();

  void reject() override;
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void OnConnect();
  void OnSelect();
  void OnUpdate();
  void OnPart(FirmwarePart part);
  void OnStatus(Status status, const DeviceReport& device);
  void OnFinished(const OperationOutcome& outcome);
  // `text` on the status line, then `reason` (UTF-8) on a line of its own when there is one.
  void ShowWithReason(const QString& text, const std::string& reason);
  // Update found the file changed since it was chosen, or read it while it was being written
  // to: nothing is sent, and the status line says why.
  void RefuseChangedFile(const ImageLoad& load, FirmwarePart part);
  // Whether address, port and hardware address say what they mean, the settings file read
  // once for them; when not, the status line says which does not and the buttons come back,
  // with nothing sent. When they do, the hardware address goes with the next job.
  bool DeviceSettingsAccepted();

  void ShowAbout();
  void ShowCurrentPath();
  void InspectCurrentFile();
  void ApplyUpdateRule();
  // Why Update must not send the file just read for `part`, in the operator's words; empty
  // when it may.
  QString UpdateRefusal(const ImageLoad& load, FirmwarePart part) const;
  void ApplyCaptions();
  void DisableForRun();
  // What a status code gives back: Select and the part buttons as saved, Connect enabled.
  void RestoreAfterRun();
  // The font part and no part at all share the program part's remembered path.
  QString& RememberedPath(std::optional<FirmwarePart> part);

  // Value 2 is read into the dialog's 30-byte buffer.
  static constexpr uint8_t kValue2Length = 29;

  const std::string settings_path_;
  // Declared before the engine, which runs on the loop and reports to the adapter, and so
  // must go first.
  IoThread io_;
  EngineViewAdapter view_;
  UpdateEngine engine_;

  QRadioButton* boot_radio_;
  QRadioButton* program_radio_;
  QLineEdit* file_field_;
  QPushButton* select_button_;
  QPushButton* connect_button_;
  QPushButton* update_button_;
  QLabel* file_product_;
  QLabel* file_version_;
  QLabel* status_line_;
  QLabel* device_product_;
  QLabel* device_version_;
  QLabel* address_field_;
  QLabel* port_field_;
  QProgressBar* progress_;

  QString remembered_boot_path_;
  QString remembered_program_path_;
  // Absent when TYPE names no part: nothing goes to the device until the operator picks one.
  std::optional<FirmwarePart> part_ = FirmwarePart::kProgram;
  // The chosen file's size when it was inspected: an update sends it only at that size.
  std::optional<uint64_t> chosen_size_;
  // The device name of the last connect, whose model the update's pieces follow.
  std::optional<std::string> identified_name_;
  // Why the chosen file cannot be an image of the chosen part; empty when it can.
  QString file_refusal_;
  Language language_ = Language::kEnglish;
  bool ignored_model_ = false;
  std::string address_text_{kDefaultIpAddress};
  std::string port_text_{kDefaultPortNumber};
  std::array<uint8_t, 8> hardware_address_ = kDefaultHardwareAddress;
  QString current_path_;
  std::optional<std::string> settings_file_;
  bool saved_select_state_ = true;
  // Value 2 of the last connect, as the device gave it.
  std::vector<uint8_t> value2_;

  FileChooser choose_file_;
  BeforeImageRead before_read_;
  bool initialised_ = false;
  bool shut_down_ = false;
};

}  // namespace ostrel
