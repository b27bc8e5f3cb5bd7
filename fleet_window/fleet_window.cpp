// The fleet window: find devices, choose the firmware, update the checked devices at once,
// and keep a record of every run.
#include "fleet_window/fleet_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "fleet/cidr.h"
#include "fleet/device_list.h"
#include "fleet/outcome_text.h"
#include "fleet/rerun.h"
#include "fleet/run_texts.h"
#include "fleet_window/command_keys.h"
#include "fleet_window/fleet_app_icon.h"
#include "fleet_window/fleet_texts.h"
#include "fleet_window/path_field.h"
#include "image/device_models.h"
#include "image/firmware_image.h"
#include "protocol/transfer_plan.h"
#include "records/json_events.h"
#include "records/run_report.h"
#include "records/table_export.h"
#include "status/outside_text.h"
#include "version_info.h"

namespace ostrel {
namespace {

namespace text = fleet_text;

// An identification or a scan costs each device only the connect sequence.
constexpr int kIdentifyParallel = 64;

// The length goes along because a string_view need not end in a null character.
QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An empty result means the operator cancelled. For the file dialogs filter goes both ways: it
// brings in the choices and takes back the one selected, which Export reads to pick its format.
// The folder dialog leaves it untouched.
QString DefaultChooser(QWidget* owner, FileDialogKind kind, QString* filter) {
  switch (kind) {
    case FileDialogKind::kFirmware:
      return QFileDialog::getOpenFileName(owner, {}, {}, *filter, filter);
    case FileDialogKind::kFirmwareLibrary:
      return QFileDialog::getExistingDirectory(owner);
    case FileDialogKind::kOpenList:
      return QFileDialog::getOpenFileName(owner, {}, {}, *filter, filter);
    case FileDialogKind::kSaveList:
    case FileDialogKind::kExport:
      return QFileDialog::getSaveFileName(owner, {}, {}, *filter, filter);
  }
  return {};
}

bool DefaultConfirmer(QWidget* owner, const QString& question) {
  // Plain text: the question names no device, but a message box guesses at markup otherwise.
  QMessageBox box(QMessageBox::Warning, owner->windowTitle(), question,
                  QMessageBox::Yes | QMessageBox::No, owner);
  box.setTextFormat(Qt::PlainText);
  // Enter on the fresh question therefore answers No, and any result other than Yes counts as a
  // refusal.
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

bool WriteText(const QString& path, const std::string& content) {
  // Binary mode keeps the line endings exactly as the formatter made them, on Windows too.
  std::ofstream out(std::filesystem::path(path.toStdString()), std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // Closed before the stream's state is read: the last buffered bytes are written here, and a full
  // disk may show up no earlier. A file that did not open has failed by now as well, so one test
  // covers opening, writing and closing.
  out.close();
  return static_cast<bool>(out);
}

// nullopt means the file could not be opened; an empty file gives an empty string instead, which
// OpenListFile passes on to the parser like any other content.
std::optional<std::string> ReadText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

QString Hex(std::span<const uint8_t> bytes) {
  return QString::fromStdString(records::HexBytes(bytes));
}

}  // namespace

// The file chooser, the close question and the folder opener are held as callables, preset here to
// the real dialogs and the desktop. The code below reaches the operator through them and does not
// open those dialogs directly.
FleetWindow::FleetWindow(FleetWindowOptions options, QWidget* parent)
    : QMainWindow(parent),
      options_(std::move(options)),
      model_(new FleetTableModel(this)),
      filter_(new FleetFilterModel(this)),
      tick_(new QTimer(this)),
      choose_file_(DefaultChooser),
      confirm_(DefaultConfirmer),
      open_folder_(
          [](const QString& folder) { QDesktopServices::openUrl(QUrl::fromLocalFile(folder)); }) {
  setWindowIcon(FleetApplicationIcon());
  // The filter needs its source before BuildWidgets gives it to the table and sorts by a column.
  filter_->setSourceModel(model_);
  tick_->setInterval(options_.tick);
  connect(tick_, &QTimer::timeout, this, &FleetWindow::Tick);
  // The order matters: BuildActions finds the layout rows that BuildWidgets named, the table has a
  // selection model only once its model is set, and ApplyTexts writes into both the widgets and
  // the actions.
  BuildWidgets();
  BuildActions();
  connect(model_, &FleetTableModel::checksChanged, this, &FleetWindow::UpdateControls);
  connect(model_, &QAbstractItemModel::rowsInserted, this, &FleetWindow::UpdateControls);
  connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &FleetWindow::ShowDetails);
  ApplyTexts();
  UpdateControls();
  resize(1180, 720);
}

// The timer and the run are stopped in the body, while feed_ and the other members still exist.
// Members are destroyed only after the body, and the host was given feed_ to report into.
FleetWindow::~FleetWindow() {
  tick_->stop();
  host_.Shutdown();
}

QString FleetWindow::Text(const LocalText& local) const {
  return FromUtf8(TextIn(local, language_));
}

// Creates the widgets without their captions: captions_ and tips_ pair each widget with the
// address of its text, and ApplyTexts fills them in for the current language. The rows that
// BuildActions adds buttons to get an object name here, because the actions do not exist yet.
void FleetWindow::BuildWidgets() {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);

  // Finding devices.
  auto* devices = new QGroupBox(central);
  captions_.emplace_back(devices, &text::kDevicesGroup);
  auto* devices_layout = new QVBoxLayout(devices);
  auto* find_row = new QHBoxLayout;
  auto* range_label = new QLabel(devices);
  captions_.emplace_back(range_label, &text::kRangeLabel);
  range_field_ = new QLineEdit(options_.range, devices);
  range_field_->setMinimumWidth(200);
  auto* port_label = new QLabel(devices);
  captions_.emplace_back(port_label, &text::kPortLabel);
  port_field_ = new QSpinBox(devices);
  port_field_->setRange(1, 65535);
  // A default port of 0 in the options means none was given; the spin box itself starts at 1 and
  // could not show it.
  port_field_->setValue(options_.default_port == 0 ? 12302 : options_.default_port);
  auto* add_label = new QLabel(devices);
  captions_.emplace_back(add_label, &text::kAddLabel);
  add_field_ = new QLineEdit(devices);
  add_field_->setMinimumWidth(160);
  find_row->addWidget(range_label);
  find_row->addWidget(range_field_, 2);
  find_row->addWidget(port_label);
  find_row->addWidget(port_field_);
  find_row->addSpacing(4);
  find_row->setObjectName(QStringLiteral("find_row"));
  devices_layout->addLayout(find_row);
  auto* add_row = new QHBoxLayout;
  add_row->addWidget(add_label);
  add_row->addWidget(add_field_, 2);
  add_row->setObjectName(QStringLiteral("add_row"));
  devices_layout->addLayout(add_row);
  scan_bar_ = new QProgressBar(devices);
  scan_bar_->setVisible(false);
  scan_bar_->setTextVisible(true);
  devices_layout->addWidget(scan_bar_);

