// The window's records written on a thread of their own, in the order they were asked for.
#include "fleet_window/record_writer.h"

#include <utility>

namespace ostrel {

RecordWriter::RecordWriter() : thread_([this] { Work(); }) {}

RecordWriter::~RecordWriter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so the change cannot fall between the worker's check of its condition
    // and its sleep, where the wake-up would be lost and the join would hang.
    ending_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void RecordWriter::Begin(std::string folder, std::chrono::system_clock::time_point when,
                         std::vector<DeviceTarget> devices, std::optional<records::RunFile> file) {
  Post([this, folder = std::move(folder), when, devices = std::move(devices),
        file = std::move(file)] { journal_.Begin(folder, when, devices, file); });
}

void RecordWriter::Ended(DeviceResult result) {
  Post([this, result = std::move(result)] { journal_.Ended(result); });
}

void RecordWriter::Finish(std::string folder, std::chrono::system_clock::time_point when,
                          std::vector<DeviceResult> results, std::optional<records::RunFile> file,
                          Written written) {
  Post([this, folder = std::move(folder), when, results = std::move(results),
        file = std::move(file), written = std::move(written)]() mutable {
    const records::WrittenReport report =
        journal_.Begun() ? journal_.Finish(results, file)
                         : records::WriteRunReport(folder, when, results, file);
    written(report, std::move(results));
  });
}

void RecordWriter::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  wake_.notify_one();
}

void RecordWriter::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
    // Tested on the queue, not on ending_: with two jobs left at the end, both run before the
    // return.
    if (jobs_.empty()) return;  // ending, and nothing left to write
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked while the job writes, so Post waits only for queue changes, never for the disk.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace ostrel
