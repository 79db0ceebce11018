// The game's .exe carries its version resource, filled in from the
// project's one version number: Windows shows it in the file's properties.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/os.h"

namespace {

class VersionResourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The game is built beside this suite (its folder in UTF-8).
    const std::wstring game =
        (std::filesystem::u8path(os::ProgramDirectory()) / L"gloamspirewarrens.exe").wstring();
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(game.c_str(), &ignored);
    // A size of 0 means the call failed. The fatal assertion ends the set-up, and GoogleTest then
    // skips the test body, so no test queries an empty block.
    ASSERT_GT(size, 0u) << "no version resource, error " << GetLastError();
    block_.resize(size);
    ASSERT_TRUE(GetFileVersionInfoW(game.c_str(), 0, size, block_.data()));
  }

  // A failed lookup comes back as "<missing>", so the caller's comparison fails with a readable
  // value.
  std::string Text(const wchar_t* name) {
    // String tables are keyed by language and code page in hex; a resource built under another
    // pair would not be found here.
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block_.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) ||
        value == nullptr) {
      return "<missing>";
    }
    std::string narrow;
    // Stops at the terminator, which the length may count. The cast keeps ASCII text only.
    for (UINT i = 0; i < length && value[i] != L'\0'; ++i) narrow += static_cast<char>(value[i]);
    return narrow;
  }

  // Queries return pointers into this buffer, so it must stay unchanged while they are in use.
  std::vector<unsigned char> block_;
};

TEST_F(VersionResourceTest, NamesTheProductItsVersionAndWhatItIs) {
  EXPECT_EQ(Text(L"ProductName"), "Gloamspirewarrens");
  EXPECT_EQ(Text(L"FileVersion"), GLOAM_VERSION);
  EXPECT_EQ(Text(L"ProductVersion"), GLOAM_VERSION);
  EXPECT_EQ(Text(L"FileDescription"), GLOAM_DESCRIPTION);
  EXPECT_EQ(Text(L"OriginalFilename"), "gloamspirewarrens.exe");
}

TEST_F(VersionResourceTest, NumericVersionMatchesTheText) {
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block_.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_NE(fixed, nullptr);
  ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each 32-bit half packs two 16-bit parts: 0x00010002 and 0x00030000 give "1.2.3".
  const std::string numeric = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                              std::to_string(HIWORD(fixed->dwFileVersionLS));
  EXPECT_EQ(numeric, GLOAM_VERSION);
  // The text has three parts, so the fourth must be zero.
  EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), 0);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

}  // namespace
