#include "files/text_assets.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/checksum.h"
#include "support/expected_texts.h"

namespace {

size_t CountLines(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

struct AssetCase {
  const char* name;
  const std::string* text;
  size_t length;
  size_t lines;
  uint32_t checksum;
};

class TextAssetTest : public ::testing::TestWithParam<AssetCase> {};

TEST_P(TextAssetTest, HasExactLengthLinesAndBytes) {
  const AssetCase& asset = GetParam();
  EXPECT_EQ(asset.text->size(), asset.length);
  EXPECT_EQ(CountLines(*asset.text), asset.lines);
  EXPECT_EQ(asset.text->back(), '\n');
  EXPECT_EQ(Fnv1a(*asset.text), asset.checksum) << std::hex << Fnv1a(*asset.text);
}

INSTANTIATE_TEST_SUITE_P(Assets, TextAssetTest,
                         ::testing::Values(AssetCase{"BanBanner", &BanBanner, kBanBannerLength, kBanBannerLines,
                                                     kBanBannerChecksum},
                                           AssetCase{"ShopBanner", &ShopBanner, 599, 14, 1929721365u},
                                           AssetCase{"ReadmeText", &ReadmeText, kReadmeLength, kReadmeLines,
                                                     kReadmeChecksum}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