  // Firmware.
  auto* firmware = new QGroupBox(central);
  captions_.emplace_back(firmware, &text::kFirmwareGroup);
  auto* firmware_layout = new QVBoxLayout(firmware);
  auto* file_row = new QHBoxLayout;
  auto* part_label = new QLabel(firmware);
  captions_.emplace_back(part_label, &text::kPartLabel);
  part_field_ = new QComboBox(firmware);
  // Three blank items whose positions are the part numbers themselves: ChosenPart casts the index,
  // and ApplyTexts sets the text at kPartBoot, kPartProgram and kPartFont. Reordering the items
  // would change which part is written.
  part_field_->addItems({QString(), QString(), QString()});
  part_field_->setCurrentIndex(kPartProgram);
  auto* file_label = new QLabel(firmware);
  captions_.emplace_back(file_label, &text::kFileLabel);
  file_field_ = new PathField(firmware);
  file_row->addWidget(part_label);
  file_row->addWidget(part_field_);
  file_row->addWidget(file_label);
  file_row->addWidget(file_field_, 1);
  file_row->setObjectName(QStringLiteral("file_row"));
  firmware_layout->addLayout(file_row);
  file_info_ = new QLabel(firmware);
  file_info_->setTextFormat(Qt::PlainText);
  file_info_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  firmware_layout->addWidget(file_info_);
  // Connected after the initial index is set. From then on a change of part inspects the chosen
  // file or folder again for the new part, and does nothing while none is chosen.
  connect(part_field_, &QComboBox::currentIndexChanged, this, [this](int) { InspectAgain(); });

  auto* top = new QHBoxLayout;
  top->addWidget(devices, 1);
  top->addWidget(firmware, 1);
  layout->addLayout(top);

  // Filters and the run's commands.
  auto* run_row = new QHBoxLayout;
  auto* model_label = new QLabel(central);
  captions_.emplace_back(model_label, &text::kModelFilter);
  model_filter_ = new QComboBox(central);
  model_filter_->setMinimumContentsLength(12);
  model_filter_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  auto* state_label = new QLabel(central);
  captions_.emplace_back(state_label, &text::kStateFilter);
  state_filter_ = new QComboBox(central);
  state_filter_->addItem(QString());
  // Each state is stored as the item's data, one place after its number because "all" takes index
  // 0: state 0 sits at index 1, state 3 at index 4. ApplyTexts relies on the same shift.
  for (int state = 0; state < kRowStates; ++state) state_filter_->addItem(QString(), state);
  run_row->addWidget(model_label);
  run_row->addWidget(model_filter_);
  run_row->addWidget(state_label);
  run_row->addWidget(state_filter_);
  run_row->addStretch(1);
  run_row->setObjectName(QStringLiteral("run_row"));
  layout->addLayout(run_row);

  // How an update goes: the fleet layer's limits, as the command line's options set them.
  auto* guard_row = new QHBoxLayout;
  // Adds a caption, a spin box and a suffix to the row and returns the spin box. The addresses of
  // the texts are kept in captions_ and tips_ for later language changes, so the arguments must
  // outlive the window, as the constants in fleet_text do; a temporary would leave a dangling
  // pointer.
  const auto count_field = [&](const LocalText& caption, const LocalText& suffix,
                               const LocalText* tip, int minimum, int value) {
    auto* label = new QLabel(central);
    captions_.emplace_back(label, &caption);
    auto* field = new QSpinBox(central);
    field->setRange(minimum, 9999);
    field->setValue(value);
    auto* after = new QLabel(central);
    captions_.emplace_back(after, &suffix);
    if (tip != nullptr) {
      tips_.emplace_back(field, tip);
      tips_.emplace_back(label, tip);
    }
    guard_row->addWidget(label);
    guard_row->addWidget(field);
    guard_row->addWidget(after);
    guard_row->addSpacing(12);
    return field;
  };
  parallel_field_ = count_field(text::kParallel, text::kParallelSuffix, nullptr, 1, 8);
  // Narrows the common limit of 9999 for this field alone. Its minimum is 1, as a run needs at
  // least one device at a time, while the two fields after it start at 0, which ApplyTexts shows
  // as "off".
  parallel_field_->setMaximum(256);
  canary_field_ = count_field(text::kCanaryLabel, text::kCanarySuffix, &text::kCanaryTip, 0, 0);
  max_failures_field_ =
      count_field(text::kMaxFailuresLabel, text::kMaxFailuresSuffix, &text::kMaxFailuresTip, 0, 0);
  const auto guard_box = [&](const LocalText& caption, const LocalText& tip) {
    auto* box = new QCheckBox(central);
    captions_.emplace_back(box, &caption);
    tips_.emplace_back(box, &tip);
    return box;
  };
  strict_box_ = guard_box(text::kStrict, text::kStrictTip);
  verify_box_ = guard_box(text::kVerify, text::kVerifyTip);
  allow_other_model_box_ = guard_box(text::kAllowOtherModel, text::kAllowOtherModelTip);
  allow_older_box_ = guard_box(text::kAllowOlder, text::kAllowOlderTip);
  guard_row->addWidget(strict_box_);
  guard_row->addSpacing(12);
  guard_row->addWidget(verify_box_);
  guard_row->addSpacing(12);
  guard_row->addWidget(allow_other_model_box_);
  guard_row->addSpacing(12);
  guard_row->addWidget(allow_older_box_);
  guard_row->addStretch(1);
  layout->addLayout(guard_row);
  // Allowing another model changes which devices the file fits, and so their state.
  connect(allow_other_model_box_, &QCheckBox::toggled, this, [this] {
    if (!firmware_path_.isEmpty()) ClassifyAgainstFile();
  });
  // Index 0 is "all" and -1 is an empty combo box; both clear the filter. The value comes from the
  // item's data, not from the text on show.
  connect(model_filter_, &QComboBox::currentIndexChanged, this, [this](int index) {
    filter_->SetModelFilter(index <= 0 ? QString() : model_filter_->itemData(index).toString());
  });
  connect(state_filter_, &QComboBox::currentIndexChanged, this, [this](int index) {
    filter_->SetStateFilter(
        index <= 0 ? std::nullopt : std::optional<int>(state_filter_->itemData(index).toInt()));
  });

