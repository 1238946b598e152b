/*
 * Writes model images built from in-memory descriptions to a temporary folder, loads them through
 * CreateModel, and checks the resulting tables, pointers and pending buffer commands. The valid
 * images come from SkinnedModel or a small static description; the refused ones are edited,
 * patched, cut short or loaded with too few free ids. Refusals go through ExpectRefused, which
 * compares the renderer's counts before and after and loads through LoadGuarded, so an overread
 * also shows under AddressSanitizer. CreateModel caches by path, so tests that need a fresh load
 * use a new file name or drop the cache entry first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/RenderingFixture.h"
#include "tools/content/ModelWriter.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ORVO_TEST_POISON(p, n) __asan_poison_memory_region((p), (n))
#define ORVO_TEST_UNPOISON(p, n) __asan_unpoison_memory_region((p), (n))
#else
// The arguments are still evaluated and discarded, so a pointer computed just for poisoning does
// not count as unused in builds without the sanitizer.
#define ORVO_TEST_POISON(p, n) ((void)(p), (void)(n))
#define ORVO_TEST_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace orvo::test {
namespace {

using content::AnimationDesc;
using content::BoneDesc;
using content::KeyChannel;
using content::KeyDesc;
using content::ModelDesc;
using content::Vertex;

// The positions differ in x alone: vertex i sits at (i, 0, 0). The other vertex fields keep their
// defaults.
std::vector<Vertex> Vertices(u32 n) {
  std::vector<Vertex> v(n);
  for (u32 i = 0; i < n; ++i) v[i].position = glm::vec3(static_cast<f32>(i), 0.0f, 0.0f);
  return v;
}

// A skinned model with two bones and two clips: every section of the format is present, and the
// index count is odd.
ModelDesc SkinnedModel() {
  ModelDesc d;
  content::AddMesh(d, Vertices(4), {0, 1, 2});
  // The root keeps the default parent. A root that names a parent is one of the refused images
  // below.
  BoneDesc root;
  BoneDesc child;
  // A parent must come before its child, so bone 1 may name bone 0 but not itself.
  child.parent = 0;
  child.bindLocal = glm::mat4(1.0f);
  // An asymmetric matrix makes a missing or repeated transpose visible: its last column would read
  // (0, 0, 0, 1) instead of (1, 2, 3, 1).
  child.bindLocal[3] = glm::vec4(1.0f, 2.0f, 3.0f, 1.0f);  // a translation
  d.bones = {root, child};
  AnimationDesc idle;
  idle.name = "idle";
  idle.duration = 10.0f;
  idle.ticksPerSecond = 30.0f;
  // The third value of a key is its bone, so these two keys move bones 0 and 1, the two bones that
  // exist.
  idle.keys = {KeyDesc{glm::vec3(0.0f), 0, 0, KeyChannel::kTranslation},
               KeyDesc{glm::vec3(0.0f), 5, 1, KeyChannel::kRotation}};
  AnimationDesc walk = idle;
  walk.name = "walk";
  // Bone 16383 stands for no bone, so every load of this model also covers a key that belongs to
  // none.
  walk.keys = {KeyDesc{glm::vec3(1.0f), 0, 16383, KeyChannel::kScale},
               KeyDesc{glm::vec3(0.0f), 3, 1, KeyChannel::kTranslation}};
  d.animations = {idle, walk};
  return d;
}

// Runs without the built-in models: Init is not called here, so the first model loaded gets id 0
// and its vertex buffer is pending command 0. Several tests count on those exact positions.
class RenderingModelTest : public RenderingFixture {
 protected:
  void SetUp() override {
    RenderingFixture::SetUp();
    dir = MakeTempDir("orvo-models");
    rs->BeginFrame();
  }

  // Returns the full path, which is also the key under which the tests look in the path cache.
  // Writing the same name again replaces the file but leaves a cache entry for it alone.
  std::string Write(const std::string& name, const std::vector<u8>& bytes) {
    const std::string path = dir + "/" + name;
    WriteBytes(path, bytes);
    return path;
  }

  // Loads with level lifetime, with the bytes after the image poisoned (under AddressSanitizer)
  // so that any read past the file's end stops the test.
  Model* LoadGuarded(const std::string& path, u64 size) {
    // The poisoned range is worked out before the load, so this relies on the image being the next
    // thing placed in the level allocator.
    MemoryAllocator& level = allocators[kAllocatorLevel];
    level.Allocate(0, 8);  // the image starts on a sanitizer granule
    // The first byte after the image: with an aligned offset of 1000 and a file of 52 bytes,
    // poisoning starts at 1052.
    u8* end = level.memoryBase + level.offset + size;
    ORVO_TEST_POISON(end, 4096);
    Model* model = rs->CreateModel(path.c_str(), kResourceLifetimeLevel);
    // The range belongs to the allocator and later loads will use it, so it must be readable again
    // before returning, whether or not the load succeeded.
    ORVO_TEST_UNPOISON(end, 4096);
    return model;
  }

  // Checks that a failed load leaves no trace: no ids taken, no commands recorded, no level
  // entries added and no cache entry. The size must be the exact byte count of the file, since
  // LoadGuarded poisons from there on.
  void ExpectRefused(const std::string& path, u64 size) {
    const u32 models = rs->modelHandles.numInUse;
    const u32 buffers = rs->bufferHandles.numInUse;
    const u32 meshes = rs->meshHandles.numInUse;
    const u32 commands = rs->cmdBuf->size;
    const u32 levelEntries = rs->numLevelResources;
    EXPECT_EQ(nullptr, LoadGuarded(path, size));
    EXPECT_EQ(models, rs->modelHandles.numInUse);
    EXPECT_EQ(buffers, rs->bufferHandles.numInUse);
    EXPECT_EQ(meshes, rs->meshHandles.numInUse);
    EXPECT_EQ(commands, rs->cmdBuf->size);
    EXPECT_EQ(levelEntries, rs->numLevelResources);
    // A cached failure would answer the next request for this path without looking at the file
    // again.
    EXPECT_EQ(0u, rs->modelPathCache.count(path));
  }

  std::string dir;
};

TEST_F(RenderingModelTest, SkinnedModelPointsIntoItsImageAndRecordsTwoBuffers) {
  const ModelDesc desc = SkinnedModel();
  const content::ModelLayout layout = content::ComputeModelLayout(desc);
  const std::string path = Write("skinned.model", content::WriteModel(desc));
  Model* m = rs->CreateModel(path.c_str(), kResourceLifetimeLevel);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(&rs->models[0], m);
  EXPECT_EQ(0u, m->handle.id);
  // Skinned vertices take 80 bytes; the static model further down has 48.
  EXPECT_EQ(80u, m->vertexStride);
  EXPECT_EQ(4u, m->numVertices);
  EXPECT_EQ(1u, m->numMeshes);
  EXPECT_EQ(layout.size, m->fileSize);
  EXPECT_EQ(m->fileData + layout.vertices, m->vertices);
  EXPECT_EQ(reinterpret_cast<u8*>(m->header), m->fileData);

  // Odd index count: one padding index, and the bones start 2 bytes after the last real one.
  EXPECT_EQ(m->fileData + layout.indices, reinterpret_cast<u8*>(m->indices[0]));
  EXPECT_EQ(reinterpret_cast<u8*>(m->indices[0]) + 3 * 2 + 2, reinterpret_cast<u8*>(m->bones));
  EXPECT_EQ(m->fileData + layout.animations, reinterpret_cast<u8*>(m->animations));
  EXPECT_EQ(m->fileData + layout.keys, reinterpret_cast<u8*>(m->keys));
  EXPECT_EQ(2u, m->animationIndex.size());
  // The map leads from a clip's name to its position in the file, and "walk" is the second clip.
  EXPECT_EQ(1u, m->animationIndex.at("walk"));
  // The file's rows became glm's columns.
  EXPECT_EQ(glm::vec4(1.0f, 2.0f, 3.0f, 1.0f), m->bones[1].bindLocal[3]);

  // Level entries: model, vertex buffer, index buffer, mesh.
  ASSERT_EQ(4u, rs->numLevelResources);
  EXPECT_EQ(m->handle.Value(), rs->levelResources[0].Value());
  // The id is in the low bits of a handle's value, so these are buffers 0 and 1, with the vertex
  // buffer created first.
  EXPECT_EQ(0x10000u, rs->levelResources[1].Value());
  EXPECT_EQ(0x10001u, rs->levelResources[2].Value());
  EXPECT_EQ(m->meshes[0].Value(), rs->levelResources[3].Value());
  const Mesh& mesh = rs->meshes[m->meshes[0].id];
  EXPECT_EQ(0x10000u, mesh.vertexBuffer.Value());
  EXPECT_EQ(0x10001u, mesh.indexBuffer.Value());
  EXPECT_EQ(3u, mesh.numIndices);
  // Slots past the model's own meshes hold null handles.
  for (u32 i = 1; i < kMaxMeshesPerModel; ++i) EXPECT_FALSE(m->meshes[i]);

  // Only the buffers need a command; the model and mesh entries record none.
  ASSERT_EQ(2u, rs->cmdBuf->size);
  const BufferParams& vb = Pending<BufferParams>(0);
  EXPECT_EQ(0x10000u, vb.handle.Value());
  EXPECT_EQ(0u, vb.dynamic);
  EXPECT_EQ(u32{kBindingVertexBuffer}, vb.bindingFlags);
  EXPECT_EQ(4u * 80, vb.size);
  EXPECT_EQ(80u, vb.stride);
  // The commands point into the loaded image rather than at a copy, so the image has to outlive
  // them.
  EXPECT_EQ(m->vertices, vb.data);
  EXPECT_EQ(u32{kResourceLifetimeLevel}, vb.lifetime);
  const BufferParams& ib = Pending<BufferParams>(1);
  EXPECT_EQ(0x10001u, ib.handle.Value());
  EXPECT_EQ(u32{kBindingIndexBuffer}, ib.bindingFlags);
  // The buffer includes the padding index: (3 + 1) * 2 = 8 bytes, although the mesh draws 3
  // indices.
  EXPECT_EQ(8u, ib.size);
  EXPECT_EQ(0u, ib.stride);
  EXPECT_EQ(static_cast<const void*>(m->indices[0]), ib.data);
}

TEST_F(RenderingModelTest, StaticModelWithTheAnimationFlagLoadsAsStatic) {
  ModelDesc d;
  content::AddMesh(d, Vertices(3), {0, 1, 2, 2, 1, 0});
  // The header claims three clips but the model has no bones. The loader must go by the bones and
  // not look for clip data that was never written.
  d.overrides.forceHasAnimations = true;
  d.overrides.numAnimations = 3;
  Model* m = rs->CreateModel(Write("static.model", content::WriteModel(d)).c_str(),
                             kResourceLifetimeGlobal);
  ASSERT_NE(nullptr, m);
  // The flag in the header stays as the file had it; the null pointers below are what mark the
  // model as static.
  EXPECT_EQ(1u, m->header->HasAnimations());
  EXPECT_EQ(48u, m->vertexStride);
  EXPECT_EQ(nullptr, m->bones);
  EXPECT_EQ(nullptr, m->animations);
  EXPECT_EQ(nullptr, m->keys);
  EXPECT_TRUE(m->animationIndex.empty());
  EXPECT_EQ(0u, rs->numLevelResources);  // global lifetime
  // Six indices of 2 bytes: an even count gets no padding.
  EXPECT_EQ(12u, Pending<BufferParams>(1).size);
}

TEST_F(RenderingModelTest, DuplicateClipNamesFindTheLaterClip) {
  ModelDesc d = SkinnedModel();
  // Both clips are now called "idle", so the map holds one entry, and its value 1 is the second
  // clip.
  d.animations[1].name = "idle";
  Model* m = rs->CreateModel(Write("dup.model", content::WriteModel(d)).c_str(),
                             kResourceLifetimeLevel);
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(1u, m->animationIndex.size());
  EXPECT_EQ(1u, m->animationIndex.at("idle"));
}

TEST_F(RenderingModelTest, ThreeMeshesGetConsecutiveIndexRanges) {
  ModelDesc d;
  content::AddMesh(d, Vertices(3), {0, 1, 2, 2, 1, 0});
  content::AddMesh(d, Vertices(3), {0, 1, 2});
  content::AddMesh(d, Vertices(3), {0, 1, 2, 0, 2, 1, 1, 2, 0});
  Model* m = rs->CreateModel(Write("three.model", content::WriteModel(d)).c_str(),
                             kResourceLifetimeLevel);
  ASSERT_NE(nullptr, m);
  ASSERT_EQ(3u, m->numMeshes);
  // Starts are running sums of the index counts (0, 0 + 6, 6 + 3), and base vertices are running
  // sums of the 3 vertices each mesh adds.
  const u32 starts[] = {0, 6, 9};
  const u32 counts[] = {6, 3, 9};
  const u32 bases[] = {0, 3, 6};
  for (u32 i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Mesh& mesh = rs->meshes[m->meshes[i].id];
    EXPECT_EQ(i, m->meshes[i].id);
    EXPECT_EQ(starts[i], mesh.startIndex);
    EXPECT_EQ(counts[i], mesh.numIndices);
    EXPECT_EQ(bases[i], mesh.baseVertex);
    EXPECT_EQ(bases[i], m->baseVertex[i]);
    EXPECT_EQ(reinterpret_cast<u8*>(m->indices[0]) + 2 * starts[i],
              reinterpret_cast<u8*>(m->indices[i]));
  }
  // All meshes share one index buffer: 6 + 3 + 9 = 18 indices, which is even and so unpadded.
  EXPECT_EQ(18u * 2, Pending<BufferParams>(1).size);
  EXPECT_EQ(6u, rs->numLevelResources);  // model, two buffers, three meshes
}

TEST_F(RenderingModelTest, CachedPathKeepsItsFirstModelAndLifetime) {
  const std::string path = Write("cached.model", content::WriteModel(SkinnedModel()));
  Model* first = rs->CreateModel(path.c_str(), kResourceLifetimeGlobal);
  ASSERT_NE(nullptr, first);
  const u32 commands = rs->cmdBuf->size;
  // Taken before the second request, because both requests return the same object and a change
  // would show in both pointers.
  const glm::vec4 column = first->bones[1].bindLocal[3];
  Model* second = rs->CreateModel(path.c_str(), kResourceLifetimeLevel);
  EXPECT_EQ(first, second);
  EXPECT_EQ(commands, rs->cmdBuf->size);
  EXPECT_EQ(0u, rs->numLevelResources);
  // The second caller asked for level lifetime, but the model keeps the lifetime it was created
  // with.
  EXPECT_EQ(u32{kResourceLifetimeGlobal}, Pending<BufferParams>(0).lifetime);
  EXPECT_EQ(column, second->bones[1].bindLocal[3]);  // not transposed twice
  EXPECT_EQ(1u, rs->modelHandles.numInUse);
}

// A level model would be freed under a global caller by the next unload, so the path loads
// again for it; that global model then serves both lifetimes. The first request is spelt
// unusually, so a cache filled under the written spelling cannot pass.
TEST_F(RenderingModelTest, AGlobalRequestNeverGetsALevelModel) {
  const std::string path = Write("shared.model", content::WriteModel(SkinnedModel()));
  const std::string unusual = dir + "/./shared.model";
  Model* level = rs->CreateModel(unusual.c_str(), kResourceLifetimeLevel);
  ASSERT_NE(nullptr, level);
  EXPECT_EQ(level, rs->CreateModel(path.c_str(), kResourceLifetimeLevel));
  // Still the two buffers of the first load: the other spelling was answered from the cache.
  EXPECT_EQ(2u, rs->cmdBuf->size);

  Model* global = rs->CreateModel(path.c_str(), kResourceLifetimeGlobal);
  ASSERT_NE(nullptr, global);
  EXPECT_NE(level, global);
  ASSERT_EQ(4u, rs->cmdBuf->size);
  EXPECT_EQ(u32{kResourceLifetimeGlobal}, Pending<BufferParams>(2).lifetime);
  EXPECT_EQ(u32{kResourceLifetimeGlobal}, Pending<BufferParams>(3).lifetime);
  // The global model has replaced the level one in the cache, so even a level request now gets it,
  // under either spelling.
  EXPECT_EQ(global, rs->CreateModel(unusual.c_str(), kResourceLifetimeLevel));
  EXPECT_EQ(global, rs->CreateModel(path.c_str(), kResourceLifetimeGlobal));
  EXPECT_EQ(4u, rs->cmdBuf->size);
  EXPECT_EQ(4u, rs->numLevelResources);  // the level model's alone

  const ModelHandle kept = global->handle;
  const MeshHandle keptMesh = global->meshes[0];
  ASSERT_EQ(0, rs->CleanupLevelResources());
  EXPECT_EQ(1u, rs->modelHandles.numInUse);
  EXPECT_TRUE(rs->modelHandles.IsInUse(kept.id));
  EXPECT_TRUE(rs->meshHandles.IsInUse(keptMesh.id));
  // The two buffers left are the global model's; the level model's two were freed.
  EXPECT_EQ(2u, rs->bufferHandles.numInUse);
  // The unload empties the path cache, global entries included, so the file is loaded again into
  // another slot while the kept model still holds its own.
  const Model* next = rs->CreateModel(path.c_str(), kResourceLifetimeLevel);
  ASSERT_NE(nullptr, next);
  EXPECT_NE(kept.id, next->handle.id);
}

// The image goes to the engine allocator for global lifetime and to the level allocator for
// any other value.
TEST_F(RenderingModelTest, ImageLivesInTheAllocatorOfItsLifetime) {
  const std::vector<u8> image = content::WriteModel(SkinnedModel());
  const struct {
    u32 lifetime;
    u32 allocator;
  } cases[] = {{kResourceLifetimeGlobal, kAllocatorGlobal},
               {kResourceLifetimeLevel, kAllocatorLevel},
               {0, kAllocatorLevel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lifetime);
    // Each case gets its own file name, since a path already cached would return the earlier model
    // and test nothing.
    Model* m = rs->CreateModel(Write("life" + std::to_string(c.lifetime) + ".model", image).c_str(),
                               c.lifetime);
    ASSERT_NE(nullptr, m);
    const MemoryAllocator& a = allocators[c.allocator];
    // The whole image, from first byte to last, must lie in the used part of the expected
    // allocator.
    EXPECT_GE(m->fileData, a.memoryBase);
    EXPECT_LE(m->fileData + m->fileSize, a.memoryBase + a.offset);
    // The last command is the index buffer's. The lifetime is passed on as given, even when it is
    // 0.
    EXPECT_EQ(c.lifetime, Pending<BufferParams>(rs->cmdBuf->size - 1).lifetime);
  }
}

// A full model, buffer or mesh table refuses the file like a bad one: null, and every id taken on
// the way goes back, so the tables end exactly as they were. Exactly the ids it needs load it.
TEST_F(RenderingModelTest, FullTablesRefuseTheModelAndGiveBackItsIds) {
  // With its two extra meshes the model needs one model id, two buffer ids and three mesh ids.
  ModelDesc d = SkinnedModel();
  content::AddMesh(d, Vertices(3), {0, 1, 2});
  content::AddMesh(d, Vertices(3), {2, 1, 0});
  const std::vector<u8> image = content::WriteModel(d);
  const std::string path = Write("ids.model", image);
  const struct {
    u32 models, buffers, meshes;  // ids left
  } cases[] = {{0, 2, 3}, {1, 0, 3}, {1, 1, 3}, {1, 2, 0}, {1, 2, 2}, {1, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ids left: " << c.models << " models, " << c.buffers
                                      << " buffers, " << c.meshes << " meshes");
    // Each case starts from empty tables and an empty cache, then allocates until just the wanted
    // number of ids is left.
    rs->modelHandles = decltype(rs->modelHandles)();
    rs->bufferHandles = decltype(rs->bufferHandles)();
    rs->meshHandles = decltype(rs->meshHandles)();
    rs->modelPathCache.clear();
    rs->numLevelResources = 0;
    while (kMaxModels - rs->modelHandles.numInUse > c.models) rs->modelHandles.Allocate();
    while (kMaxBuffers - rs->bufferHandles.numInUse > c.buffers) rs->bufferHandles.Allocate();
    while (kMaxMeshes - rs->meshHandles.numInUse > c.meshes) rs->meshHandles.Allocate();
    // Whole allocators are copied, not just their counts, so ids given back in a way that changes
    // the allocator's state are noticed too.
    const auto models = rs->modelHandles;
    const auto buffers = rs->bufferHandles;
    const auto meshes = rs->meshHandles;
    const bool fits = c.models >= 1 && c.buffers >= 2 && c.meshes >= 3;
    if (!fits) {
      ExpectRefused(path, image.size());
      ExpectSameState(models, rs->modelHandles);
      ExpectSameState(buffers, rs->bufferHandles);
      ExpectSameState(meshes, rs->meshHandles);
      continue;
    }
    const Model* m = rs->CreateModel(path.c_str(), kResourceLifetimeLevel);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(3u, m->numMeshes);
    EXPECT_EQ(kMaxBuffers, rs->bufferHandles.numInUse);
    EXPECT_EQ(kMaxMeshes, rs->meshHandles.numInUse);
    // One model, two buffers and three meshes.
    EXPECT_EQ(6u, rs->numLevelResources);
  }
}

// A file spelt as a folder opens nothing, before and after the file itself is loaded.
TEST_F(RenderingModelTest, MissingFileIsNull) {
  const std::string path = Write("a.model", content::WriteModel(SkinnedModel()));
  const std::string folderSpellings[] = {dir + "/none.model", path + "/", path + "//",
                                         dir + "/./a.model/", path + "/."};
  for (const std::string& spelling : folderSpellings) {
    EXPECT_EQ(nullptr, rs->CreateModel(spelling.c_str(), kResourceLifetimeLevel)) << spelling;
  }
  EXPECT_EQ(0u, rs->modelHandles.numInUse);
  ASSERT_NE(nullptr, rs->CreateModel(path.c_str(), kResourceLifetimeLevel));
  // The file is now cached, so a lookup that dropped the trailing slash or dot would wrongly find
  // it.
  for (const std::string& spelling : folderSpellings) {
    EXPECT_EQ(nullptr, rs->CreateModel(spelling.c_str(), kResourceLifetimeLevel)) << spelling;
  }
  EXPECT_EQ(1u, rs->modelHandles.numInUse);
}

// Every cut of a complete image is refused without reading past it.
TEST_F(RenderingModelTest, TruncatedImagesAreRefused) {
  const std::vector<u8> image = content::WriteModel(SkinnedModel());
  // The uncut image must load, otherwise the refusals below could have some cause other than the
  // cut.
  ASSERT_NE(nullptr, rs->CreateModel(Write("whole.model", image).c_str(), kResourceLifetimeGlobal));
  for (u64 size = 1; size < image.size(); ++size) {
    SCOPED_TRACE(size);
    const std::string path =
        Write("cut.model", std::vector<u8>(image.begin(), image.begin() + size));
    // Every cut reuses one file name. Should one cut load by mistake, its cache entry must not
    // answer for the following ones.
    rs->modelPathCache.erase(path);
    ExpectRefused(path, size);
  }
}

// One way to break a valid SkinnedModel. The edit changes the description before it is written;
// the patch changes the finished bytes, with the layout giving the offsets. Either may be null.
struct Malformed {
  const char* name;
  void (*edit)(ModelDesc& desc);
  void (*patch)(std::vector<u8>& image, const content::ModelLayout& layout);
};

// Copies bytes because the offset need not be aligned for the type. The caller must keep the whole
// value inside the vector.
void SetU32(std::vector<u8>& b, u64 at, u32 v) { std::memcpy(&b[at], &v, 4); }
void SetU16(std::vector<u8>& b, u64 at, u16 v) { std::memcpy(&b[at], &v, 2); }

// Each entry should break one rule, so that a refusal points at that check. The vertex count
// 53687092, for instance, is the smallest whose bytes overflow 32 bits: times 80 it gives
// 4294967360, which would wrap to 64 and look small enough to fit.
const Malformed kMalformed[] = {
    {"wrong magic", [](ModelDesc& d) { d.overrides.magic = 0x004C444E; }, nullptr},
    {"struct of arrays", [](ModelDesc& d) { d.overrides.flags = 0x1000000Fu; }, nullptr},
    {"no index flag", [](ModelDesc& d) { d.overrides.flags = 0x1000000Au; }, nullptr},
    {"no tangent flag", [](ModelDesc& d) { d.overrides.flags = 0x10000006u; }, nullptr},
    {"two texcoord sets", [](ModelDesc& d) { d.overrides.flags = 0x2000000Eu; }, nullptr},
    {"no meshes", [](ModelDesc& d) { d.overrides.numMeshes = 0; }, nullptr},
    {"nine meshes", [](ModelDesc& d) { d.overrides.numMeshes = 9; }, nullptr},
    {"no vertices", [](ModelDesc& d) { d.overrides.numVertices = 0; }, nullptr},
    {"no indices", [](ModelDesc& d) { d.meshes[0].indices.clear(); }, nullptr},
    {"vertex bytes past 32 bits", [](ModelDesc& d) { d.overrides.numVertices = 53687092; }, nullptr},
    {"index past the vertices", [](ModelDesc& d) { d.meshes[0].indices[2] = 4; }, nullptr},
    {"base vertex past the vertices",
     [](ModelDesc& d) {
       // Each index is valid by itself among the 4 vertices, but 2 + 2 = 4 is one past the last,
       // so the check has to add the base first.
       d.meshes[0].baseVertex = 2;
       d.meshes[0].indices = {0, 1, 2};
     },
     nullptr},
    {"root with a parent", [](ModelDesc& d) { d.bones[0].parent = 1; }, nullptr},
    {"parent after its child", [](ModelDesc& d) { d.bones[1].parent = 1; }, nullptr},
    {"more bones than written", [](ModelDesc& d) { d.overrides.numBones = 40; }, nullptr},
    {"clip name without NUL", nullptr,
     [](std::vector<u8>& b, const content::ModelLayout& l) {
       // Fills the first clip's name to its end, so a search for the terminator would run on into
       // the following fields.
       std::memset(&b[l.animations], 'a', 128);
     }},
    {"key of a bone past the bones",
     [](ModelDesc& d) { d.animations[0].keys[1].bone = 2; }, nullptr},
    {"key on channel 3", nullptr,
     [](std::vector<u8>& b, const content::ModelLayout& l) {
       // The low 14 bits hold the bone and the top two the channel, giving 0xC001. Bone 1 exists,
       // so the channel alone is at fault.
       SetU16(b, l.keys + 14, static_cast<u16>(1u | 3u << 14));
     }},
    {"keys past the stream", [](ModelDesc& d) { d.animations[1].numKeysOverride = 3; }, nullptr},
    {"first key past the stream", [](ModelDesc& d) { d.animations[1].firstKeyOverride = 5; },
     nullptr},
    {"65536 clips", [](ModelDesc& d) { d.overrides.numAnimations = 65536; }, nullptr},
    {"more clips than written", [](ModelDesc& d) { d.overrides.numAnimations = 3; }, nullptr},
    {"mesh count past the file", nullptr,
     [](std::vector<u8>& b, const content::ModelLayout&) {
       // Leaves 52 bytes and then claims 8 meshes, so reading the mesh entries before comparing
       // them with the file size would run past the end.
       b.resize(52);
       SetU32(b, 16, 8);
     }},
};

TEST_F(RenderingModelTest, MalformedImagesAreRefused) {
  for (const Malformed& c : kMalformed) {
    SCOPED_TRACE(c.name);
    ModelDesc d = SkinnedModel();
    if (c.edit) c.edit(d);
    std::vector<u8> image = content::WriteModel(d);
    // The layout comes from the edited description, so the offsets match the image just written.
    if (c.patch) c.patch(image, content::ComputeModelLayout(d));
    const std::string path = Write(std::string(c.name) + ".model", image);
    ExpectRefused(path, image.size());
  }
}

TEST_F(RenderingModelTest, KeysOfNoBoneAreAccepted) {
  ModelDesc d = SkinnedModel();
  // The largest value 14 bits can hold is accepted with just two bones, while bone 2 is refused
  // above: it is a marker, not an index to be checked against the bone count.
  d.animations[0].keys[0].bone = 16383;
  const std::vector<u8> image = content::WriteModel(d);
  EXPECT_NE(nullptr, LoadGuarded(Write("nobone.model", image), image.size()));
}

}  // namespace
}  // namespace orvo::test
