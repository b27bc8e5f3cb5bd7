// A device list put into the table a slice at a time, one slice a turn of the window's loop.
#include "fleet_window/list_loader.h"

#include <QTimer>
#include <algorithm>
#include <span>
#include <utility>

#include "fleet_window/fleet_table_model.h"

namespace ostrel {

ListLoader::ListLoader(FleetTableModel& model, QObject* parent)
    : QObject(parent), model_(model), turn_(new QTimer(this)) {
  // A timer of no delay: each slice is a turn of its own, and the loop handles what else waits
  // (the table's repaint, the operator's input) between them.
  turn_->setInterval(0);
  connect(turn_, &QTimer::timeout, this, &ListLoader::Next);
}

void ListLoader::Load(std::vector<DeviceTarget> devices, std::function<void()> loaded) {
  turn_->stop();
  devices_ = std::move(devices);
  loaded_ = std::move(loaded);
  loading_ = true;
  next_ = std::min(kSlice, devices_.size());
  model_.Replace(std::span(devices_).first(next_));
  model_.Reserve(devices_.size());
  if (next_ < devices_.size()) {
    turn_->start();
    return;
  }
  Next();
}

void ListLoader::Next() {
  Append(kSlice);
  if (next_ < devices_.size()) return;
  turn_->stop();
  loading_ = false;
  devices_ = {};
  if (auto loaded = std::exchange(loaded_, nullptr)) loaded();
}

void ListLoader::Complete() {
  if (!loading_) return;
  turn_->stop();
  Append(devices_.size());
  loading_ = false;
  devices_ = {};
  loaded_ = nullptr;
}

void ListLoader::Append(size_t count) {
  const size_t take = std::min(count, devices_.size() - next_);
  if (take > 0) model_.Append(std::span(devices_).subspan(next_, take));
  next_ += take;
}

}  // namespace ostrel
