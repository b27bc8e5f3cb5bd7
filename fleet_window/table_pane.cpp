// The table of devices, its filters by model and by state, and the details of the current
// device below it.
#include "fleet_window/table_pane.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTableView>
#include <set>
#include <string_view>

#include "fleet_window/fleet_texts.h"
#include "fleet_window/row_details.h"
#include "fleet_window/window_text.h"

namespace ostrel {

namespace text = fleet_text;

// Captions and filter entries start without text; SetLanguage fills them in. The filters belong to
// `filters_parent`, while the table and the details are the two panes of this splitter.
TablePane::TablePane(QWidget* filters_parent, QWidget* parent)
    : QSplitter(Qt::Vertical, parent),
      model_(new FleetTableModel(this)),
      filter_(new FleetFilterModel(this)) {
  filter_->setSourceModel(model_);
  model_label_ = new QLabel(filters_parent);
  captions_.Caption(model_label_, text::kModelFilter);
  model_filter_ = new QComboBox(filters_parent);
  // A fixed width of 12 characters, so that refilling the list with longer model names does not
  // shift the row of filters.
  model_filter_->setMinimumContentsLength(12);
  model_filter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  state_label_ = new QLabel(filters_parent);
  captions_.Caption(state_label_, text::kStateFilter);
  state_filter_ = new QComboBox(filters_parent);
  // Entry 0 means every state and carries no data. State s sits at index s + 1, which SetLanguage
  // counts on when it names the entries.
  state_filter_->addItem(QString());
  for (int state = 0; state < kRowStates; ++state) state_filter_->addItem(QString(), state);
  // The filter works on an entry's data, as its text may differ from the model name. Index -1, an
  // empty list, filters nothing, like index 0.
  connect(model_filter_, &QComboBox::currentIndexChanged, this, [this](int index) {
    filter_->SetModelFilter(index <= 0 ? QString() : model_filter_->itemData(index).toString());
  });
  connect(state_filter_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // No filter is nullopt rather than 0, because 0 is itself a state.
    filter_->SetStateFilter(
        index <= 0 ? std::nullopt : std::optional<int>(state_filter_->itemData(index).toInt()));
  });

  table_ = new QTableView(this);
  table_->setModel(filter_);
  table_->setSortingEnabled(true);
  table_->sortByColumn(FleetTableModel::kDevice, Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The view does not take ownership of a delegate, so the table is made its parent to delete it.
  table_->setItemDelegateForColumn(FleetTableModel::kProgress, new ProgressDelegate(table_));
  table_->verticalHeader()->setVisible(false);
  // Every row as tall as the next: the view places ten thousand rows without measuring one.
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(table_->fontMetrics().height() + 8);
  table_->setWordWrap(false);
  table_->setTextElideMode(Qt::ElideRight);
  table_->setAlternatingRowColors(true);
  auto* header = table_->horizontalHeader();
  header->setStretchLastSection(true);
  header->resizeSection(FleetTableModel::kDevice, 170);
  header->resizeSection(FleetTableModel::kModel, 120);
  header->resizeSection(FleetTableModel::kFirmware, 100);
  header->resizeSection(FleetTableModel::kState, 110);
  header->resizeSection(FleetTableModel::kProgress, 250);
  details_ = new QPlainTextEdit(this);
  details_->setReadOnly(true);
  details_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  addWidget(table_);
  addWidget(details_);
  // Height gained by resizing is shared 3 to 1 between table and details; setSizes gives the
  // heights to start from.
  setStretchFactor(0, 3);
  setStretchFactor(1, 1);
  setSizes({420, 170});
  // The selection model exists only once setModel has run, and another setModel would replace it
  // and lose this connection. The signal tells of a move to another cell, not of new data in the
  // current row; for that ShowDetails has to be called.
  connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TablePane::ShowDetails);
}

void TablePane::AddFilters(QHBoxLayout* row) const {
  row->addWidget(model_label_);
  row->addWidget(model_filter_);
  row->addWidget(state_label_);
  row->addWidget(state_filter_);
}

std::vector<QWidget*> TablePane::Filters() const { return {model_filter_, state_filter_}; }

std::vector<QWidget*> TablePane::Panes() const { return {table_, details_}; }

// `language_` is set first because RefreshModelFilter reads it. State entries are renamed in
// place, which keeps the chosen one, while the model list is built anew. The details keep their
// old language until the next ShowDetails.
void TablePane::SetLanguage(Language language) {
  language_ = language;
  model_->SetLanguage(language);
  captions_.Apply(language);
  state_filter_->setItemText(0, Local(text::kAll, language));
  for (int state = 0; state < kRowStates; ++state) {
    state_filter_->setItemText(state + 1,
                               FromUtf8(StateText(static_cast<RowState>(state), language)));
  }
  RefreshModelFilter();
}

// Shared ownership keeps the library alive for the plain pointer ShowDetails passes on. The
// details shown are not redrawn here.
void TablePane::SetLibrary(std::shared_ptr<const FirmwareLibrary> library) {
  library_ = std::move(library);
}

void TablePane::ShowDetails() {
  const QModelIndex current = table_->selectionModel()->currentIndex();
  // The view's row counts after sorting and filtering, so it has to be mapped back: the top row of
  // the view may be row 57 of the model. Without a current row this is -1, and the "none" text is
  // shown.
  const int row = current.isValid() ? filter_->mapToSource(current).row() : -1;
  const QString shown = row < 0 || row >= model_->Rows()
                            ? Local(text::kDetailsNone, language_)
                            : RowDetails(*model_, model_->Row(row), library_.get(), language_);
  if (details_->toPlainText() != shown) details_->setPlainText(shown);
}

void TablePane::RefreshModelFilter() {
  const QString chosen = model_filter_->currentIndex() > 0
                             ? model_filter_->itemData(model_filter_->currentIndex()).toString()
                             : QString();
  // The few names gathered as bytes first: one text for each name, not for each of
  // thousands of rows.
  std::set<std::string_view> bytes;
  for (int i = 0; i < model_->Rows(); ++i) {
    if (model_->Row(i).identified) bytes.insert(model_->Row(i).name);
  }
  std::set<QString> names;
  for (const std::string_view name : bytes) names.insert(FleetTableModel::DeviceText(name));
  const QSignalBlocker quiet(model_filter_);
  model_filter_->clear();
  model_filter_->addItem(Local(text::kAll, language_));
  int index = 0;
  for (const QString& name : names) {
    model_filter_->addItem(name.isEmpty() ? QStringLiteral("\"\"") : name, name);
    if (name == chosen) index = model_filter_->count() - 1;
  }
  model_filter_->setCurrentIndex(index);
  filter_->SetModelFilter(index == 0 ? QString() : chosen);
}

std::vector<int> TablePane::SelectedRows() const {
  std::vector<int> rows;
  // selectedRows gives one index a row, however many columns there are. The numbers hold only
  // until the model's rows change.
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    rows.push_back(filter_->mapToSource(index).row());
  }
  return rows;
}

}  // namespace ostrel