  // The table and the details of the current device.
  auto* splitter = new QSplitter(Qt::Vertical, central);
  table_ = new QTableView(splitter);
  table_->setModel(filter_);
  // Clicking a header sorts the filter model, not the table model, so a row's number in the view
  // differs from its number in model_. Code that starts from a view index has to go through
  // mapToSource first.
  table_->setSortingEnabled(true);
  table_->sortByColumn(FleetTableModel::kDevice, Qt::AscendingOrder);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The view does not take ownership of a column delegate, so the table is made its parent and
  // deletes it.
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
  details_ = new QPlainTextEdit(splitter);
  details_->setReadOnly(true);
  details_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  splitter->addWidget(table_);
  splitter->addWidget(details_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({420, 170});
  layout->addWidget(splitter, 1);
  setCentralWidget(central);

  counts_ = new QLabel(this);
  message_ = new QLabel(this);
  message_->setTextFormat(Qt::PlainText);
  statusBar()->addWidget(counts_);
  statusBar()->addWidget(message_, 1);
}

// Each command is one QAction, shared by its shortcut, its button and, for Find and Add, the Enter
// key in the text field. Enabling or disabling the action in UpdateControls therefore covers every
// way to start it.
void FleetWindow::BuildActions() {
  // An empty key leaves the action without a shortcut, and ApplyTexts then gives its tooltip no
  // key in brackets. Adding the action to the window is what makes the shortcut work, as an action
  // on no widget does not react to keys.
  const auto make = [this](QKeySequence key, void (FleetWindow::*command)()) {
    auto* action = new QAction(this);
    if (!key.isEmpty()) action->setShortcut(key);
    action->setShortcutContext(Qt::WindowShortcut);
    connect(action, &QAction::triggered, this, command);
    addAction(action);
    return action;
  };
  find_action_ = make({}, &FleetWindow::Find);
  add_action_ = make({}, &FleetWindow::AddDevice);
  open_list_action_ = make(QKeySequence::Open, &FleetWindow::OpenList);
  save_list_action_ = make(QKeySequence::Save, &FleetWindow::SaveList);
  remove_action_ = make(QKeySequence::Delete, &FleetWindow::RemoveSelected);
  choose_file_action_ = make({}, &FleetWindow::ChooseFile);
  choose_library_action_ = make({}, &FleetWindow::ChooseLibraryFolder);
  update_action_ = make(QKeySequence(Qt::CTRL | Qt::Key_U), &FleetWindow::UpdateChecked);
  retry_action_ = make(QKeySequence(Qt::CTRL | Qt::Key_R), &FleetWindow::RetryFailed);
  identify_action_ = make(QKeySequence(Qt::Key_F5), &FleetWindow::IdentifyAgain);
  stop_action_ = make(QKeySequence(Qt::Key_Escape), &FleetWindow::Stop);
  export_action_ = make(QKeySequence(Qt::CTRL | Qt::Key_E), &FleetWindow::Export);
  reports_action_ = make({}, &FleetWindow::OpenReportsFolder);
  // Delete stays with a text field that has the focus: there it deletes a character, and
  // taking it would remove devices where the operator meant to edit an address.
  new CommandKeys(this, {open_list_action_, save_list_action_, update_action_, retry_action_,
                         identify_action_, stop_action_, export_action_});
  // Triggering a disabled action does nothing, so Enter in a field cannot start a second run.
  connect(range_field_, &QLineEdit::returnPressed, find_action_, &QAction::trigger);
  connect(add_field_, &QLineEdit::returnPressed, add_action_, &QAction::trigger);

  // Buttons that show the actions, so each command has one enabled state.
  const auto button = [this](QAction* action, const char* name) {
    auto* tool = new QToolButton(this);
    tool->setDefaultAction(action);
    tool->setToolButtonStyle(Qt::ToolButtonTextOnly);
    tool->setObjectName(QString::fromLatin1(name));
    return tool;
  };
  // The rows are looked up by the object names set in BuildWidgets. A name changed on one side
  // only would make findChild return null, and the next line would crash.
  auto* find_row = centralWidget()->findChild<QHBoxLayout*>(QStringLiteral("find_row"));
  find_row->addWidget(button(find_action_, "find"));
  auto* add_row = centralWidget()->findChild<QHBoxLayout*>(QStringLiteral("add_row"));
  add_row->addWidget(button(add_action_, "add"));
  add_row->addWidget(button(open_list_action_, "open_list"));
  add_row->addWidget(button(save_list_action_, "save_list"));
  add_row->addWidget(button(remove_action_, "remove"));
  auto* file_row = centralWidget()->findChild<QHBoxLayout*>(QStringLiteral("file_row"));
  file_row->addWidget(button(choose_file_action_, "choose_file"));
  file_row->addWidget(button(choose_library_action_, "choose_library"));
  auto* run_row = centralWidget()->findChild<QHBoxLayout*>(QStringLiteral("run_row"));
  run_row->addWidget(button(update_action_, "update"));
  run_row->addWidget(button(retry_action_, "retry_failed"));
  run_row->addWidget(button(identify_action_, "identify"));
  run_row->addWidget(button(stop_action_, "stop"));
  run_row->addSpacing(12);
  run_row->addWidget(button(export_action_, "export"));
  run_row->addWidget(button(reports_action_, "reports"));
}

// The table model changes language first, because ApplyTexts ends in ShowDetails, which reads
// state and progress texts back from that model.
void FleetWindow::SetLanguage(Language language) {
  language_ = language;
  model_->SetLanguage(language);
  ApplyTexts();
}

// Writes every translated text again, so it serves both the first display and a later language
// change. The calls at its end rebuild what mixes translated words with live data: the model
// filter, the file line, the counts and the details.
void FleetWindow::ApplyTexts() {
  setWindowTitle(QStringLiteral("%1 %2 V%3")
                     .arg(FromUtf8(TitleModelName()), Text(text::kTitle),
                          QString::fromLatin1(version::kFileVersion)));
  // Group boxes, labels and check boxes are the kinds handled here. Another kind of widget put
  // into captions_ would stay without text until a branch is added for it.
  for (const auto& [widget, caption] : captions_) {
    if (auto* group = qobject_cast<QGroupBox*>(widget)) {
      group->setTitle(Text(*caption));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
      label->setText(Text(*caption));
    } else if (auto* box = qobject_cast<QCheckBox*>(widget)) {
      box->setText(Text(*caption));
    }
  }
  for (const auto& [widget, tip] : tips_) widget->setToolTip(Text(*tip));
  // A spin box shows this text in place of its minimum, which is 0 for both fields.
  canary_field_->setSpecialValueText(Text(text::kOff));
  max_failures_field_->setSpecialValueText(Text(text::kOff));
  range_field_->setPlaceholderText(Text(text::kRangeHint));
  add_field_->setPlaceholderText(Text(text::kAddHint));
  part_field_->setItemText(kPartBoot, Text(text::kPartBoot));
  part_field_->setItemText(kPartProgram, Text(text::kPartProgram));
  part_field_->setItemText(kPartFont, Text(text::kPartFont));
  state_filter_->setItemText(0, Text(text::kAll));
  for (int state = 0; state < kRowStates; ++state) {
    state_filter_->setItemText(state + 1,
                               FromUtf8(StateText(static_cast<RowState>(state), language_)));
  }
  // Sets the caption and, where there is a shortcut, a tooltip such as "caption (Ctrl+U)" in the
  // platform's own notation. Without a shortcut no tooltip is set, and Qt derives one from the
  // caption.
  const auto label = [this](QAction* action, const LocalText& caption) {
    action->setText(Text(caption));
    if (!action->shortcut().isEmpty()) {
      action->setToolTip(Text(caption) + QStringLiteral(" (") +
                         action->shortcut().toString(QKeySequence::NativeText) +
                         QStringLiteral(")"));
    }
  };
  label(find_action_, text::kFind);
  label(add_action_, text::kAdd);
  label(open_list_action_, text::kOpenList);
  label(save_list_action_, text::kSaveList);
  label(remove_action_, text::kRemove);
  label(choose_file_action_, text::kChooseFile);
  label(choose_library_action_, text::kChooseLibrary);
  label(update_action_, text::kUpdateChecked);
  label(retry_action_, text::kRetryFailed);
  // Must follow label(), which has just given this action the plain tooltip that is replaced here.
  retry_action_->setToolTip(Text(text::kRetryFailedTip) + QStringLiteral(" (") +
                            retry_action_->shortcut().toString(QKeySequence::NativeText) +
                            QStringLiteral(")"));
  label(identify_action_, text::kIdentifyAgain);
  label(stop_action_, text::kStop);
  label(export_action_, text::kExport);
  label(reports_action_, text::kOpenReports);
  RefreshModelFilter();
  ShowFileInfo();
  UpdateControls();
  ShowDetails();
}

// Valid because the items of the part field stand in the order of the part numbers.
uint8_t FleetWindow::ChosenPart() const {
  return static_cast<uint8_t>(part_field_->currentIndex());
}

// Describes the current choice in one line. The cases are told apart by the members: no path, a
// folder that was refused (library_chosen_ without library_), a folder that was read, a file
// accepted, a file refused, and a file that could not be read, which has no size.
void FleetWindow::ShowFileInfo() {
  if (firmware_path_.isEmpty()) {
    file_info_->setText(Text(text::kNoFile));
    file_info_->setToolTip({});
    return;
  }
  if (library_chosen_) {
    if (!library_) {
      file_info_->setText(Text(text::kLibraryRefused).arg(FromUtf8(library_error_)));
      file_info_->setToolTip({});
      return;
    }
    // A set, so that several files for one model count once: three files for two models read as 3
    // files and 2 models.
    std::set<std::string> models;
    QStringList files;
    for (const LibraryFile& file : library_->files) {
      models.insert(file.model);
      files << FromUtf8(file.name) + QStringLiteral("  ") + FromUtf8(file.model) +
                   QStringLiteral("  ") + FleetTableModel::DeviceText(file.version).trimmed() +
                   QStringLiteral("  ") + QString::fromStdString(file.sha256) +
                   (library_->IsNewest(file) ? QString() : QStringLiteral("  (older)"));
    }
    for (const LeftOutFile& left : library_->left_out) {
      files << FromUtf8(left.name) + QStringLiteral(": ") + FromUtf8(left.reason);
    }
    file_info_->setText(Text(text::kLibraryAccepted)
                            .arg(library_->files.size())
                            .arg(models.size())
                            .arg(library_->left_out.size()));
    file_info_->setToolTip(files.join(QLatin1Char('\n')).toHtmlEscaped());
    return;
  }
  const QString size =
      firmware_.file_size ? QString::number(*firmware_.file_size) : QStringLiteral("?");
  if (firmware_.accepted) {
    // The version's trailing blank is part of how the file spells it, not of what it says.
    QString info = Text(text::kFileAccepted)
                       .arg(FleetTableModel::DeviceText(firmware_.product),
                            FleetTableModel::DeviceText(firmware_.version).trimmed(), size);
    for (const auto& warning : firmware_.warnings) info += QStringLiteral("; ") + FromUtf8(warning);
    file_info_->setText(info);
  } else if (firmware_.file_size) {
    file_info_->setText(Text(text::kFileRefused).arg(size, FromUtf8(firmware_.reason)));
  } else {
    file_info_->setText(Text(text::kFileUnreadable).arg(FromUtf8(firmware_.reason)));
  }
  // ChooseFirmware sets run_file_ for an accepted file alone, so a refused or unreadable one shows
  // no hash.
  file_info_->setToolTip(run_file_ ? QStringLiteral("SHA-256 ") +
                                         QString::fromStdString(run_file_->sha256)
                                   : QString());
}

void FleetWindow::SetParallel(int parallel) { parallel_field_->setValue(parallel); }

// Tells whether the current choice can be written to a device of this model; ClassifyAgainstFile
// hands it to the table as the test for each name. A library must hold a file for the name, and
// the check box for another model has no say there.
bool FleetWindow::FitsModel(const std::string& name) const {
  if (library_chosen_) {
    const LibraryFile* file = library_ ? library_->For(name) : nullptr;
    return file != nullptr && DeviceMatches(options_.ignored_model, name) &&
           PlanTransfer(file->image->bytes, library_->part, name).has_value();
  }
  if (!firmware_.accepted || !firmware_.image) return false;
  if (!DeviceMatches(options_.ignored_model, name)) return false;
  // The box waives this one refusal. It does not waive the DeviceMatches test above or the need
  // for a transfer plan below, so a ticked box can still leave a device as not fitting.
  if (!allow_other_model_box_->isChecked() &&
      FitOf(firmware_.product, name) == ProductFit::kOtherModel) {
    return false;
  }
  // The same question the run asks before it writes: is there a plan for this model at all.
  return PlanTransfer(firmware_.image->bytes, firmware_.part, name).has_value();
}

// The part field follows a file or folder chosen for a part, without the choice it would set off.
void FleetWindow::ShowChosen(uint8_t part, const QString& path) {
  if (part_field_->currentIndex() != part) {
    // Unblocked, the change of index would run InspectAgain while firmware_path_ still holds the
    // earlier path, and that file would be inspected for the new part before this one.
    const QSignalBlocker quiet(part_field_);
    part_field_->setCurrentIndex(part);
  }
  firmware_path_ = path;
  file_field_->SetPath(path);
}

// Replaces any earlier choice, a library included. All members are set before ShowFileInfo and
// ClassifyAgainstFile, which both decide by library_chosen_, library_ and firmware_. The commands
// that lead here first check that no run is going on.
void FleetWindow::ChooseFirmware(uint8_t part, const QString& path) {
  // From InspectAgain, path refers to firmware_path_ itself. That works because ShowChosen assigns
  // it to itself and the value stays the same for the inspection below.
  ShowChosen(part, path);
  firmware_ = InspectFirmware(path.toStdString(), part);
  library_chosen_ = false;
  library_.reset();
  run_file_.reset();
  // The description is what RetryFailed later compares and what the run's record carries; it
  // exists for an accepted image only.
  if (firmware_.accepted) run_file_ = records::DescribeRunFile(*firmware_.image);
  ShowFileInfo();
  ClassifyAgainstFile();
}

// The counterpart of ChooseFirmware: the single file is cleared so that only one of the two
// sources can be set when an update starts.
void FleetWindow::ChooseLibrary(uint8_t part, const QString& folder) {
  ShowChosen(part, folder);
  firmware_ = {};
  const LibraryLoad load = LoadFirmwareLibrary(folder.toStdString(), part);
  // Set even if the folder was refused. library_ is then null, ShowFileInfo shows the error, and
  // FitsModel turns down every model rather than going back to an earlier file.
  library_chosen_ = true;
  library_ = load.library;
  library_error_ = load.error;
  run_file_.reset();
  if (library_) run_file_ = records::DescribeRunLibrary(*library_);
  ShowFileInfo();
  ClassifyAgainstFile();
}

// Goes by the kind of the last choice, since a path alone does not say whether it was picked as a
// file or as a library.
void FleetWindow::InspectAgain() {
  if (firmware_path_.isEmpty()) return;
  if (library_chosen_) {
    ChooseLibrary(ChosenPart(), firmware_path_);
  } else {
    ChooseFirmware(ChosenPart(), firmware_path_);
  }
}

// Tells the table model what the chosen file means for its rows, as a version and functions that
// it can ask about a model name. It has to run again after anything FitsModel depends on has
// changed: the file, the folder, the part or the box that allows another model.
void FleetWindow::ClassifyAgainstFile() {
  FileFacts facts;
  facts.accepted = FirmwareReady();
  facts.version = firmware_.version;
  facts.fits = [this](const std::string& name) { return FitsModel(name); };
  if (library_) {
    // The function holds its own copy of library_, so it keeps answering for the library it was
    // made for even after the member is reset. A model without a file gets an empty version.
    facts.version_for = [library = library_](const std::string& name) {
      const LibraryFile* file = library->For(name);
      return file != nullptr ? file->version : std::string();
    };
    // A model the update never takes stays "other model", whatever the library holds.
    facts.lacks_file = [library = library_,
                        ignored = options_.ignored_model](const std::string& name) {
      return library->For(name) == nullptr && DeviceMatches(ignored, name);
    };
  }
  model_->SetFile(std::move(facts));
  UpdateControls();
  ShowDetails();
}

// Name and hash of each file, in the library's order, or nothing without a library. StartRun keeps
// the result with the update and RetryFailed compares it with the library chosen by then, so both
// sides must be built here.
std::vector<std::pair<std::string, std::string>> FleetWindow::LibraryFiles() const {
  std::vector<std::pair<std::string, std::string>> files;
  if (library_) {
    for (const LibraryFile& file : library_->files) files.emplace_back(file.name, file.sha256);
  }
  return files;
}

// The chooser needs somewhere to put a filter, though a folder dialog has none. Cancelling keeps
// the earlier choice.
void FleetWindow::ChooseLibraryFolder() {
  if (Running()) return;
  QString filter;
  const QString folder = choose_file_(this, FileDialogKind::kFirmwareLibrary, &filter);
  if (!folder.isEmpty()) ChooseLibrary(ChosenPart(), folder);
}

void FleetWindow::ChooseFile() {
  if (Running()) return;
  QString filter;
  const QString path = choose_file_(this, FileDialogKind::kFirmware, &filter);
  if (!path.isEmpty()) ChooseFirmware(ChosenPart(), path);
}

// Takes the place of the whole list and then identifies every device in it. The list is saved
// before that run starts, so it is kept even if the window ends during the run.
void FleetWindow::SetList(const std::vector<DeviceTarget>& devices) {
  if (Running()) return;
  model_->Replace(devices);
  RememberList();
  RefreshModelFilter();
  if (!devices.empty()) StartRun(RunKind::kIdentify, model_->Targets());
  UpdateControls();
  // With devices to act on, the operator's next step is in the table, not in the Find range.
  if (!devices.empty()) table_->setFocus();
}

// The current list stays as it is unless the whole file is in order: reading, parsing and the
// search for duplicates come before SetList. On false, *error holds the text to show, and the
// caller must pass a valid pointer.
bool FleetWindow::OpenListFile(const QString& path, QString* error) {
  const auto content = ReadText(path);
  if (!content) {
    *error = path + QStringLiteral(": cannot be read");
    return false;
  }
  auto list =
      ParseDeviceList(*content, path.toStdString(), static_cast<uint16_t>(port_field_->value()));
  if (list.error.empty()) {
    // Looked for only in a list that parsed, so an error in the file's lines is reported first.
    const std::string duplicate = FindDuplicate(list.devices);
    if (!duplicate.empty()) list.error = path.toStdString() + ": " + duplicate + " is listed twice";
  }
  if (!list.error.empty()) {
    *error = QString::fromStdString(list.error);
    return false;
  }
  SetList(list.devices);
  return true;
}

// Scans every address of the range at the one port in the field: a range of 254 addresses gives
// 254 targets, none with a hardware address of its own. An invalid range leaves the list and the
// scan bar as they are.
void FleetWindow::Find() {
  if (Running()) return;
  const auto range = ExpandAddressRange(range_field_->text().toStdString());
  if (!range.error.empty()) {
    ShowMessage(QString::fromStdString(range.error));
    return;
  }
  const auto port = static_cast<uint16_t>(port_field_->value());
  std::vector<DeviceTarget> devices;
  for (const uint32_t address : range.addresses) devices.push_back({address, port, {}});
  // The totals are set and the counters zeroed before the run starts, as Tick adds to them from
  // the first batch on.
  scan_total_ = devices.size();
  scan_tried_ = 0;
  scan_found_ = 0;
  scan_bar_->setRange(0, static_cast<int>(scan_total_));
  scan_bar_->setValue(0);
  scan_bar_->setFormat(Text(text::kScanProgress).arg(0).arg(scan_total_).arg(0));
  scan_bar_->setVisible(true);
  StartRun(RunKind::kScan, std::move(devices));
}

// On an error the text stays in the field for correction; it is cleared once the device is in the
// list. Only the new device is identified, so adding one to a long list does not contact the
// others again.
void FleetWindow::AddDevice() {
  if (Running()) return;
  const auto parsed = ParseDeviceAddressPort(add_field_->text().toStdString(),
                                             static_cast<uint16_t>(port_field_->value()));
  if (!parsed.error.empty() || parsed.devices.empty()) {
    ShowMessage(QString::fromStdString(parsed.error));
    return;
  }
  const DeviceTarget& device = parsed.devices.front();
  model_->Add(device);
  add_field_->clear();
  RememberList();
  StartRun(RunKind::kIdentify, {device});
}

// The list filter goes in as the choices of the dialog. OpenListFile does the work and the checks,
// and this adds the heading to its error.
void FleetWindow::OpenList() {
  if (Running()) return;
  QString filter = Text(text::kListFilter);
  const QString path = choose_file_(this, FileDialogKind::kOpenList, &filter);
  if (path.isEmpty()) return;
  QString error;
  if (!OpenListFile(path, &error)) {
    ShowMessage(Text(text::kListError) + QStringLiteral(": ") + error);
  }
}

// Open during a run as well, since it only reads the list. It writes every device of the table
// model, whatever the filters hide.
void FleetWindow::SaveList() {
  QString filter = Text(text::kListFilter);
  const QString path = choose_file_(this, FileDialogKind::kSaveList, &filter);
  if (path.isEmpty()) return;
  if (!WriteText(path, FormatDeviceList(model_->Targets(), {"ostrel-fleet device list"}))) {
    ShowMessage(Text(text::kWriteFailed).arg(path));
  }
}

void FleetWindow::RemoveSelected() {
  if (Running()) return;
  std::vector<int> rows;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    // The selection holds the view's row numbers: after sorting, row 0 on screen may be row 7 of
    // the table model. All rows are translated before the first is removed, because a removal
    // shifts the numbers behind it.
    rows.push_back(filter_->mapToSource(index).row());
  }
  if (rows.empty()) return;
  model_->RemoveRows(rows);
  RememberList();
  // The last device of a model may be gone, and its name must then leave the filter list.
  RefreshModelFilter();
  ShowDetails();
}

// The checked devices come from the table model and not from the view, so a checked row that a
// filter hides is updated too. It is also part of the count in the status bar.
void FleetWindow::UpdateChecked() {
  if (Running() || !FirmwareReady()) return;
  auto devices = model_->CheckedTargets();
  if (devices.empty()) return;
  StartRun(RunKind::kUpdate, std::move(devices));
}

// Repeats the last update for the devices DevicesToRetry picks, on condition that the file or
// library is the one that update used. Identifying devices in between does not change the
// selection, as last_update_ is set when an update ends and nowhere else.
void FleetWindow::RetryFailed() {
  if (Running() || !FirmwareReady()) return;
  auto devices = DevicesToRetry();
  if (devices.empty()) {
    ShowMessage(Text(text::kNothingToRetry));
    return;
  }
  // As a re-run from a record: the devices of that run, with the file that run wrote.
  const std::string difference =
      library_ ? RecordedLibraryDifference(update_file_, PartName(run_file_->part), run_file_->path,
                                           LibraryFiles())
               : RecordedFileDifference(update_file_, PartName(run_file_->part), run_file_->size,
                                        run_file_->sha256);
  if (!difference.empty()) {
    ShowMessage(Text(text::kRetryOtherFile).arg(FromUtf8(difference)));
    return;
  }
  StartRun(RunKind::kUpdate, std::move(devices));
}

std::vector<DeviceTarget> FleetWindow::DevicesToRetry() const {
  std::vector<DeviceTarget> devices;
  // A device removed from the list since is left out, and one listed again is taken as listed
  // now.
  for (const DeviceTarget& device : DevicesToRerun(last_update_, false)) {
    // The record names devices by label and so does the table. Taking the target from the row
    // brings in a hardware address that was changed in the list since then.
    const int row = model_->RowOf(device.Label());
    if (row >= 0) devices.push_back(model_->Row(row).target);
  }
  return devices;
}

void FleetWindow::IdentifyAgain() {
  if (Running() || model_->Rows() == 0) return;
  StartRun(RunKind::kIdentify, model_->Targets());
}

// The first press interrupts gently, the second and later ones at once. The count starts again at
// 0 with each run. It tests run_ itself, because once the run has ended there is nothing left to
// interrupt.
void FleetWindow::Stop() {
  if (run_ == RunKind::kNone) return;
  ++stop_presses_;
  const bool at_once = stop_presses_ > 1;
  host_.Interrupt(at_once);
  ShowMessage(Text(at_once ? text::kStoppingNow : text::kStopping));
}

// Chooses the format by the file name, and by the dialog's selected filter when the name has
// neither ending. "a.csv" is CSV even under the JSON filter, "a" under the JSON filter becomes
// "a.json", and "a.txt" under it keeps its name and holds JSON.
void FleetWindow::Export() {
  QString filter = Text(text::kExportFilter);
  QString path = choose_file_(this, FileDialogKind::kExport, &filter);
  if (path.isEmpty()) return;
  const bool json = path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive) ||
                    (!path.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive) &&
                     filter.contains(QStringLiteral("json"), Qt::CaseInsensitive));
  // The file's own name decides, not a dot in a folder above it.
  if (QFileInfo(path).suffix().isEmpty()) {
    path += json ? QStringLiteral(".json") : QStringLiteral(".csv");
  }
  const auto rows = model_->ExportRows();
  if (!WriteText(path, json ? records::TableJson(rows) : records::TableCsv(rows))) {
    ShowMessage(Text(text::kWriteFailed).arg(path));
    return;
  }
  ShowMessage(Text(text::kExported).arg(QDir::toNativeSeparators(path)));
}

