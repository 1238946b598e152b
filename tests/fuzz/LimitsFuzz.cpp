// Levels sized by the input instead of written by it: the bytes choose how many materials and
// entities a level has, which files their maps and models name (distinct files, spellings of one
// file, files of a few sizes up to a quarter of an allocator, missing ones) and how many animated
// entities the first frame skins, so that runs reach the end of every id table and of the level
// and frame allocators. The level goes through the resource database and the scene loader, and
// one frame is recorded over it.
//
// Input: u16 materials, u16 entities, u8 frame flags (bit 0: record a frame with a camera; bits
// 1-3: animated entities), then a pattern that material k and entity i read from at k and i
// (wrapping), one byte each.

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/animation/AnimationComponent.h"
#include "engine/core/Assert.h"
#include "engine/core/Engine.h"
#include "engine/ecs/CameraComponent.h"
#include "engine/ecs/Entity.h"
#include "engine/ecs/RenderableComponent.h"
#include "engine/ecs/TransformComponent.h"
#include "engine/rendering/RenderingSystem.h"
#include "engine/scene/SceneManager.h"
#include "support/DdsBuilder.h"
#include "support/FakePlatform.h"
#include "support/FuzzEngine.h"
#include "support/ModelBuilder.h"
#include "tools/content/BuiltinMeshes.h"
#include "tools/content/ModelWriter.h"

using namespace orvo;

namespace {

// Past each table and allocator: 1024 ids per table, 256 MiB per allocator.
constexpr u32 kMaxCount = 1200;
constexpr u32 kModelFiles = 520;       // two buffer ids each: past the buffer table
constexpr u32 kMultiMeshFiles = 130;   // eight meshes each: past the mesh table
constexpr u32 kSmallTextures = 1100;   // past the texture table
constexpr u32 kSizedTextures = 12;     // per size: twelve of the largest are past an allocator
// Texel rows of the sized textures (2048 RGBA8 texels a row): 8 KiB, 1 MiB, 8 MiB, 25.5 MiB.
constexpr u32 kSizeRows[] = {1, 128, 1024, 3264};
constexpr u32 kSizes = sizeof(kSizeRows) / sizeof(kSizeRows[0]);

const char* const kFolder = "assets/limits";

// The file name (under assets/, no suffix) that `k` spells "limits/<file>" with: "./" repeated
// and separators doubled, so every k is a new spelling of the same file.
std::string Spelling(u32 k, const char* file) {
  std::string s;
  for (u32 i = 0; i < k % 8; ++i) s += "./";
  return s + "limits" + std::string(1 + k / 8, '/') + file;
}

void WriteSizedTexture(const std::string& path, u32 rows) {
  orvo::test::DdsBuilder b;
  b.width = 2048;
  b.height = rows;
  b.payload = 0;
  const std::vector<u8> header = b.Build();
  orvo::test::WriteBytes(path, header);
  // Sparse: hundreds of megabytes of files cost no disk.
  std::filesystem::resize_file(path, header.size() + 4ull * 2048 * rows);
}

void WriteFiles() {
  namespace fs = std::filesystem;
  fs::create_directories(kFolder);
  const std::string folder = kFolder;
  const std::vector<u8> cube = content::WriteModel(content::BuildCube());
  for (u32 i = 0; i < kModelFiles; ++i) {
    orvo::test::WriteBytes(folder + "/m" + std::to_string(i) + ".model", cube);
  }
  content::ModelDesc multi = content::BuildCube();
  while (multi.meshes.size() < kMaxMeshesPerModel) multi.meshes.push_back(multi.meshes[0]);
  const std::vector<u8> multiImage = content::WriteModel(multi);
  for (u32 i = 0; i < kMultiMeshFiles; ++i) {
    orvo::test::WriteBytes(folder + "/multi" + std::to_string(i) + ".model", multiImage);
  }
  orvo::test::WriteBytes(folder + "/skinned.model", orvo::test::SkinnedModelBuilder().Build());
  const std::vector<u8> small = orvo::test::BuildTestDds(2, 2);
  for (u32 i = 0; i < kSmallTextures; ++i) {
    orvo::test::WriteBytes(folder + "/t" + std::to_string(i) + ".texture", small);
  }
  for (u32 s = 0; s < kSizes; ++s) {
    for (u32 i = 0; i < kSizedTextures; ++i) {
      WriteSizedTexture(folder + "/s" + std::to_string(s) + "-" + std::to_string(i) + ".texture",
                        kSizeRows[s]);
    }
  }
}

struct Input {
  u32 materials = 0;
  u32 entities = 0;
  u8 flags = 0;
  std::vector<u8> pattern;
  u8 At(u32 i) const { return pattern.empty() ? 0 : pattern[i % pattern.size()]; }
};

Input Decode(const u8* data, size_t size) {
  Input in;
  const auto byte = [&](size_t i) -> u32 { return i < size ? data[i] : 0; };
  in.materials = (byte(0) | byte(1) << 8) % (kMaxCount + 1);
  in.entities = (byte(2) | byte(3) << 8) % (kMaxCount + 1);
  in.flags = static_cast<u8>(byte(4));
  if (size > 5) in.pattern.assign(data + 5, data + size);
  return in;
}

// A map name for material k's slot j, by the pattern byte b of the material.
std::string MapName(u32 k, u32 j, u8 b) {
  const u32 n = k * 5 + j;
  switch (b % 5) {
    case 0: return "limits/t" + std::to_string(n % kSmallTextures);
    case 1: return Spelling(n, "t0");
    case 2: return "limits/s" + std::to_string((b / 5) % kSizes) + "-" + std::to_string(n % kSizedTextures);
    case 3: return "limits/none";
    default: return "";
  }
}

std::string ModelName(u32 i, u8 c) {
  switch (c % 4) {
    case 0: return "cube.model";
    case 1: return "limits/m" + std::to_string(i % kModelFiles) + ".model";
    case 2: return "limits/multi" + std::to_string(i % kMultiMeshFiles) + ".model";
    default: return Spelling(i, "m0.model");
  }
}

std::string ResourceFile(const Input& in) {
  std::string json = R"({"textures": [], "materials": [)";
  for (u32 k = 0; k < in.materials; ++k) {
    const u8 b = in.At(k);
    const u32 maps = (b >> 4) % 6;
    json += k ? ", " : "";
    json += R"({"Name": "m)" + std::to_string(k) + "\"";
    const char* keys[] = {"AlbedoMap", "NormalMap", "MetallicGlossMap", "OcclusionMap", "EmissionMap"};
    for (u32 j = 0; j < 5; ++j) {
      json += std::string(", \"") + keys[j] + "\": \"" + (j < maps ? MapName(k, j, b) : "") + "\"";
    }
    json += R"(, "TintColor": {"r": 1, "g": 1, "b": 1, "a": 1},
      "EmissionColor": {"r": 0, "g": 0, "b": 0, "a": 0},
      "TextureScaleOffset": {"x": 1, "y": 1, "z": 0, "w": 0}, "Type": ")";
    json += (b & 0x80) ? "Transparent\"}" : "Opaque\"}";
  }
  return json + "]}";
}

