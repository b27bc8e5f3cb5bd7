// How an update goes and the commands of a run: the fleet layer's limits as the command line's
// options set them, Update checked, Retry failed, Identify again, Stop, and the status bar's
// counts and message.
#pragma once

#include <QObject>
#include <QString>
#include <vector>

#include "fleet/fleet_settings.h"
#include "fleet_window/captions.h"
#include "fleet_window/fleet_table_model.h"

class QAction;
class QCheckBox;
class QHBoxLayout;
class QLabel;
class QSpinBox;
class QStatusBar;
class QWidget;

namespace ostrel {

class RunControls final : public QObject {
 public:
  // The fields are made in `fields_parent`, the counts and the message in `status_bar`.
  RunControls(QWidget* fields_parent, QStatusBar* status_bar);

  void ApplyTexts(Language language);
  // What the operator may do now.
  struct Allowed {
    bool idle = true;
    bool update = false;
    bool retry = false;
    bool identify = false;
  };
  void Allow(const Allowed& allowed);
  void ShowCounts(int devices, int checked);
  // A message may quote a list line, an address or a path as given: every character of it shows.
  void ShowMessage(const QString& text);
  QString Message() const;

  // The run's limits and choices as the fields give them, for a run of `kind`.
  void ApplyTo(FleetSettings& settings, RunKind kind) const;
  bool AllowOtherModel() const;
  bool AllowOlder() const;
  void SetParallel(int parallel);

  // The row of limits and choices, as the window lays it out.
  QHBoxLayout* GuardRow() const { return guard_row_; }
  std::vector<QWidget*> Fields() const;
  std::vector<QWidget*> Buttons() const { return buttons_; }
  QSpinBox* ParallelField() const { return parallel_field_; }
  QSpinBox* CanaryField() const { return canary_field_; }
  QSpinBox* MaxFailuresField() const { return max_failures_field_; }
  QCheckBox* StrictBox() const { return strict_box_; }
  QCheckBox* VerifyBox() const { return verify_box_; }
  QCheckBox* AllowOtherModelBox() const { return allow_other_model_box_; }
  QCheckBox* AllowOlderBox() const { return allow_older_box_; }
  QAction* UpdateAction() const { return update_action_; }
  QAction* RetryAction() const { return retry_action_; }
  QAction* IdentifyAction() const { return identify_action_; }
  QAction* StopAction() const { return stop_action_; }

 private:
  QSpinBox* CountField(QWidget* parent, const LocalText& caption, const LocalText& suffix,
                       const LocalText* tip, int minimum, int value);
  QCheckBox* GuardBox(QWidget* parent, const LocalText& caption, const LocalText& tip);

  Captions captions_;
  Language language_ = Language::kEnglish;
  QHBoxLayout* guard_row_;
  QSpinBox* parallel_field_;
  QSpinBox* canary_field_;
  QSpinBox* max_failures_field_;
  QCheckBox* strict_box_;
  QCheckBox* verify_box_;
  QCheckBox* allow_other_model_box_;
  QCheckBox* allow_older_box_;
  QAction* update_action_;
  QAction* retry_action_;
  QAction* identify_action_;
  QAction* stop_action_;
  std::vector<QWidget*> buttons_;
  QLabel* counts_;
  QLabel* message_;
};

}  // namespace ostrel