void FleetWindow::OpenReportsFolder() {
  const QString folder = QString::fromStdString(options_.reports_folder);
  // Before the first report the folder may not exist, and there would be nothing to open. For an
  // existing folder mkpath changes nothing.
  QDir().mkpath(folder);
  open_folder_(folder);
}

// The one way into a run of any kind. It copies the settings from the fields, marks the run in the
// window and the table, prepares the record for an update, and only then starts the host; results
// come back through feed_ and are collected by Tick.
void FleetWindow::StartRun(RunKind kind, std::vector<DeviceTarget> devices) {
  if (Running() || devices.empty()) return;
  FleetSettings settings;
  settings.engine = options_.engine;
  settings.hardware_address = options_.hardware_address;
  settings.ignored_model = options_.ignored_model;
  // The records are in English, as the command line's; the table shows texts of its own.
  settings.language = Language::kEnglish;
  settings.part = ChosenPart();
  // Applies to scans and identifications as well, unlike the update settings in the branch below.
  settings.engine.strict_replies = strict_box_->isChecked();
  switch (kind) {
    case RunKind::kScan:
      settings.mode = RunMode::kScan;
      settings.parallel = kIdentifyParallel;
      // Scans alone replace the connect timeout of the engine options; identification and update
      // keep it.
      settings.engine.connect_timeout = options_.scan_connect_timeout;
      break;
    case RunKind::kIdentify:
      settings.mode = RunMode::kIdentify;
      settings.parallel = kIdentifyParallel;
      break;
    case RunKind::kUpdate:
      settings.mode = RunMode::kUpdate;
      settings.parallel = parallel_field_->value();
      // At most one of image and library is set, since choosing either one clears the other.
      settings.image = firmware_.image;
      settings.library = library_;
      settings.canary = canary_field_->value();
      settings.max_failures = max_failures_field_->value();
      settings.verify = verify_box_->isChecked();
      settings.verify_delay = options_.verify_delay;
      settings.allow_other_model = allow_other_model_box_->isChecked();
      settings.allow_older = allow_older_box_->isChecked();
      break;
    case RunKind::kNone:
      return;
  }
  feed_.Take();  // nothing of an earlier run is left, but nothing must be mistaken for this one
  run_ = kind;
  stop_presses_ = 0;
  model_->BeginRun(kind, devices);
  if (kind == RunKind::kUpdate) {
    // The devices are kept in the order given, for RememberUpdate at the end. This and the other
    // uses must come before host_.Start, which moves the vector away.
    update_devices_ = devices;
    // Should it fail, the whole record is still written at the end.
    records_.Begin(options_.reports_folder, std::chrono::system_clock::now(), devices);
    // Describes the source as it is now, so that a retry is compared with what this update wrote
    // and not with a file chosen later. For a library the folder and the list of files are added.
    update_file_ = RecordedFile{PartName(run_file_->part), run_file_->size, run_file_->sha256};
    if (library_) {
      update_file_->from_library = true;
      update_file_->library_folder = run_file_->path;
      update_file_->library = LibraryFiles();
    }
  }
  host_.Start(std::move(settings), std::move(devices), feed_);
  // Ticks are needed only during a run; RunEnded stops them again.
  tick_->start();
  ShowMessage({});
  UpdateControls();
}