std::string SceneFile(const Input& in) {
  std::string json = R"({"pathNodes": [], "spawnerNodes": [], "triggerNodes": [], "entities": [)";
  for (u32 i = 0; i < in.entities; ++i) {
    const u8 c = in.At(i + 7);
    json += i ? ", " : "";
    json += R"({"transform": {"translate": {"x": 0, "y": 0, "z": 4}, "rotate": {"w": 1, "x": 0, "y": 0, "z": 0},
      "scale": {"x": 1, "y": 1, "z": 1}}, "components": [{"type": "renderable", "model": ")";
    json += ModelName(i, c) + R"(", "materials": [)";
    const u32 count = 1 + (c >> 2) % 3;
    for (u32 j = 0; j < count; ++j) {
      const u32 m = in.materials ? (i * 3 + j) % in.materials : 0;
      json += (j ? ", \"m" : "\"m") + std::to_string(m) + "\"";
    }
    json += "]}]}";
  }
  return json + "]}";
}

// Entities the game would make itself: skinned ones (the bone buffer is made in the first frame)
// and the camera the frame needs.
void AddFrameEntities(const Input& in) {
  RenderingSystem& rs = *RenderingSystem::_instance;
  const u32 animated = (in.flags >> 1) & 7;
  if (animated) {
    const std::string path = std::string(kFolder) + "/skinned.model";
    Model* model = rs.CreateModel(path.c_str(), kResourceLifetimeLevel);
    Material* material = rs.CreateMaterial(kMaterialDeferredGeometryOpaqueSkinned);
    for (u32 i = 0; i < animated && model && material; ++i) {
      const Entity e = Entity::Create();
      if (!e) break;
      e.AddComponent<TransformComponent>()->SetLocalTranslation(glm::vec3(0, 0, 4));
      const Component<RenderableComponent> r = e.AddComponent<RenderableComponent>();
      r->model = model;
      r->SetMaterial(0, material);
      e.AddComponent<AnimationComponent>();
    }
  }
  const Entity camera = Entity::Create();
  if (!camera) return;
  camera.AddComponent<TransformComponent>();
  camera.AddComponent<CameraComponent>();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::StartFuzzEngine(argc, argv);
  WriteFiles();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size) {
  fuzz::FuzzEngine();
  const Input in = Decode(data, size);
  SceneManager scene;
  const std::string resources = ResourceFile(in);
  ORVO_ASSERT(scene.resources.InitFromData(reinterpret_cast<const u8*>(resources.data()),
                                           resources.size()) == 0);
  const std::string file = SceneFile(in);
  const i32 loaded = scene.LoadSceneFromData(reinterpret_cast<const u8*>(file.data()), file.size());
  ORVO_ASSERT(loaded == 0 || loaded == -1);
  if (in.flags & 1) {
    AddFrameEntities(in);
    // The overlay is left out: its first frame makes global objects, which a run must not.
    const i32 recorded = RenderingSystem::_instance->RenderFrame();
    ORVO_ASSERT(recorded == 0 || recorded == -1);
  }
  fuzz::EndRun(&scene);
  return 0;
}
