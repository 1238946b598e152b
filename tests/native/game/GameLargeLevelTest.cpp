// Levels whose texture files would fill a frame's memory, at start-up and on a reload (U, L):
// the images go where the level's other files go, so the frame's recording keeps its room. Each
// ends in a clean run or a load that fails with -1, never an assertion, and the normal level
// loads afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/rendering/RenderingSystem.h"
#include "support/DdsBuilder.h"
#include "support/GameFixture.h"

namespace orvo::test {
namespace {

// 25.5 MiB of RGBA8 texels: ten of them come to just under the room of a frame allocator (and of
// the level allocator), eleven go past it.
constexpr u32 kBigWidth = 2048;
constexpr u32 kBigHeight = 3264;

// A valid DDS image of zero texels, sparse on disk so that hundreds of megabytes cost nothing.
void WriteBigTexture(const std::string& path) {
  DdsBuilder b;
  b.width = kBigWidth;
  b.height = kBigHeight;
  b.payload = 0;
  const std::vector<u8> header = b.Build();
  WriteBytes(path, header);
  std::filesystem::resize_file(path, header.size() + 4ull * kBigWidth * kBigHeight);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const std::string& path, const std::string& text) {
  WriteBytes(path, std::vector<u8>(text.begin(), text.end()));
}

struct BigLevel {
  const char* name;
  int materials;       // "m0" ... , one floor entity each
  int files;           // "assets/big/0.texture" ...
  std::string (*map)(int k);  // the albedo map of material k
  i32 result;
};

// The level's scene and resource file: one entity per material, each material with one map.
void WriteBigLevel(const BigLevel& level) {
  std::filesystem::create_directories("assets/big");
  for (int f = 0; f < level.files; ++f) WriteBigTexture("assets/big/" + std::to_string(f) + ".texture");
  std::string materials, entities;
  for (int k = 0; k < level.materials; ++k) {
    const std::string name = "m" + std::to_string(k);
    materials += (k ? ", " : "") + std::string(R"({"Name": ")") + name + R"(", "AlbedoMap": ")" +
                 level.map(k) + R"(", "NormalMap": "", "MetallicGlossMap": "", "OcclusionMap": "",
      "EmissionMap": "", "TintColor": {"r": 1, "g": 1, "b": 1, "a": 1},
      "EmissionColor": {"r": 0, "g": 0, "b": 0, "a": 0},
      "TextureScaleOffset": {"x": 1, "y": 1, "z": 0, "w": 0}, "Type": "Opaque"})";
    entities += (k ? ", " : "") + std::string(R"({"transform": {"translate": {"x": 0, "y": -1, "z": 0},
      "rotate": {"w": 1, "x": 0, "y": 0, "z": 0}, "scale": {"x": 1, "y": 1, "z": 1}},
      "components": [{"type": "renderable", "model": "cube.model", "materials": [")") + name +
                "\"]}]}";
  }
  WriteText("assets/res.json", "{\"materials\": [" + materials + "], \"textures\": []}");
  WriteText("assets/scenes/rendering_test.json",
            "{\"entities\": [" + entities +
                "], \"pathNodes\": [], \"spawnerNodes\": [], \"triggerNodes\": []}");
}

const BigLevel kBigLevels[] = {
    // One file under ever new spellings is read once: the level loads.
    {"one file under 16 spellings", 16, 1,
     [](int k) {
       const char* forms[] = {"big/0", "./big/0", "big/./0", "big//0", "big/../big/0"};
       std::string spelling = forms[k % 5];
       for (int i = 0; i < k / 5; ++i) spelling = "./" + spelling;
       return spelling;
     },
     0},
    // The level allocator holds them; the archer's own textures no longer fit and stay invalid,
    // which is not a failure.
    {"distinct files just under the room", 10, 10, [](int k) { return "big/" + std::to_string(k); },
     0},
    {"distinct files past the room", 11, 11, [](int k) { return "big/" + std::to_string(k); }, -1},
};

class GameLargeLevelTest : public GameTest {
 protected:
  // A private copy of the game's folder, the normal level's files kept for putting back.
  void UseCopy() {
    ResetFakePlatform();
    fake.ticksPerRead = 200'000;
    UseAssetDir(CopyGameAssetDir());
    normalResources = ReadText("assets/res.json");
    normalScene = ReadText("assets/scenes/rendering_test.json");
  }
  void PutNormalLevelBack() {
    WriteText("assets/res.json", normalResources);
    WriteText("assets/scenes/rendering_test.json", normalScene);
  }
  std::string normalResources, normalScene;
};

TEST_F(GameLargeLevelTest, StartUpWithTexturesThatFillAFrame) {
  for (const BigLevel& c : kBigLevels) {
    SCOPED_TRACE(c.name);
    UseCopy();
    WriteBigLevel(c);
    ASSERT_EQ(c.result, Start());
    EXPECT_EQ(c.result == 0, game->isLoaded);
    if (c.result == 0) {
      EXPECT_EQ(c.materials, static_cast<int>(game->sceneManager.resources.materialCache.size()));
    }
    bool loadedAgain = false;
    script = [&](u64 frame, InputState& s) {
      if (frame == 3) PutNormalLevelBack(), HoldKey(s, kKeyUnload);
      if (frame == 4) HoldKey(s, kKeyReload);
    };
    check = [&](u64 frame) {
      if (frame == 5) loadedAgain = game->isLoaded;
    };
    EXPECT_EQ(0, RunFrames(6));
    EXPECT_TRUE(loadedAgain);
  }
}

TEST_F(GameLargeLevelTest, ReloadWithTexturesThatFillAFrame) {
  for (const BigLevel& c : kBigLevels) {
    SCOPED_TRACE(c.name);
    UseCopy();
    ASSERT_EQ(0, Start());
    std::vector<bool> loaded;
    script = [&](u64 frame, InputState& s) {
      if (frame == 0) WriteBigLevel(c), HoldKey(s, kKeyUnload);
      if (frame == 1) HoldKey(s, kKeyReload);
      if (frame == 4) PutNormalLevelBack(), HoldKey(s, kKeyUnload);
      if (frame == 5) HoldKey(s, kKeyReload);
    };
    check = [&](u64) { loaded.push_back(game->isLoaded); };
    EXPECT_EQ(0, RunFrames(7));
    const bool big = c.result == 0;
    const std::vector<bool> expected = {false, big, big, big, false, true, true};
    EXPECT_EQ(expected, loaded);
  }
}

}  // namespace
}  // namespace orvo::test