// Carries what the run reports into the window at the timer's pace, so that many reports cost one
// refresh. The order is fixed: the table first, then the records and the scan counters, and the
// end of the run last, so that the final results are in place when RunEnded reads them.
void FleetWindow::Tick() {
  const auto now = std::chrono::steady_clock::now();
  const bool counting = model_->Advance(now);
  FeedBatch batch = feed_.Take();
  if (batch.Empty()) {
    // Without new reports the details change only if Advance says that the table's own times moved
    // on.
    if (counting) ShowDetails();
    return;
  }
  // Empty ticks have returned by now, so this counts only the batches that carried something.
  ++batches_;
  reports_ += batch.reports;
  model_->Apply(batch, now);
  if (run_ == RunKind::kUpdate) {
    for (const auto& device : batch.devices) {
      // Only a device with a result has ended; the others are still on their way and are left out
      // of the record for now.
      if (device.result) records_.Ended(*device.result);
    }
  }
  if (run_ == RunKind::kScan) {
    scan_tried_ += batch.tried;
    for (const auto& device : batch.devices) scan_found_ += device.identified ? 1 : 0;
    // Kept within the bar's range: QProgressBar ignores a value beyond its maximum and would stay
    // where it was.
    scan_bar_->setValue(static_cast<int>(std::min(scan_tried_, scan_total_)));
    scan_bar_->setFormat(
        Text(text::kScanProgress).arg(scan_tried_).arg(scan_total_).arg(scan_found_));
  }
  // The summary ends the run. RunEnded refreshes the controls and details itself, so the other
  // branch does that for a run still going.
  if (batch.summary) {
    RunEnded(std::move(*batch.summary));
  } else {
    ShowDetails();
    UpdateControls();
  }
}

