#include "sim/temporary_folder.h"

#include <filesystem>
#include <random>
#include <utility>

namespace ostrel {
namespace {

constexpr int kAttempts = 100;

std::string RandomSuffix(std::mt19937_64& random) {
  static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::uniform_int_distribution<size_t> pick(0, kLetters.size() - 1);
  std::string suffix(8, ' ');
  for (char& letter : suffix) {
    letter = kLetters[pick(random)];
  }
  return suffix;
}

}  // namespace

std::optional<TemporaryFolder> TemporaryFolder::Create(std::string_view prefix,
                                                       std::string& error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    error = "cannot find the temporary folder: " + ec.message();
    return std::nullopt;
  }
  std::mt19937_64 random(std::random_device{}());
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const fs::path candidate = base / (std::string(prefix) + RandomSuffix(random));
    // create_directory reports an existing folder as not created, so another process's
    // folder of the same name is never taken over.
    if (fs::create_directory(candidate, ec)) {
      fs::permissions(candidate, fs::perms::owner_all, fs::perm_options::replace, ec);
      return TemporaryFolder(candidate.string());
    }
    if (ec) {
      break;
    }
  }
  error = "cannot create a temporary output folder in " + base.string() +
          (ec ? ": " + ec.message() : std::string());
  return std::nullopt;
}

TemporaryFolder::~TemporaryFolder() { Remove(); }

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : path_(std::exchange(other.path_, std::string())) {}

TemporaryFolder& TemporaryFolder::operator=(TemporaryFolder&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, std::string());
  }
  return *this;
}

void TemporaryFolder::Remove() {
  if (path_.empty()) {
    return;
  }
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

}  // namespace ostrel
