/*
 * Runs the real game and engine on the fake platform, frame by frame, under the control of a test.
 * SetUp resets the fakes and enters the game's asset folder, Start creates the engine with the
 * game between two hook modules, and RunFrames lets it run until a chosen pass asks to quit. Each
 * pass first fills the fake input from `script`; the hooks then call `beforeGame` and `check`. The
 * engine deletes its modules on shutdown, so `game`, `before` and `after` are borrowed pointers.
 */
#include "support/GameFixture.h"

#include <filesystem>

#include "tools/content/GameContent.h"

namespace orvo::test {

namespace {

void WriteText(const std::string& path, const char* text) {
  const std::string s(text);
  WriteBytes(path, std::vector<u8>(s.begin(), s.end()));
}

// The floor asks for the material "Floor", which kTestResources defines, so the two names have to
// change together. The light's quaternion, with w = x = 0.7071068, is a turn of 90 degrees about
// X.
constexpr const char* kTestScene = R"({
  "entities": [
    {"transform": {"translate": {"x": 0, "y": -1, "z": 0}, "rotate": {"w": 1, "x": 0, "y": 0, "z": 0},
                   "scale": {"x": 20, "y": 1, "z": 20}},
     "components": [
       {"type": "renderable", "model": "cube.model", "materials": ["Floor"]},
       {"type": "physics", "colliderType": "box", "size": {"x": 1, "y": 1, "z": 1},
        "center": {"x": 0, "y": 0, "z": 0}}]},
    {"transform": {"translate": {"x": 0, "y": 6, "z": -3},
                   "rotate": {"w": 0.7071068, "x": 0.7071068, "y": 0, "z": 0},
                   "scale": {"x": 1, "y": 1, "z": 1}},
     "components": [
       {"type": "light", "lightType": "spot", "color": {"x": 1, "y": 0.9, "z": 0.8, "w": 1},
        "range": 20, "intensity": 4, "spotAngle": 70, "castShadow": true}]}
  ],
  "pathNodes": [],
  "spawnerNodes": [],
  "triggerNodes": []
})";

constexpr const char* kTestResources = R"({
  "materials": [
    {"Name": "Floor", "AlbedoMap": "", "NormalMap": "", "MetallicGlossMap": "", "OcclusionMap": "",
     "EmissionMap": "", "TintColor": {"r": 0.5, "g": 0.5, "b": 0.5, "a": 1},
     "EmissionColor": {"r": 0, "g": 0, "b": 0, "a": 0},
     "TextureScaleOffset": {"x": 1, "y": 1, "z": 0, "w": 0}, "Type": "Opaque"}
  ],
  "textures": []
})";

std::string MakeGameAssetDir() {
  const std::string dir = MakeAssetDir();
  EXPECT_EQ(0, content::WriteGameContent(dir + "/assets"));
  // The scene and resource files are written after the generated content, so they win if it holds
  // files with the same names.
  std::filesystem::create_directories(dir + "/assets/scenes");
  WriteText(dir + "/assets/scenes/rendering_test.json", kTestScene);
  WriteText(dir + "/assets/res.json", kTestResources);
  return dir;
}

}  // namespace

const std::string& GameAssetDir() {
  static const std::string dir = MakeGameAssetDir();
  return dir;
}

std::string CopyGameAssetDir() {
  const std::string dir = MakeTempDir("orvo-game-assets");
  // The target folder exists already, so the contents of the shared folder are copied straight
  // into it.
  std::filesystem::copy(GameAssetDir(), dir, std::filesystem::copy_options::recursive);
  return dir;
}

// Each word holds 32 keys: code 87 sets bit 23 of word 2. Codes have to stay below 256, because
// the fake context copies eight words.
void HoldKey(InputState& state, u32 code) { state.keys[code >> 5] |= 1u << (code & 31); }

void GameTest::SetUp() {
  // The reset comes first: it clears the clock step and enters the plain asset folder, both of
  // which are set again below.
  ResetFakePlatform();
  UseAssetDir(GameAssetDir());
  fake.ticksPerRead = 200'000;  // 20 ms per clock read: every pass processes one frame
}

void GameTest::TearDown() {
  // The engine shuts down while its singletons are still set; the reset then clears them.
  Stop();
  ResetFakePlatform();
}

// May be called repeatedly: once `engine` is empty, nothing is left to shut down.
void GameTest::Stop() {
  if (engine && !shutDown) {
    EXPECT_EQ(0, engine->Shutdown());
  }
  engine.reset();
  game = nullptr;
  before = after = nullptr;
}

i32 GameTest::Start() {
  Stop();
  engine = std::make_unique<Engine>();
  // Cleared before Init, so that Stop also shuts down an engine whose Init failed.
  shutDown = false;
  if (const i32 r = engine->Init()) return r;
  before = new FrameHook();
  game = new RenderingTest();
  after = new FrameHook();
  // The order of these three calls puts one hook on each side of the game's step.
  EXPECT_EQ(0, engine->AddModule(before));
  EXPECT_EQ(0, engine->AddModule(game));
  EXPECT_EQ(0, engine->AddModule(after));
  // The script fills the fake devices before each frame; the frame's input update copies them.
  fake.onPass = [this] {
    // ProcessMessages has already counted this pass, so the first pass after a reset gives frame
    // 0. The closing pass, which returns false, runs the script too.
    fake.input = InputState{};
    if (script) script(fake.passes - 1, fake.input);
  };
  // The callback is looked up when the frame runs, so a test may set or replace it after Start.
  before->hook = [this](u64 frame) {
    if (beforeGame) beforeGame(frame);
  };
  after->hook = [this](u64 frame) {
    if (check) check(frame);
  };
  return game->Init();
}

i32 GameTest::RunFrames(u64 frames) {
  // The extra pass is the one that returns false. From 0 passes, 3 frames give 4: passes 1 to 3
  // run and pass 4 quits. Earlier passes are included, so a later run starts from the current
  // count.
  fake.quitOnPass = fake.passes + frames + 1;
  const i32 result = engine->Run();
  // A run that ends by the quit request has shut the engine down and deleted the game.
  shutDown = result == 0;
  game = nullptr;
  return result;
}

}  // namespace orvo::test