// Closes the run in the window and hands the results to the record writer. The kind is copied
// first because run_ is cleared at once, and the steps below still depend on it.
void FleetWindow::RunEnded(std::vector<DeviceResult> results) {
  tick_->stop();
  const RunKind kind = run_;
  run_ = RunKind::kNone;
  model_->EndRun();
  // Must come before the results are moved into Finish. It is what makes a retry possible.
  if (kind == RunKind::kUpdate) RememberUpdate(results);
  if (kind == RunKind::kScan) {
    scan_bar_->setVisible(false);
    // After a scan the list is saved again; the other kinds of run do not do this here.
    RememberList();
  }
  // The record of every run, written without asking; the window goes on meanwhile, and takes
  // no new run until it is in place.
  std::optional<records::RunFile> file;
  if (kind == RunKind::kUpdate && run_file_) {
    file = run_file_;
    // The boxes were disabled during the run and are enabled again only by UpdateControls below,
    // so they still show what the run was started with.
    file->allow_other_model = allow_other_model_box_->isChecked();
    file->allow_older = allow_older_box_->isChecked();
  }
  record_pending_ = true;
  records_.Finish(options_.reports_folder, std::chrono::system_clock::now(), std::move(results),
                  std::move(file), [this](const records::WrittenReport& written) {
                    // Queued to the window's event loop, so RecordWritten touches the widgets in
                    // their own thread and runs after RunEnded has returned, however soon the
                    // writer is done. The report is captured by value because the reference may no
                    // longer be valid by then.
                    QMetaObject::invokeMethod(
                        this, [this, written] { RecordWritten(written); }, Qt::QueuedConnection);
                  });
  RefreshModelFilter();
  ShowDetails();
  UpdateControls();
}

