// A fresh folder under the system's temporary folder, removed with its contents when the
// owner goes, so that runs without an output folder leave nothing behind.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

class TemporaryFolder {
 public:
  // A new folder named `prefix` and a random suffix, readable by its owner only; nullopt,
  // with `error` saying why, when none can be made.
  static std::optional<TemporaryFolder> Create(std::string_view prefix, std::string& error);

  ~TemporaryFolder();
  TemporaryFolder(TemporaryFolder&& other) noexcept;
  TemporaryFolder& operator=(TemporaryFolder&& other) noexcept;
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::string& path() const { return path_; }

 private:
  explicit TemporaryFolder(std::string path) : path_(std::move(path)) {}
  void Remove();

  std::string path_;  // empty once moved from
};

}  // namespace ostrel
