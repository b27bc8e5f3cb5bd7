// A folder of firmware files for a site of mixed models: each device is given the newest file
// whose product names its model.
#include "fleet/firmware_library.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "fleet/device_text.h"
#include "fleet/image_inspection.h"
#include "fleet/versions.h"
#include "image/device_models.h"
#include "image/sha256.h"
#include "platform/utf8_path.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

std::string Utf8Name(const fs::path& path) {
  const std::u8string name = path.filename().u8string();
  return {name.begin(), name.end()};
}

// A product or version as the words about it show it (the quotes are the language's own).
std::string Shown(std::string_view latin1) { return Latin1ToUtf8(WithoutTrailingBlanks(latin1)); }

// What the folder holds, by name; a folder too large to be a library is said so before any
// of it is read.
struct Entries {
  std::vector<fs::directory_entry> entries;
  std::optional<FileReason> refusal;
};

Entries ListFolder(const std::string& folder, FirmwarePart part) {
  Entries listed;
  std::error_code error;
  fs::directory_iterator entry(PathFromUtf8(folder), error);
  if (error) {
    listed.refusal = FileReason(FileCause::kCannotList, {folder, error.message()}, part);
    return listed;
  }
  for (; entry != fs::directory_iterator(); entry.increment(error)) {
    if (error) break;
    if (listed.entries.size() == kMaxLibraryEntries) {
      listed.refusal = FileReason(FileCause::kTooManyEntries,
                                  {folder, std::to_string(kMaxLibraryEntries)}, part);
      return listed;
    }
    listed.entries.push_back(*entry);
  }
  if (error) {
    listed.refusal = FileReason(FileCause::kCannotList, {folder, error.message()}, part);
    return listed;
  }
  std::ranges::sort(listed.entries, {}, [](const fs::directory_entry& e) { return e.path(); });
  return listed;
}

class LibraryBuilder {
 public:
  LibraryBuilder(const std::string& folder, FirmwarePart part) {
    library_->folder = folder;
    library_->part = part;
  }

  // False once the folder is refused.
  bool Take(const fs::directory_entry& entry) {
    const std::string name = Utf8Name(entry.path());
    std::error_code error;
    // A pipe or a device node is never opened: reading one could wait for ever.
    if (entry.is_directory(error)) return LeaveOut(name, FileCause::kFolderInLibrary);
    if (!entry.is_regular_file(error)) return LeaveOut(name, FileCause::kNotRegularFile);
    const std::u8string path = entry.path().u8string();
    const InspectReport report = InspectFirmware({path.begin(), path.end()}, library_->part);
    if (report.refusal) return LeaveOut(name, *report.refusal);
    const DeviceModel* model = ModelNamedBy(report.product);
    if (model == nullptr) {
      return LeaveOut(name, FileCause::kNoKnownModel, {Shown(report.product)});
    }
    if (!VersionsComparable(report.version, report.version)) {
      return LeaveOut(name, FileCause::kVersionWithoutOrder, {Shown(report.version)});
    }
    LibraryFile file;
    file.name = name;
    file.path = report.path;
    file.model = std::string(model->name);
    file.product = report.product;
    file.version = report.version;
    file.size = report.image->bytes.size();
    file.sha256 = Sha256Hex(report.image->bytes);
    file.image = report.image;
    return Add(std::move(file));
  }

  LibraryLoad Finish() && {
    LibraryLoad load;
    if (refusal_) {
      load.refusal = std::move(refusal_);
    } else {
      load.library = std::move(library_);
    }
    return load;
  }

  bool Refuse(FileReason why) {
    refusal_ = std::move(why);
    return false;
  }

 private:
  bool LeaveOut(const std::string& name, FileReason reason) {
    library_->left_out.push_back({name, std::move(reason)});
    return true;
  }
  bool LeaveOut(const std::string& name, FileCause cause, std::vector<std::string> named = {}) {
    return LeaveOut(name, FileReason(cause, std::move(named), library_->part));
  }

  bool Refuse(FileCause cause, std::vector<std::string> named) {
    named.insert(named.begin(), library_->folder);
    return Refuse(FileReason(cause, std::move(named), library_->part));
  }

  bool Add(LibraryFile file) {
    LibraryFile* newest = nullptr;
    for (LibraryFile& other : library_->files) {
      if (other.model != file.model) continue;
      switch (CompareVersions(other.version, file.version)) {
        case VersionOrder::kSame:
          if (other.sha256 == file.sha256) {
            return LeaveOut(file.name, FileCause::kSameImage, {other.name});
          }
          return Refuse(FileCause::kSameVersionDiffers,
                        {other.name, file.name, file.model, Shown(file.version)});
        case VersionOrder::kUnordered:
          return Refuse(FileCause::kVersionsUnordered, {other.name, Shown(other.version), file.name,
                                                        Shown(file.version), file.model});
        case VersionOrder::kOlder:
        case VersionOrder::kNewer:
          break;
      }
      if (other.image) newest = &other;
    }
    // Only the newest of a model is ever sent: an older one's bytes go at once.
    if (newest != nullptr) {
      if (CompareVersions(newest->version, file.version) == VersionOrder::kNewer) {
        file.image.reset();
      } else {
        newest->image.reset();
      }
    }
    library_->files.push_back(std::move(file));
    return true;
  }

  std::shared_ptr<FirmwareLibrary> library_ = std::make_shared<FirmwareLibrary>();
  std::optional<FileReason> refusal_;
};

}  // namespace

// The image test singles out the newest file of the model. The pointer leads into files, so it
// holds only while the library lives and that list is unchanged.
const LibraryFile* FirmwareLibrary::For(std::string_view device_name) const {
  const DeviceModel* model = FindModel(device_name);
  if (model == nullptr) return nullptr;
  const auto found = std::ranges::find_if(files, [model](const LibraryFile& file) {
    return file.image != nullptr && file.model == model->name;
  });
  return found == files.end() ? nullptr : &*found;
}

LibraryLoad LoadFirmwareLibrary(const std::string& folder, FirmwarePart part) {
  LibraryBuilder builder(folder, part);
  const Entries listed = ListFolder(folder, part);
  if (listed.refusal) {
    builder.Refuse(*listed.refusal);
    return std::move(builder).Finish();
  }
  for (const auto& entry : listed.entries) {
    if (!builder.Take(entry)) break;
  }
  return std::move(builder).Finish();
}

}  // namespace ostrel