// Last step of every run: it reports where the record went or why it failed, and lets the controls
// go back to idle. On a failure last_report_ keeps the path of the earlier report.
void FleetWindow::RecordWritten(const records::WrittenReport& written) {
  record_pending_ = false;
  if (written.error.empty()) {
    last_report_ = QString::fromStdString(written.jsonl_path);
    ShowMessage(Text(text::kReportWritten).arg(last_report_));
  } else {
    ShowMessage(Text(text::kReportFailed).arg(QString::fromStdString(written.error)));
  }
  UpdateControls();
  // Takes up the close request that closeEvent turned down or CloseForTermination put off. A
  // record that could not be written does not hold the window open.
  if (closing_) close();
}

// Goes through the devices as the update was given them, not through the results. A device the run
// never reached is thus remembered too, with a null result, and DevicesToRerun can judge it.
void FleetWindow::RememberUpdate(const std::vector<DeviceResult>& results) {
  // Points into results and is used within this function only. Should a device have two results,
  // emplace keeps the first.
  std::map<std::string, const DeviceResult*, std::less<>> by_device;
  for (const auto& result : results) by_device.emplace(result.device, &result);
  last_update_.clear();
  for (const DeviceTarget& device : update_devices_) {
    const auto found = by_device.find(device.Label());
    last_update_.push_back(
        RecordedDeviceOf(device, found != by_device.end() ? found->second : nullptr));
  }
}

// Derives each enabled state afresh from the current members, so it can be called after any change
// and in any order. Saving the list, exporting and opening the reports are not listed because they
// stay available during a run.
void FleetWindow::UpdateControls() {
  const bool idle = !Running();
  find_action_->setEnabled(idle);
  add_action_->setEnabled(idle);
  open_list_action_->setEnabled(idle);
  remove_action_->setEnabled(idle && model_->Rows() > 0);
  choose_file_action_->setEnabled(idle);
  choose_library_action_->setEnabled(idle);
  part_field_->setEnabled(idle);
  // The casts give the list one element type, which the loop needs to deduce it from spin boxes
  // and check boxes together. Locking these fields also keeps them equal to the settings of the
  // run that is going on.
  for (QWidget* field :
       {static_cast<QWidget*>(parallel_field_), static_cast<QWidget*>(canary_field_),
        static_cast<QWidget*>(max_failures_field_), static_cast<QWidget*>(strict_box_),
        static_cast<QWidget*>(verify_box_), static_cast<QWidget*>(allow_other_model_box_),
        static_cast<QWidget*>(allow_older_box_)}) {
    field->setEnabled(idle);
  }
  const int checked = model_->CheckedCount();
  update_action_->setEnabled(idle && FirmwareReady() && checked > 0);
  // Enabled while devices are left to retry, even if the file has changed since; RetryFailed then
  // explains the difference instead of starting.
  retry_action_->setEnabled(idle && FirmwareReady() && !DevicesToRetry().empty());
  identify_action_->setEnabled(idle && model_->Rows() > 0);
  stop_action_->setEnabled(!idle);
  counts_->setText(Text(text::kCounts).arg(model_->Rows()).arg(checked));
}

