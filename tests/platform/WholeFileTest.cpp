#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/WholeFile.h"
#include "tests/support/TestEnv.h"

namespace {

std::string Pattern(std::size_t Size) {
  std::string s(Size, '\0');
  for (std::size_t i = 0; i < Size; ++i) s[i] = static_cast<char>('a' + i * 7 % 26);
  return s;
}

// The head of a file of each size against limits below, at and above it;
// a small file read under a large limit holds memory of its own size, not
// of the limit or of a read block.
TEST(WholeFileTest, TheHeadOfAFileIsItsBytesUpToTheLimitInMemoryOfItsSize) {
  const auto dir = testenv::MakeDir("whole-file-head");
  struct {
    std::size_t Size, Limit;
  } const cases[] = {{0, 4096}, {5, 64 * 1024}, {5, 3}, {100, 100}, {70000, 65536}, {200000, 1 << 20}};
  for (const auto& c : cases) {
    const std::string content = Pattern(c.Size);
    const auto file = dir / ("f" + std::to_string(c.Size));
    testenv::WriteFile(file, content);
    std::string bytes = "left over";
    EXPECT_EQ(ReadFileHead(file.string(), c.Limit, bytes), 0) << c.Size;
    EXPECT_EQ(bytes, content.substr(0, c.Limit)) << c.Size << " " << c.Limit;
    EXPECT_LT(bytes.capacity(), bytes.size() + 1024) << c.Size << " " << c.Limit;
  }
  std::string whole;
  ASSERT_TRUE(ReadWholeFile((dir / "f5").string(), whole));
  EXPECT_EQ(whole, Pattern(5));
  EXPECT_LT(whole.capacity(), 1024u);
  ASSERT_TRUE(ReadWholeFile((dir / "f200000").string(), whole));
  EXPECT_EQ(whole, Pattern(200000));
}

// A file that tells no size (the files of /proc are regular files of size
// 0) is still read to its end; what is not a regular file is refused.
TEST(WholeFileTest, AFileWithoutASizeIsReadWholeAndAFolderIsRefused) {
  std::string status;
  ASSERT_TRUE(ReadWholeFile("/proc/self/status", status));
  EXPECT_EQ(status.rfind("Name:", 0), 0u) << status.substr(0, 40);
  std::string head;
  EXPECT_EQ(ReadFileHead("/proc/self/status", 5, head), 0);
  EXPECT_EQ(head, "Name:");
  EXPECT_EQ(ReadFileHead(testenv::MakeDir("whole-file-folder").string(), 10, head), EISDIR);
  EXPECT_TRUE(head.empty());
  EXPECT_FALSE(ReadWholeFile("/nonexistent/file", head));
}

}  // namespace
