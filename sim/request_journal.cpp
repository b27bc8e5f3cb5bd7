// Recording requests for the log, standard error and waiting threads.
#include "sim/request_journal.h"

#include <iostream>

namespace ostrel {

// Reports a finished request to standard error and the log, then stores it under the mutex and
// wakes the threads in WaitFor. The log is written before the lock is taken, so readers do not
// wait for the file.
void RequestJournal::Record(RequestRecord record) {
  for (const std::string& violation : record.violations) {
    std::cerr << "devsim: connection " << record.connection << ": " << record.name
              << ": violation: " << violation << "\n";
  }
  if (log_) {
    log_->Append(record);
  }
  {
    std::lock_guard lock(mutex_);
    // Copied first, because the move below takes the record's own list.
    violations_.insert(violations_.end(), record.violations.begin(), record.violations.end());
    requests_.push_back(std::move(record));
  }
  recorded_.notify_all();
}

void RequestJournal::Note(std::string_view line) {
  if (log_) {
    log_->AppendLine(line);
  }
}

std::vector<RequestRecord> RequestJournal::Requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<std::string> RequestJournal::Violations() const {
  std::lock_guard lock(mutex_);
  return violations_;
}

bool RequestJournal::WaitFor(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Requests recorded before the call count too, and a wake with too few goes back to waiting.
  return recorded_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

}  // namespace ostrel
