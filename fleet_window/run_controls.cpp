// How an update goes and the commands of a run: the fleet layer's limits as the command line's
// options set them, Update checked, Retry failed, Identify again, Stop, and the status bar's
// counts and message.
#include "fleet_window/run_controls.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolButton>

#include "fleet_window/command_button.h"
#include "fleet_window/fleet_texts.h"
#include "fleet_window/window_text.h"
#include "status/outside_text.h"

namespace ostrel {
namespace {

namespace text = fleet_text;

// An identification or a scan costs each device only the connect sequence.
constexpr int kIdentifyParallel = 64;

}  // namespace

// The widgets are children of the parents given, and Qt deletes them with those. The row must
// exist before the first CountField call, which adds to it, and the order of the calls is the
// order from left to right. Captions are only handed over here; ApplyTexts must run before they
// can show in a chosen language.
RunControls::RunControls(QWidget* fields_parent, QStatusBar* status_bar)
    : QObject(fields_parent),
      guard_row_(new QHBoxLayout),
      update_action_(MakeCommand(this, QKeySequence(Qt::CTRL | Qt::Key_U))),
      retry_action_(MakeCommand(this, QKeySequence(Qt::CTRL | Qt::Key_R))),
      identify_action_(MakeCommand(this, QKeySequence(Qt::Key_F5))),
      stop_action_(MakeCommand(this, QKeySequence(Qt::Key_Escape))) {
  parallel_field_ =
      CountField(fields_parent, text::kParallel, text::kParallelSuffix, nullptr, 1, 8);
  // CountField allows up to 9999 for each count; this one is narrowed to 1 to 256, and its
  // starting value of 8 stays within that.
  parallel_field_->setMaximum(256);
  // The minimum of 0 is also the value at which ApplyTexts makes the field read as off.
  canary_field_ =
      CountField(fields_parent, text::kCanaryLabel, text::kCanarySuffix, &text::kCanaryTip, 0, 0);
  max_failures_field_ = CountField(fields_parent, text::kMaxFailuresLabel, text::kMaxFailuresSuffix,
                                   &text::kMaxFailuresTip, 0, 0);
  // Unlike CountField, GuardBox does not place what it makes, so the boxes are added to the row
  // below.
  strict_box_ = GuardBox(fields_parent, text::kStrict, text::kStrictTip);
  verify_box_ = GuardBox(fields_parent, text::kVerify, text::kVerifyTip);
  allow_other_model_box_ =
      GuardBox(fields_parent, text::kAllowOtherModel, text::kAllowOtherModelTip);
  allow_older_box_ = GuardBox(fields_parent, text::kAllowOlder, text::kAllowOlderTip);
  guard_row_->addWidget(strict_box_);
  guard_row_->addSpacing(12);
  guard_row_->addWidget(verify_box_);
  guard_row_->addSpacing(12);
  guard_row_->addWidget(allow_other_model_box_);
  guard_row_->addSpacing(12);
  guard_row_->addWidget(allow_older_box_);
  // The stretch takes the spare width and keeps the fields together at the left.
  guard_row_->addStretch(1);

  buttons_ = {CommandButton(update_action_, "update", fields_parent),
              CommandButton(retry_action_, "retry_failed", fields_parent),
              CommandButton(identify_action_, "identify", fields_parent),
              CommandButton(stop_action_, "stop", fields_parent)};

  counts_ = new QLabel(status_bar);
  message_ = new QLabel(status_bar);
  // A message can quote outside text. Left to detect the format itself, the label could take
  // something like "<b>" for markup and hide it.
  message_->setTextFormat(Qt::PlainText);
  status_bar->addWidget(counts_);
  status_bar->addWidget(message_, 1);
}

// Makes caption, field and suffix, and places them in the row at once. `tip` may be null for a
// field that needs none; otherwise it goes on both the caption and the field.
QSpinBox* RunControls::CountField(QWidget* parent, const LocalText& caption,
                                  const LocalText& suffix, const LocalText* tip, int minimum,
                                  int value) {
  auto* label = new QLabel(parent);
  captions_.Caption(label, caption);
  auto* field = new QSpinBox(parent);
  // The range goes before the value: a new spin box stops at 99, and a larger starting value would
  // be cut to that.
  field->setRange(minimum, 9999);
  field->setValue(value);
  auto* after = new QLabel(parent);
  captions_.Caption(after, suffix);
  if (tip != nullptr) {
    captions_.Tip(field, *tip);
    captions_.Tip(label, *tip);
  }
  guard_row_->addWidget(label);
  guard_row_->addWidget(field);
  guard_row_->addWidget(after);
  guard_row_->addSpacing(12);
  return field;
}

QCheckBox* RunControls::GuardBox(QWidget* parent, const LocalText& caption, const LocalText& tip) {
  auto* box = new QCheckBox(parent);
  captions_.Caption(box, caption);
  captions_.Tip(box, tip);
  return box;
}

// Allow disables exactly these during a run, so a new limit or choice must be listed here or it
// stays editable while a run goes on.
std::vector<QWidget*> RunControls::Fields() const {
  return {parallel_field_, canary_field_,          max_failures_field_, strict_box_,
          verify_box_,     allow_other_model_box_, allow_older_box_};
}

// The language is kept for ShowCounts, which builds its text on each call. Counts already on the
// status bar keep their old wording until it is called again.
void RunControls::ApplyTexts(Language language) {
  language_ = language;
  captions_.Apply(language);
  // A spin box shows its special text in place of its minimum, so 0 reads as off while value()
  // still gives 0.
  canary_field_->setSpecialValueText(Local(text::kOff, language));
  max_failures_field_->setSpecialValueText(Local(text::kOff, language));
  NameCommand(update_action_, Local(text::kUpdateChecked, language));
  NameCommand(retry_action_, Local(text::kRetryFailed, language),
              Local(text::kRetryFailedTip, language));
  NameCommand(identify_action_, Local(text::kIdentifyAgain, language));
  NameCommand(stop_action_, Local(text::kStop, language));
}

// Stop is the reverse of the rest: with `idle` false it alone is enabled, whatever the other flags
// say. With `idle` true each command follows its own flag.
void RunControls::Allow(const Allowed& allowed) {
  for (QWidget* field : Fields()) field->setEnabled(allowed.idle);
  update_action_->setEnabled(allowed.idle && allowed.update);
  retry_action_->setEnabled(allowed.idle && allowed.retry);
  identify_action_->setEnabled(allowed.idle && allowed.identify);
  stop_action_->setEnabled(!allowed.idle);
}

void RunControls::ShowCounts(int devices, int checked) {
  counts_->setText(Local(text::kCounts, language_).arg(devices).arg(checked));
}

// DisplayText works on UTF-8, hence the way there and back. Message() returns this shown form,
// which may differ from the text passed in.
void RunControls::ShowMessage(const QString& shown) {
  message_->setText(QString::fromStdString(DisplayText(shown.toStdString())));
}

QString RunControls::Message() const { return message_->text(); }

// Call this after `settings.engine` is filled, as RunSettings does, since a later copy of the
// engine's settings would overwrite the strict choice.
void RunControls::ApplyTo(FleetSettings& settings, RunKind kind) const {
  settings.engine.strict_replies = strict_box_->isChecked();
  // An identification or a scan takes the fixed 64 in place of the field's value, even when the
  // field says 8. The other limits and choices keep what `settings` came with.
  if (kind != RunKind::kUpdate) {
    settings.parallel = kIdentifyParallel;
    return;
  }
  settings.parallel = parallel_field_->value();
  settings.canary = canary_field_->value();
  settings.max_failures = max_failures_field_->value();
  settings.verify = verify_box_->isChecked();
  settings.allow_other_model = allow_other_model_box_->isChecked();
  settings.allow_older = allow_older_box_->isChecked();
}

bool RunControls::AllowOtherModel() const { return allow_other_model_box_->isChecked(); }

bool RunControls::AllowOlder() const { return allow_older_box_->isChecked(); }

// The spin box holds the value to its range: 0 becomes 1, and 500 becomes 256.
void RunControls::SetParallel(int parallel) { parallel_field_->setValue(parallel); }

}  // namespace ostrel
