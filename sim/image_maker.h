// Firmware images for trying the program out: any accepted size, with the version and product
// where the image rules read them and a pattern elsewhere that differs at every position (so a
// misplaced range shows, and the link's escape bytes occur).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/firmware_part.h"

namespace ostrel {

struct ImageRecipe {
  FirmwarePart part = FirmwarePart::kProgram;
  uint64_t size = 0x100000;          // must be an accepted file size
  std::string product = "Vexo32-K";  // at most 14 bytes, printable
  std::string version = "V3.002";    // as shown (V3.002, R1.234) or the five stored bytes
};

struct MadeImage {
  std::vector<uint8_t> bytes;
  std::string error;  // set, with no bytes, when the recipe cannot be made
};

MadeImage MakeFirmwareImage(const ImageRecipe& recipe);

// One model of a mixed site: a device name and the version it runs, or a file's product and
// version.
struct ModelVersion {
  std::string name;
  std::string version;
};

// "Vexo32-K:V1.234,M-Family:V1.000": each name at most 14 printable characters without ',' or
// ':'; nullopt for anything else.
std::optional<std::vector<ModelVersion>> ParseModelList(std::string_view text);

struct ImageRequest {
  std::string path;
  ImageRecipe recipe;
  // With --models, `path` is a folder and one image is made for each: product and version
  // the model's, named NAME_VERSION.bin.
  std::vector<ModelVersion> models;
};

// `--make-image FILE` with `--part`, `--size`, `--product` and `--version`, each optional, or
// `--make-image DIR --models LIST`;
// nullopt with `error` set when anything else is given or a value is bad.
std::optional<ImageRequest> ParseImageRequest(std::span<const std::string_view> args,
                                              std::string& error);
extern const std::string_view kImageMakerUsage;

// "boot", "program" or "font", or the part's number.
std::optional<FirmwarePart> ParsePartName(std::string_view text);
// A byte count: decimal, 0x hexadecimal, or with a K/KiB or M/MiB suffix (1024-based).
std::optional<uint64_t> ParseByteCount(std::string_view text);

}  // namespace ostrel
