#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/core/FilePath.h"
#include "support/FakePlatform.h"

namespace orvo::test {
namespace {

// Both spellings open one file, or neither opens anything (a folder counts as a file here).
bool OpenTheSameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  const bool opensA = stat(a.c_str(), &sa) == 0, opensB = stat(b.c_str(), &sb) == 0;
  if (!opensA || !opensB) return opensA == opensB;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// In a folder holding the directory "d" (with "d/e"), the files "x", "d/x", "d/e/x" and "f",
// the link "l" to "d/e" and no "m": ".." is dropped with the name before it only where that
// name is a real directory, since "l/.." is "d" and "m/.." and "f/.." do not open at all. A
// trailing separator or "." after a file opens nothing, so it stays.
TEST(FilePathTest, SpellingsOfOneFileBecomeOne) {
  char before[4096];
  ASSERT_NE(nullptr, getcwd(before, sizeof(before)));
  const std::string dir = MakeTempDir("orvo-file-path");
  ASSERT_EQ(0, chdir(dir.c_str()));
  ASSERT_EQ(0, mkdir("d", 0755));
  ASSERT_EQ(0, mkdir("d/e", 0755));
  WriteBytes("f", {1});
  WriteBytes("x", {2});
  WriteBytes("d/x", {3});
  WriteBytes("d/e/x", {4});
  ASSERT_EQ(0, symlink("d/e", "l"));
  const struct {
    const char* path;
    const char* normalised;
  } cases[] = {
      {"assets/big.texture", "assets/big.texture"},
      {"./big", "big"},
      {"././big", "big"},
      {"d/./e/x", "d/e/x"},
      {"d//e///x", "d/e/x"},
      {"d/e/", "d/e/"},
      {"f/", "f/"},
      {"f/.", "f/"},
      {"f//", "f/"},
      {"./f/", "f/"},
      {"d/e/x/", "d/e/x/"},
      {"d/e/../", "d/"},
      {"d/../x", "x"},
      {"d/e/../../x", "x"},
      {"./d/./e/.././../x", "x"},
      {"d/..", "."},
      {".", "."},
      {"", "."},
      {"../x", "../x"},
      {"d/../../x", "../x"},
      {"../d/x", "../d/x"},
      {"l/../x", "l/../x"},    // a link: ".." goes up from where it points
      {"m/../x", "m/../x"},    // missing: the spelling fails to open, and so must the key
      {"f/../x", "f/../x"},    // a file: the same
      {"d/m/../x", "d/m/../x"},
      {"/tmp//x", "/tmp/x"},
      {"/x/..", "/x/.."},
      {"/./x", "/x"},
      {"//host/share", "//host/share"},
      {"/", "/"},
      {"/.", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string normalised = NormalisePath(c.path);
    EXPECT_EQ(c.normalised, normalised);
    // The empty spelling opens nothing, and its "." only a folder, which no loader reads.
    if (*c.path) {
      EXPECT_TRUE(OpenTheSameFile(c.path, normalised));
    }
  }
  ASSERT_EQ(0, chdir(before));
}

}  // namespace
}  // namespace orvo::test
