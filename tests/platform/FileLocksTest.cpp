/*
 * Tests the file locking and file identity helpers. LockOpenFile takes a shared or exclusive lock
 * on an open descriptor, and LockedExclusively asks by path whether some holder has an exclusive
 * lock. IsSameFile compares a path against a device and inode pair, and ResolveSymlinks resolves a
 * path.
 */
#include "platform/FileLocks.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;

namespace {

TEST(FileLocksTest, ExclusiveAndSharedLocks) {
  const fs::path dir = testenv::MakeDir("file-locks");
  const fs::path file = dir / "doc.txt";
  testenv::WriteFile(file, "text");
  // Two separate opens give two independent lock holders on one file.
  const int a = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  const int b = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  // Shared locks share; an exclusive one keeps everyone else out.
  EXPECT_EQ(LockOpenFile(a, false), lrLocked);
  EXPECT_EQ(LockOpenFile(b, false), lrLocked);
  EXPECT_FALSE(LockedExclusively(file.string()));
  // Upgrading b to exclusive fails while a still holds its shared lock.
  EXPECT_EQ(LockOpenFile(b, true), lrInUse);
  ::close(a);
  // Once a's descriptor is closed its lock is gone, so b's upgrade succeeds.
  EXPECT_EQ(LockOpenFile(b, true), lrLocked);
  EXPECT_TRUE(LockedExclusively(file.string()));
  ::close(b);
  // Closing the last holder releases the lock, and a missing file is never reported as locked.
  EXPECT_FALSE(LockedExclusively(file.string()));
  EXPECT_FALSE(LockedExclusively((dir / "missing").string()));
}

TEST(FileLocksTest, SameFileAndLinks) {
  const fs::path dir = testenv::MakeDir("file-identity");
  const fs::path file = dir / "real" / "doc.txt";
  testenv::WriteFile(file, "text");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  fs::create_symlink(file, dir / "link");
  fs::create_hard_link(file, dir / "hard");
  for (const fs::path& name : {file, dir / "real/../real/doc.txt", dir / "link", dir / "hard"})
    EXPECT_TRUE(IsSameFile(name.string(), st.st_dev, st.st_ino)) << name;
  testenv::WriteFile(dir / "other", "text");
  // A different file with equal content is not the same file, and a missing file never matches.
  EXPECT_FALSE(IsSameFile((dir / "other").string(), st.st_dev, st.st_ino));
  EXPECT_FALSE(IsSameFile((dir / "missing").string(), st.st_dev, st.st_ino));
  EXPECT_EQ(ResolveSymlinks((dir / "link").string()), fs::canonical(file).string());
  // A hard link is no symlink, so its path comes back unchanged, and so does a missing path.
  EXPECT_EQ(ResolveSymlinks((dir / "hard").string()), (dir / "hard").string());
  EXPECT_EQ(ResolveSymlinks((dir / "missing").string()), (dir / "missing").string());
}

}  // namespace
