#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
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
// included), stops it at a drive's root, and takes either slash: the normalised spelling opens
// exactly when the written one does. Run from the program's folder, which holds
// assets/cube.model.
TEST(FilePathTest, NormalisedSpellingsOpenWhatTheWrittenOnesOpen) {
  // The program's folder as "D:" and the rest, to climb past the drive's root from it.
  char folder[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(MAX_PATH, folder);
  ASSERT_TRUE(length > 3 && length < MAX_PATH && folder[1] == ':') << folder;
  const std::string drive(folder, 2), below(folder + 3);
  std::string belowForward = below;
  std::replace(belowForward.begin(), belowForward.end(), '\\', '/');
  std::string pastTheRoot;  // more ".." than the folder is deep
  for (int i = 0; i < 2 + std::count(below.begin(), below.end(), '\\'); ++i) pastTheRoot += "..\\";

  const struct {
    std::string path;
    std::string normalised;
  } cases[] = {
      {"assets\\cube.model", "assets/cube.model"},
      {".\\assets//.\\cube.model", "assets/cube.model"},
      {"assets\\missing\\..\\cube.model", "assets/cube.model"},
      {"assets/cube.model/../cube.model", "assets/cube.model"},
      {"missing\\..\\assets\\cube.model", "assets/cube.model"},
      {"assets\\none.model", "assets/none.model"},
      // A file spelt as a folder opens nothing, but a final "." goes with its separator.
      {"assets\\cube.model\\", "assets/cube.model/"},
      {"assets/cube.model/.", "assets/cube.model"},
      {"assets/cube.model/./", "assets/cube.model/"},
      {"assets//cube.model//", "assets/cube.model/"},
      {".\\assets\\cube.model\\", "assets/cube.model/"},
      // ".." stays at a drive's root; the program's folder is no way round it.
      {"C:/../assets/cube.model", "C:/assets/cube.model"},
      {"C:\\a\\..\\..\\assets\\cube.model", "C:/assets/cube.model"},
      {drive + "\\..\\" + below + "\\assets\\cube.model",
       drive + "/" + belowForward + "/assets/cube.model"},
      {drive + "\\" + below + "\\" + pastTheRoot + below + "\\assets\\cube.model",
       drive + "/" + belowForward + "/assets/cube.model"},
      // Relative to the drive's own current folder: kept as written.
      {drive + "assets\\cube.model", drive + "assets\\cube.model"},
      {drive + "..\\x", drive + "..\\x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string normalised = orvo::NormalisePath(c.path.c_str());
    EXPECT_EQ(c.normalised, normalised);
    EXPECT_EQ(Opens(c.path), Opens(normalised));
  }
  EXPECT_TRUE(Opens("assets\\missing\\..\\cube.model"));
  EXPECT_TRUE(Opens(drive + "\\..\\" + below + "\\assets\\cube.model"));
  EXPECT_TRUE(Opens(drive + "assets\\cube.model"));
  EXPECT_FALSE(Opens("assets\\cube.model\\"));
  EXPECT_TRUE(Opens("assets/cube.model/."));
  // Network and device paths are left as written.
  EXPECT_EQ("\\\\server\\share\\x", orvo::NormalisePath("\\\\server\\share\\x"));
}

}  // namespace
