#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "engine/core/FilePath.h"
#include "support/FakePlatform.h"

namespace orvo::test {
namespace {

// In a folder holding the directory "d" (with "d/e"), the file "f", the link "l" to "d/e" and
// no "m": ".." is dropped with the name before it only where that name is a real directory,
// since "l/.." is "d" and "m/.." and "f/.." do not open at all.
TEST(FilePathTest, SpellingsOfOneFileBecomeOne) {
  char before[4096];
  ASSERT_NE(nullptr, getcwd(before, sizeof(before)));
  const std::string dir = MakeTempDir("orvo-file-path");
  ASSERT_EQ(0, chdir(dir.c_str()));
  ASSERT_EQ(0, mkdir("d", 0755));
  ASSERT_EQ(0, mkdir("d/e", 0755));
  WriteBytes("f", {1});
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
      {"d/e/", "d/e"},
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
  };
  for (const auto& c : cases) EXPECT_EQ(c.normalised, NormalisePath(c.path)) << c.path;
  ASSERT_EQ(0, chdir(before));
}

}  // namespace
}  // namespace orvo::test
