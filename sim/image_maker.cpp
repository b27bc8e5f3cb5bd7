#include "sim/image_maker.h"

#include <algorithm>
#include <charconv>

#include "image/firmware_image.h"
#include "platform/joined_text.h"

namespace ostrel {
namespace {

bool Printable(char c) { return c >= 0x20 && c <= 0x7e; }
bool Digit(char c) { return c >= '0' && c <= '9'; }

// The five bytes that the image rules show as `text`.
std::optional<std::string> StoredVersion(std::string_view text) {
  // The shown form loses its dot: "V3.002" is stored as 'V', '3', '0', '0', '2'. The length check
  // comes first, so the fixed positions exist.
  if (text.size() == 6 && (text[0] == 'V' || text[0] == 'R') && Digit(text[1]) && text[2] == '.' &&
      std::all_of(text.begin() + 3, text.end(), Digit)) {
    return std::string{text[0], text[1], text[3], text[4], text[5]};
  }
  if (text.size() == 5 && std::all_of(text.begin(), text.end(), Printable)) {
    return std::string(text);
  }
  return std::nullopt;
}

// The whole text must be digits of the base: "12x", a sign, an empty text and a number beyond 64
// bits all give nullopt. A "0x" prefix is not understood either, so the caller strips it.
std::optional<uint64_t> ParseNumber(std::string_view text, int base) {
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

MadeImage MakeFirmwareImage(const ImageRecipe& recipe) {
  const auto limit = SendSizeLimitFor(recipe.size, recipe.part);
  if (!limit) {
    return {{}, "the size " + std::to_string(recipe.size) + " is not an accepted image size"};
  }
  const auto version = StoredVersion(recipe.version);
  if (!version) {
    return {{}, "the version must read like V3.002 or be five printable characters"};
  }
  if (recipe.product.size() > kProductShownLength ||
      !std::all_of(recipe.product.begin(), recipe.product.end(), Printable)) {
    return {{}, "the product must be at most 14 printable characters"};
  }
  MadeImage made;
  made.bytes.resize(recipe.size);
  // The filler starts from a fixed value and relies on 32-bit wraparound, so the same recipe gives
  // the same bytes each time.
  uint32_t x = 0x12345678;
  for (uint8_t& byte : made.bytes) {
    x = x * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(x >> 16);
  }
  // The version and product go where the image ends for this part and size, which need not be the
  // end of the file. They are written after the filler, which would otherwise overwrite them.
  const uint32_t end = ImageLength(recipe.size, *limit);
  std::copy(version->begin(), version->end(), made.bytes.begin() + (end - kVersionBack));
  const auto product = made.bytes.begin() + (end - kProductBack);
  // The whole field is cleared first, so that a short product is followed by zeros and not by
  // filler that would read as part of its name.
  std::fill_n(product, kProductFieldLength, uint8_t{0});
  std::copy(recipe.product.begin(), recipe.product.end(), product);
  return made;
}

// Takes one item up to the next comma on each pass. "A:V3.002,B:V3.010" gives two models; an empty
// text or a trailing comma leaves an empty item, which has no colon and fails the whole list.
std::optional<std::vector<ModelVersion>> ParseModelList(std::string_view text) {
  std::vector<ModelVersion> models;
  while (true) {
    const std::string_view item = text.substr(0, text.find(','));
    const size_t colon = item.find(':');
    const auto good = [](std::string_view part) {
      return !part.empty() && part.size() <= kProductShownLength &&
             std::all_of(part.begin(), part.end(), Printable);
    };
    // The missing colon is tested first because the later conditions cut the item at it. A version
    // is held here only to length and printable characters, not to the form StoredVersion wants.
    if (colon == std::string_view::npos || !good(item.substr(0, colon)) ||
        !good(item.substr(colon + 1)) || item.substr(colon + 1).find(':') != item.npos) {
      return std::nullopt;
    }
    models.push_back({std::string(item.substr(0, colon)), std::string(item.substr(colon + 1))});
    // An item as long as the remaining text means that no comma is left. Otherwise the comma is
    // removed along with the item.
    if (item.size() == text.size()) return models;
    text.remove_prefix(item.size() + 1);
  }
}

std::optional<FirmwarePart> ParsePartName(std::string_view text) {
  if (const auto named = PartNamed(text)) return named;
  for (const FirmwarePart part : kFirmwareParts) {
    if (text == std::to_string(PartNumber(part))) return part;
  }
  return std::nullopt;
}

// Hexadecimal texts take no unit, while decimal ones may: "2M" is 2 * 1048576 = 2097152.
std::optional<uint64_t> ParseByteCount(std::string_view text) {
  if (text.starts_with("0x") || text.starts_with("0X")) {
    return ParseNumber(text.substr(2), 16);
  }
  uint64_t unit = 1;
  for (const auto& [suffix, size] : {std::pair<std::string_view, uint64_t>{"KiB", 1024},
                                     {"K", 1024},
                                     {"MiB", 1024 * 1024},
                                     {"M", 1024 * 1024}}) {
    if (text.ends_with(suffix)) {
      text.remove_suffix(suffix.size());
      unit = size;
      break;
    }
  }
  const auto count = ParseNumber(text, 10);
  // Dividing the maximum by the unit finds an overflow before the multiplication could wrap.
  if (!count || *count > UINT64_MAX / unit) {
    return std::nullopt;
  }
  return *count * unit;
}

const std::string_view kImageMakerUsage =
    "Usage: ostrel-devsim --make-image FILE [--part boot|program|font] [--size N]\n"
    "                     [--product TEXT] [--version TEXT]\n"
    "       ostrel-devsim --make-image DIR --models NAME:VERSION,... [--part P] [--size N]\n"
    "Writes a firmware image that the update program accepts: N an accepted file size\n"
    "(1M, 2M, 3M, 4M, 0x620000 or 0x700000; default 1M), the version where the program reads\n"
    "it (default V3.002) and the product (default Vexo32-K); the part (default program)\n"
    "decides where the image ends and so where those two go. With --models, one image per\n"
    "model into the folder DIR (made when missing), named NAME_VERSION.bin.\n";

std::optional<ImageRequest> ParseImageRequest(std::span<const std::string_view> args,
                                              std::string& error) {
  ImageRequest request;
  bool has_path = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view name = args[i];
    std::optional<std::string_view> value;
    if (const size_t equals = name.find('='); equals != std::string_view::npos) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    }
    if (!value) {
      error = std::string(name) + " needs a value";
      return std::nullopt;
    }
    bool good = true;
    if (name == "--make-image") {
      request.path = std::string(*value);
      has_path = !value->empty();
      good = has_path;
    } else if (name == "--part") {
      const auto part = ParsePartName(*value);
      good = part.has_value();
      request.recipe.part = part.value_or(FirmwarePart::kProgram);
    } else if (name == "--size") {
      const auto size = ParseByteCount(*value);
      good = size.has_value();
      request.recipe.size = size.value_or(0);
    } else if (name == "--product") {
      request.recipe.product = std::string(*value);
    } else if (name == "--version") {
      request.recipe.version = std::string(*value);
    } else if (name == "--models") {
      auto models = ParseModelList(*value);
      good = models.has_value();
      request.models = std::move(models).value_or(std::vector<ModelVersion>{});
    } else {
      error = JoinText({"'", name, "' does not go with --make-image"});
      return std::nullopt;
    }
    if (!good) {
      error = "bad value '" + std::string(*value) + "' for " + std::string(name);
      return std::nullopt;
    }
  }
  if (!has_path) {
    error = "--make-image needs a file name";
    return std::nullopt;
  }
  return request;
}

}  // namespace ostrel
