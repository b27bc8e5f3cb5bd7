// What the update dialog says: its captions in the operator's language, the status line for
// each report of the engine, and why a chosen file is not written.
#include "ui/update_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <string>

#include "fleet/run_texts.h"
#include "image/device_models.h"
#include "status/image_fit_texts.h"
#include "ui/caption_fit.h"
#include "ui/qt_text.h"
#include "ui/template_layout.h"

namespace ostrel {

void CUpdateDlg::OnStatus(Status status, const DeviceReport& device) {
  if (status == Status::kConnected) identified_name_ = device.name;
  const StatusReaction reaction = ReactToStatus(Code(status), saved_select_state_, ignored_model_,
                                                device.name, device.version, language_);
  if (reaction.select_enabled) {
    select_button_->setEnabled(*reaction.select_enabled);
    // The part buttons were held back during the run; they follow Select, so a preset
    // keeps them disabled.
    boot_radio_->setEnabled(*reaction.select_enabled);
    program_radio_->setEnabled(*reaction.select_enabled);
  }
  if (reaction.connect_enabled) connect_button_->setEnabled(*reaction.connect_enabled);
  if (reaction.update_enabled) update_button_->setEnabled(*reaction.update_enabled);
  if (reaction.status_text) status_line_->setText(Utf8Text(*reaction.status_text));
  if (reaction.device_product) device_product_->setText(ByteText(*reaction.device_product));
  if (reaction.device_version) device_version_->setText(ByteText(*reaction.device_version));
  if (!device.value2.empty()) value2_ = device.value2;
  if (reaction.zero_value2_last_byte && value2_.size() > kValue2Length) value2_[kValue2Length] = 0;
}

// The exact status text stays whole; why the connection failed follows on its own line, as
// the command line says it beside the status.
void CUpdateDlg::OnFinished(const OperationOutcome& outcome) {
  const std::string reason =
      ConnectionFailureText(outcome.connection_failure, outcome.frames_acknowledged, language_);
  if (reason.empty()) return;
  ShowWithReason(status_line_->text(), reason);
}

void CUpdateDlg::ShowWithReason(const QString& text, const std::string& reason) {
  if (reason.empty()) {
    status_line_->setText(text);
    return;
  }
  const QString shown = Utf8Text(reason);
  status_line_->setText(text.isEmpty() ? shown : text + QLatin1Char('\n') + shown);
}

// The file-writing status says the image did not go out; why follows on its own line.
void CUpdateDlg::RefuseChangedFile(const ImageLoad& load, FirmwarePart part) {
  OnStatus(Status::kWriteFirmwareNotSent, {});
  const std::optional<FileReason> refusal = RefusalOf(load, part);
  ShowWithReason(status_line_->text(), refusal ? FileReasonText(*refusal, language_) : "");
}

QString CUpdateDlg::UpdateRefusal(const ImageLoad& load, FirmwarePart part) const {
  if (load.problem == ImageProblem::kNotOfPart) {
    return Utf8Text(NotOfPartText(part, load.likely_part, language_));
  }
  // Without a connect the device's name is not known here; the update goes as it always did.
  if (!load.image || !identified_name_) return {};
  const std::string& product = load.image->info.product_name;
  if (FitOf(product, *identified_name_) != ProductFit::kOtherModel) return {};
  const std::string device = ByteText(*identified_name_).trimmed().toStdString();
  return Utf8Text(OtherModelText(product, device, language_) +
                  std::string(NothingWrittenText(language_)));
}

void CUpdateDlg::ApplyCaptions() {
  for (const Caption& caption : kCaptions) {
    const QString text = Utf8Text(CaptionText(caption, language_));
    QWidget* widget = FindControl<QWidget>(*this, caption.control_id);
    if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(text);
      FitCaption(*label);
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      button->setText(text);
    }
  }
}

}  // namespace ostrel
