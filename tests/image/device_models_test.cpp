// Device models: which names get large program images, which piece layout, and which are updated.
#include "image/device_models.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "image/firmware_image.h"
#include "image/piece_layout.h"

namespace ostrel {
namespace {

// Where the second piece of a 3 MiB + 0xF010 image begins tells the two layouts apart.
constexpr uint32_t kImageLength = 0x30F010;
// The two offsets lie 0x80000 apart, so one look at the second piece shows which layout was
// picked.
constexpr uint32_t kTwoPieceSecond = 0x18F010;
constexpr uint32_t kSixPieceSecond = 0x10F010;

// Layout and size limit go by how the name begins, acceptance by the whole name: "Vexo32-K 2" gets
// the large images of its model but is not accepted. The name with an embedded zero is nine
// characters long, and that one extra character is enough to refuse it.
TEST(DeviceModelRules, NamesDecideLayoutLimitAndAcceptance) {
  const struct {
    const char* label;
    std::optional<std::string> name;
    uint32_t second_piece_offset;
    bool large_program_images;
    bool accepted;
  } cases[] = {
      {"two-piece model with a suffix", "Q-Family 16", kTwoPieceSecond, true, false},
      {"two-piece model, bare", "Q-Family", kTwoPieceSecond, true, false},
      {"updated model", "Vexo32-K", kSixPieceSecond, true, true},
      {"updated model with a suffix", "Vexo32-K 2", kSixPieceSecond, true, false},
      {"embedded zero after the name", std::string("Vexo32-K\0", 9), kSixPieceSecond, true, false},
      {"other large model", "M-Family X", kSixPieceSecond, true, false},
      {"cut-short name", "Q-Famil", kSixPieceSecond, false, false},
      {"case matters", "q-family 16", kSixPieceSecond, false, false},
      {"leading blank", " Vexo32-K", kSixPieceSecond, false, false},
      {"unknown model", "Other", kSixPieceSecond, false, false},
      {"empty name", "", kSixPieceSecond, false, false},
      {"not yet named", std::nullopt, kSixPieceSecond, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Takes the optional as it is: a device not yet named gets the six-piece layout, like an
    // unknown one.
    const auto second = NextPiece(1, kImageLength, c.name);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->offset, c.second_piece_offset);
    // The other two rules want a plain string, so a missing name is judged as an empty one, which
    // both refuse.
    const std::string name = c.name.value_or(std::string());
    EXPECT_EQ(TakesLargeProgramImages(name), c.large_program_images);
    EXPECT_EQ(AcceptedForUpdate(name), c.accepted);
  }
}

TEST(DeviceModelRules, FindModelReturnsTheRowTheNameBeginsWith) {
  for (const auto& model : kDeviceModels) {
    SCOPED_TRACE(std::string(model.name));
    // Compares addresses: the result must be the table's own row, and no other row may claim the
    // name.
    EXPECT_EQ(FindModel(std::string(model.name) + " rev B"), &model);
    // One character short is no match, as the name must begin with the row's whole name and not
    // the other way round.
    EXPECT_EQ(FindModel(model.name.substr(0, model.name.size() - 1)), nullptr);
  }
}

// The product is compared without case, blanks and hyphens: "VEXO32K-BOOT" becomes vexo32kboot,
// which begins with vexo32k. "Vexo32" lacks the last letter and names no model. A known product
// with a device of no known model gives kUnknownDevice, not a mismatch.
TEST(DeviceModelRules, AFilesProductNamesAModelAsAPrefixWhateverItsCaseBlanksAndHyphens) {
  const struct {
    const char* product;
    const char* device;
    ProductFit fit;
  } cases[] = {
      {"Vexo32-K", "Vexo32-K", ProductFit::kThisModel},
      {"VEXO32K-BOOT", "Vexo32-K", ProductFit::kThisModel},
      {"vexo 32 k", "Vexo32-K 2", ProductFit::kThisModel},
      {"M-Family", "Vexo32-K", ProductFit::kOtherModel},
      {"MFAMILY 2", "Vexo32-K", ProductFit::kOtherModel},
      {"Q-Family", "M-Family X", ProductFit::kOtherModel},
      {"Vexo32-K", "Other", ProductFit::kUnknownDevice},
      {"Vexo32-K", "", ProductFit::kUnknownDevice},
      {"Vexo32", "Vexo32-K", ProductFit::kNoKnownModel},
      {"Other-X", "Vexo32-K", ProductFit::kNoKnownModel},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.product) + " for " + c.device);
    EXPECT_EQ(FitOf(c.product, c.device), c.fit);
  }
  // Ties the table's order to this test: the Q-Family row has to stay first.
  EXPECT_EQ(ModelNamedBy("q family 16"), &kDeviceModels[0]);
  EXPECT_EQ(ModelNamedBy("Q"), nullptr);
}

TEST(DeviceModelRules, TitleNamesAModelTheDialogUpdates) {
  // Ties the title to the model table, so it cannot go on naming a model that an update would
  // refuse.
  const std::string_view title = TitleModelName();
  EXPECT_TRUE(AcceptedForUpdate(title));
  EXPECT_TRUE(TakesLargeProgramImages(title));
}

TEST(DeviceModelRules, LayoutSizesFitTheImageRules) {
  // The six-piece layout carries exactly the largest program image a file may hold.
  const auto largest = SendSizeLimitFor(0x700000, FirmwarePart::kProgram);
  ASSERT_TRUE(largest.has_value());
  EXPECT_EQ(six_piece::kFirstLength + six_piece::kLastState * six_piece::kLaterLength, *largest);
  // A model cut down to the small limit never goes in pieces.
  EXPECT_LT(kSmallProgramImageLimit, kPiecewiseImageLength);
  // Every model of the two-piece family takes large images, or its layout would never be used.
  for (const auto& model : kDeviceModels) {
    if (model.piece_family == PieceFamily::kTwoPiece) {
      EXPECT_TRUE(model.takes_large_program_images) << model.name;
    }
  }
}

}  // namespace
}  // namespace ostrel
