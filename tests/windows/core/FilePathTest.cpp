#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/FilePath.h"

namespace {

bool Opens(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// Windows resolves ".." by the spelling alone, before any folder is looked at (a missing folder
// included), and takes either slash: the normalised spelling opens exactly when the written one
// does. Run from the program's folder, which holds assets/cube.model.
TEST(FilePathTest, NormalisedSpellingsOpenWhatTheWrittenOnesOpen) {
  const struct {
    const char* path;
    const char* normalised;
  } cases[] = {
      {"assets\\cube.model", "assets/cube.model"},
      {".\\assets//.\\cube.model", "assets/cube.model"},
      {"assets\\missing\\..\\cube.model", "assets/cube.model"},
      {"assets/cube.model/../cube.model", "assets/cube.model"},
      {"missing\\..\\assets\\cube.model", "assets/cube.model"},
      {"assets\\none.model", "assets/none.model"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string normalised = orvo::NormalisePath(c.path);
    EXPECT_EQ(c.normalised, normalised);
    EXPECT_EQ(Opens(c.path), Opens(normalised));
  }
  EXPECT_TRUE(Opens("assets\\missing\\..\\cube.model"));
  // Network and device paths are left as written.
  EXPECT_EQ("\\\\server\\share\\x", orvo::NormalisePath("\\\\server\\share\\x"));
}

}  // namespace
