// The Windows build's own: UTF-8 inside, UTF-16 to the system, long paths.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/file_handle.h"
#include "platform/replacing_file.h"
#include "platform/windows_text.h"

namespace quorvel {
namespace {

// One text in both encodings. The name becomes part of the test's name, so it must be unique in
// the list and hold only letters, digits or underscores.
struct TextCase {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

class Text : public testing::TestWithParam<TextCase> {};

// Checks each direction against the literal rather than against the other's output, so two errors
// that cancel out still fail. "Latin", for example, is 5 bytes in UTF-8 and 3 units in UTF-16.
TEST_P(Text, RoundTrips) {
  EXPECT_EQ(windows::toUtf16(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(windows::toUtf8(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(Names, Text,
                         testing::Values(TextCase{"Empty", "", L""},
                                         TextCase{"Ascii", "pic.bmp", L"pic.bmp"},
                                         TextCase{"Latin", "\xC3\x9Cn\xC3\xAF", L"\u00DCn\u00EF"},
                                         TextCase{"Cjk", "\xE7\xB5\xB5", L"\u7D75"},
                                         // Outside the basic plane: a surrogate pair in UTF-16.
                                         TextCase{"Emoji", "\xF0\x9F\x98\x80", L"\xD83D\xDE00"}),
                         [](const testing::TestParamInfo<TextCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(Text, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The literal is split because a hex escape takes in every hex digit after it: unsplit, the b
  // would join \xFF.
  EXPECT_EQ(windows::toUtf16("a\xFF"
                             "b"),
            L"a\uFFFDb");
}

// On success the returned length leaves out the terminating null, so it is the exact length of the
// string.
std::wstring currentFolder() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH + 1, folder);
  return std::wstring(folder, length);
}

TEST(SystemPath, ShortPathsStayAsTheyAre) {
  EXPECT_EQ(windows::systemPath("pics/cat.bmp"), L"pics/cat.bmp");
  EXPECT_EQ(windows::systemPath("C:\\pics\\cat.bmp"), L"C:\\pics\\cat.bmp");
}

TEST(SystemPath, LongPathsBecomeAbsoluteWithThePrefix) {
  // 300 characters exceed MAX_PATH (260) on their own, however short the current folder is.
  const std::string folder(300, 'a');
  std::wstring expected = L"\\\\?\\" + currentFolder();
  if (expected.back() != L'\\') expected += L'\\';
  expected += std::wstring(300, L'a') + L"\\cat.bmp";
  EXPECT_EQ(windows::systemPath(folder + "/cat.bmp"), expected);
  EXPECT_EQ(windows::systemPath("\\\\server\\share\\" + folder),
            L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'a'));
  const std::string prefixed = "\\\\?\\C:\\" + folder;
  // A path that already has the prefix must not get a second one.
  EXPECT_EQ(windows::systemPath(prefixed), windows::toUtf16(prefixed));
}

// A file under a name outside any code page, in a folder whose path is past MAX_PATH: written
// whole, read back, and known as the same file through another spelling of its path.
TEST(Files, NamesOutsideTheCodePageAndPastMaxPath) {
  // Two folders: one name of a path may hold at most 255 characters.
  const std::string outer = "long-" + std::string(150, 'f');
  const std::string folder = outer + "/" + std::string(150, 'g') + "-\xE6\x97\xA5\xE6\x9C\xAC";
  // Outer comes first, since CreateDirectoryW makes only the last folder of a path. Folders left
  // by an interrupted run are accepted.
  for (const std::string& made : {outer, folder}) {
    ASSERT_TRUE(CreateDirectoryW(windows::systemPath(made).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  const std::string path = folder + "/\xCE\x95\xCE\xBB \xD1\x80\xD1\x83 \xF0\x9F\x98\x80.html";
  {
    ReplacingFile page;
    ASSERT_TRUE(page.open(path));
    ASSERT_TRUE(page.write("page", 4));
    ASSERT_TRUE(page.commit());
  }
  FileHandle file;
  ASSERT_TRUE(file.openForReading(path));
  EXPECT_EQ(file.size(), 4u);
  std::uint8_t bytes[4] = {};
  EXPECT_EQ(file.readAt(0, bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, bytes + 4), "page");
  std::string backslashed = path;
  for (char& c : backslashed) c = c == '/' ? '\\' : c;
  EXPECT_TRUE(file.isSameFileAs(backslashed));
  // The handle must go before the cleanup: a file still open can refuse deletion or keep its
  // folder from being empty.
  file.close();
  EXPECT_TRUE(DeleteFileW(windows::systemPath(path).c_str()));
  // RemoveDirectoryW takes only empty folders, hence file, inner folder, outer folder.
  EXPECT_TRUE(RemoveDirectoryW(windows::systemPath(folder).c_str()));
  EXPECT_TRUE(RemoveDirectoryW(windows::systemPath(outer).c_str()));
}

}  // namespace
}  // namespace quorvel
