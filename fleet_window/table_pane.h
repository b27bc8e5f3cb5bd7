// The table of devices, its filters by model and by state, and the details of the current
// device below it.
#pragma once

#include <QSplitter>
#include <memory>
#include <vector>

#include "fleet/firmware_library.h"
#include "fleet_window/captions.h"
#include "fleet_window/fleet_table_model.h"
#include "fleet_window/fleet_views.h"

class QComboBox;
class QHBoxLayout;
class QPlainTextEdit;
class QTableView;

namespace ostrel {

class TablePane final : public QSplitter {
 public:
  // The filters are made in `filters_parent`, for the window to lay out with AddFilters.
  TablePane(QWidget* filters_parent, QWidget* parent);

  void SetLanguage(Language language);
  void AddFilters(QHBoxLayout* row) const;
  // Which file the details name for each device; none without a library.
  void SetLibrary(std::shared_ptr<const FirmwareLibrary> library);
  // The current device's details; an unchanged text is left alone, as setting it lays the
  // whole pane out again.
  void ShowDetails();
  // The model filter offers the models identified so far, keeping the one chosen.
  void RefreshModelFilter();
  // The selected rows of the model (not of the view).
  std::vector<int> SelectedRows() const;

  FleetTableModel& Model() const { return *model_; }
  FleetFilterModel& Filter() const { return *filter_; }
  QTableView* View() const { return table_; }
  QPlainTextEdit* Details() const { return details_; }
  QComboBox* ModelFilter() const { return model_filter_; }
  QComboBox* StateFilter() const { return state_filter_; }
  // In the order the focus moves through them.
  std::vector<QWidget*> Filters() const;
  std::vector<QWidget*> Panes() const;

 private:
  Captions captions_;
  Language language_ = Language::kEnglish;
  FleetTableModel* model_;
  FleetFilterModel* filter_;
  QWidget* model_label_;
  QComboBox* model_filter_;
  QWidget* state_label_;
  QComboBox* state_filter_;
  QTableView* table_;
  QPlainTextEdit* details_;
  std::shared_ptr<const FirmwareLibrary> library_;
};

}  // namespace ostrel