// Builds the text for the current row from scratch, line by line, and leaves out the lines that do
// not apply. The current row is the one with the focus, which need not be the only one selected.
void FleetWindow::ShowDetails() {
  // Called on every tick of a run: an unchanged text is left alone, as setting it lays the whole
  // pane out again.
  const auto show = [this](const QString& shown) {
    if (details_->toPlainText() != shown) details_->setPlainText(shown);
  };
  const QModelIndex current = table_->selectionModel()->currentIndex();
  // The view's index is translated to a row of the table model; -1 stands for no current row and
  // ends in the same text as a row out of range.
  const int row_index = current.isValid() ? filter_->mapToSource(current).row() : -1;
  if (row_index < 0 || row_index >= model_->Rows()) {
    show(Text(text::kDetailsNone));
    return;
  }
  const FleetRow& row = model_->Row(row_index);
  QStringList lines;
  const auto line = [&](const LocalText& name, const QString& value) {
    lines << Text(name) + QStringLiteral(": ") + value;
  };
  QString mac = Text(text::kDetailsMacDefault);
  if (row.target.hardware_address) {
    // The list format is used to spell the hardware address, so both show it alike. For a line
    // "device mac" the part after the first space is kept, and trimmed() takes off the line end.
    const std::string listed = FormatDeviceList({row.target});
    mac = QString::fromStdString(listed.substr(listed.find(' ') + 1)).trimmed();
  }
  line(text::kDetailsDevice, QString::fromStdString(row.label) + QStringLiteral("    ") +
                                 Text(text::kDetailsMac) + QStringLiteral(": ") + mac);
  if (row.identified) {
    line(text::kDetailsModel, FleetTableModel::DeviceText(row.name) + QStringLiteral("    ") +
                                  Text(text::kDetailsVersion) + QStringLiteral(": ") +
                                  FleetTableModel::DeviceText(row.version));
    line(text::kDetailsValue2, Hex(row.value2));
  }
  if (row.identified && library_) {
    // Which file the update gives this device, and why that one, before anything is written.
    const LibraryFile* file = library_->For(row.name);
    line(text::kDetailsFile,
         file == nullptr
             ? Text(text::kDetailsNoFileForModel)
             : Text(text::kDetailsFileGiven)
                   .arg(FromUtf8(file->name), FleetTableModel::DeviceText(file->version).trimmed(),
                        QString::fromStdString(file->sha256)));
  }
  QString state = model_->StateCell(row);
  if (row.state == RowState::kOtherModel)
    state += QStringLiteral(" (") + Text(text::kDoesNotFit) + QStringLiteral(")");
  const QString progress = model_->ProgressText(row);
  if (!progress.isEmpty()) state += QStringLiteral("    ") + progress;
  line(text::kDetailsState, state);
  if (row.result) {
    // The whole text, its line breaks included, as the dialog's status line shows it.
    QString whole;
    // An engine status with a full text is shown in the window's language, with the reason for the
    // failure added. In the other cases whole stays empty and the general result text takes its
    // place.
    if (const auto engine = row.result->status.Engine()) {
      if (const auto full = StatusText(*engine, language_)) {
        whole = FromUtf8(std::string(*full) + FailureReasonText(*row.result, language_));
      }
    }
    if (whole.isEmpty()) whole = QString::fromStdString(ResultText(*row.result, language_));
    line(text::kDetailsResult,
         (row.result->outcome == DeviceOutcome::kSkipped
              ? QString()
              : QString::number(OutcomeNumber(row.result->status)) + QStringLiteral("  ")) +
             whole);
    // The fleet layer words it in English, as the records keep it.
    if (!row.result->hint.empty()) lines << QStringLiteral("  ") + FromUtf8(row.result->hint);
  }
  // Shows how far the transfer got, for example 40 of 120 pieces, for a device that was left in
  // update mode.
  if (row.result && row.result->left_in_update_mode) {
    line(text::kDetailsLeftBehind, Text(text::kDetailsLeftInUpdateMode)
                                       .arg(row.result->pieces_written)
                                       .arg(row.result->pieces_total));
  }
  if (row.result && row.result->verify_asked) {
    // Stands when a check was asked for but no version came back. With a version, the text says
    // what the device reports and whether that passed the check.
    QString after = Text(text::kDetailsNotIdentified);
    if (row.result->version_after) {
      after = FleetTableModel::DeviceText(*row.result->version_after) + QStringLiteral("  (") +
              Text(row.result->verified ? text::kDetailsVerified : text::kDetailsNotVerified) +
              QStringLiteral(")");
    }
    line(text::kDetailsVersionAfter, after);
  }
  if (!row.warnings.empty()) {
    lines << Text(text::kDetailsWarnings) + QStringLiteral(":");
    for (const auto& warning : row.warnings)
      lines << QStringLiteral("  ") + FromUtf8(WarningText(warning, language_));
  }
  if (!row.recent.empty()) {
    lines << Text(text::kDetailsRecent) + QStringLiteral(":");
    for (const auto& [status, english] : row.recent) {
      // The text is made again from the status, so earlier entries follow a change of language;
      // the English text stored beside it is not shown here.
      const std::string local = OutcomeText(status, language_);
      lines << QStringLiteral("  %1  %2").arg(OutcomeNumber(status)).arg(FromUtf8(local));
    }
  }
  show(lines.join(QLatin1Char('\n')));
}

// Rebuilds the list of models from the identified rows, sorted and without duplicates, and keeps
// the operator's choice if that model is still there. It runs when a run ends or the list or
// language changes, not on each tick, so the entries do not move during a run.
void FleetWindow::RefreshModelFilter() {
  const QString chosen = model_filter_->currentIndex() > 0
                             ? model_filter_->itemData(model_filter_->currentIndex()).toString()
                             : QString();
  std::set<QString> names;
  for (int i = 0; i < model_->Rows(); ++i) {
    if (model_->Row(i).identified) names.insert(FleetTableModel::DeviceText(model_->Row(i).name));
  }
  // Clearing and refilling would otherwise send index changes and filter the table again for each
  // one. As no signal goes out, the filter is set by hand in the last line.
  const QSignalBlocker quiet(model_filter_);
  model_filter_->clear();
  model_filter_->addItem(Text(text::kAll));
  int index = 0;
  for (const QString& name : names) {
    model_filter_->addItem(name.isEmpty() ? QStringLiteral("\"\"") : name, name);
    // count() - 1 is the item just added: with "all", A and B in the list and B chosen, the index
    // is 2. If the chosen model is gone, the index stays 0 and every model is shown.
    if (name == chosen) index = model_filter_->count() - 1;
  }
  model_filter_->setCurrentIndex(index);
  filter_->SetModelFilter(index == 0 ? QString() : chosen);
}

// Keeps the current list for the next start; an empty path in the options turns this off. It is a
// convenience beside the real work, so a failure is neither reported nor thrown, which is why
// create_directories is given an error code.
void FleetWindow::RememberList() const {
  if (options_.remembered_list.empty()) return;
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(options_.remembered_list).parent_path(),
                                      error);
  WriteText(QString::fromStdString(options_.remembered_list),
            FormatDeviceList(model_->Targets(), {"ostrel-fleet: the last device list"}));
}

// A message may quote a list line, an address or a path as given: every character of it shows.
void FleetWindow::ShowMessage(const QString& shown) {
  message_->setText(QString::fromStdString(DisplayText(shown.toStdString())));
}

QString FleetWindow::Message() const { return message_->text(); }

// Ends the window without asking anything. The first request during a run stops it gently and
// waits up to stop_grace; a second request, or no grace at all, goes straight to close(), which
// interrupts at once.
void FleetWindow::CloseForTermination() {
  // A file dialog or question open on top holds its own loop, and with it the window.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (dialog != nullptr && dialog->isVisible()) dialog->reject();
  }
  // Set before anything else is decided: closeEvent then skips its question, and RecordWritten
  // closes the window when the run ends within the grace.
  closing_ = true;
  // A service manager that asks the window to end gets what Stop gives: no device is left
  // holding part of an image unless it takes longer than the grace, or asks again.
  if (Running() && ++terminations_ == 1 && options_.stop_grace.count() > 0) {
    // If the operator has already pressed Stop, another call would count as the second press and
    // cut the run off at once, losing the grace.
    if (stop_presses_ == 0) Stop();
    // With the window as context the timer does nothing once the window is gone. If the run is
    // still going after the grace, close() takes the hard way.
    QTimer::singleShot(options_.stop_grace, this, [this] {
      if (Running()) close();
    });
    return;
  }
  close();
}

// When idle, the list is saved and the window closes. During a run the event is refused and the
// close happens later: the interrupt ends the run, Tick passes the summary to RunEnded, the record
// is written, and RecordWritten calls close() again, which then finds the window idle.
void FleetWindow::closeEvent(QCloseEvent* event) {
  if (!Running()) {
    RememberList();
    event->accept();
    return;
  }
  // Only an update is worth a question, since a scan or an identification can simply be repeated.
  // closing_ means the decision has been made, so nothing is asked again.
  if (run_ == RunKind::kUpdate && !closing_ && !confirm_(this, Text(text::kCloseQuestion))) {
    event->ignore();
    return;
  }
  // As Stop twice; the window closes once the run has ended and its record is written.
  closing_ = true;
  // Keeps the count in step with the hard interrupt below, so a later press of Stop is not taken
  // for a first, gentle one.
  stop_presses_ = 2;
  host_.Interrupt(true);
  ShowMessage(Text(text::kStoppingNow));
  event->ignore();
}

}  // namespace ostrel
