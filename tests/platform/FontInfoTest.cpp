#include "platform/FontInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "platform/CodePages.h"

namespace {

// The font configuration is released when the tests end, so that a leak
// check at exit sees only leaks of our own.
class FontConfigurationRelease : public ::testing::Environment {
 public:
  void TearDown() override { ReleaseFontConfiguration(); }
};
const auto* const kRelease = ::testing::AddGlobalTestEnvironment(new FontConfigurationRelease);

TEST(FontInfoTest, MetricCompatibleFacesCountAsInstalled) {
  for (const char* family : {"Courier New", "Arial", "Times New Roman", "Liberation Mono"}) {
    SCOPED_TRACE(family);
    EXPECT_TRUE(FontFaceInstalled(family));
  }
  EXPECT_FALSE(FontFaceInstalled("No Such Face 4711"));
}

TEST(FontInfoTest, MetricsInThousandthsOfTheEm) {
  const auto& cp1252 = CodePageToUnicode(1252);
  auto mono = LoadFontFace("Courier New", false, cp1252);
  ASSERT_TRUE(mono);
  EXPECT_TRUE(mono->Installed);
  EXPECT_TRUE(mono->FixedPitch);
  EXPECT_FALSE(mono->Italic);
  EXPECT_TRUE(mono->TrueTypeOutlines);
  EXPECT_TRUE(mono->Embeddable);
  EXPECT_FALSE(mono->PostScriptName.empty());
  EXPECT_NEAR(mono->Widths['A'], 600, 1);
  EXPECT_NEAR(mono->Widths[0xE9], 600, 1);  // é
  EXPECT_GT(mono->Ascent, 600);
  EXPECT_LT(mono->Descent, 0);
  EXPECT_LT(mono->BBoxLeft, mono->BBoxRight);

  auto sans = LoadFontFace("Arial", false, cp1252);
  ASSERT_TRUE(sans);
  EXPECT_FALSE(sans->FixedPitch);
  EXPECT_NEAR(sans->Widths['A'], 667, 1);  // Arial's published advance widths
  EXPECT_NEAR(sans->Widths['i'], 222, 1);
  EXPECT_NEAR(sans->Widths[' '], 278, 1);

  EXPECT_EQ(mono->ItalicAngle, 0);

  // A face of another code page is measured through that code page.
  auto cyrillic = LoadFontFace("Arial", false, CodePageToUnicode(1251));
  ASSERT_TRUE(cyrillic);
  EXPECT_GT(cyrillic->Widths[0xC0], 0);  // А
}

TEST(FontInfoTest, FontFileOfAnInstalledFace) {
  auto mono = LoadFontFace("Courier New", false, CodePageToUnicode(1252));
  ASSERT_TRUE(mono);
  std::string file = ReadFontFile(*mono);
  ASSERT_GT(file.size(), 1000u);
  // An sfnt with TrueType outlines starts with version 1.0.
  EXPECT_EQ(file.substr(0, 4), std::string("\0\1\0\0", 4));
  // A face that only a default font stands in for is not installed.
  auto other = LoadFontFace("No Such Face 4711", false, CodePageToUnicode(1252));
  if (other) {
    EXPECT_FALSE(other->Installed);
  }
}

}  // namespace

TEST(FontInfoTest, InstalledFamiliesSortedOnceEach) {
  const std::vector<std::string> families = InstalledFontFamilies();
  ASSERT_FALSE(families.empty());
  EXPECT_NE(std::find(families.begin(), families.end(), "Liberation Mono"), families.end());
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  for (std::size_t i = 1; i < families.size(); ++i)
    EXPECT_LT(lower(families[i - 1]), lower(families[i])) << families[i - 1] << " / " << families[i];
}
