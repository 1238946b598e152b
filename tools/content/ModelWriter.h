#pragma once

// Builds model file images (".model") in memory: header, mesh table, interleaved vertices, 16-bit
// indices and, for skinned models, bones, animation clips and their key stream. Used by the
// content generator for the built-in meshes and by tests that need small synthetic models.
//
// A model is described as plain values (ModelDesc) and turned into bytes by WriteModel. The
// writer lays the image out exactly as the loader reads it; Overrides let a test write headers
// the loader must refuse or survive (wrong magic, bad flags, counts that lie).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace orvo::content {

constexpr uint32_t kModelMagic = 0x004C444D;  // "MDL\0"
constexpr uint32_t kModelHeaderSize = 48;
constexpr uint32_t kModelMeshEntrySize = 8;
constexpr uint32_t kModelBoneSize = 304;
constexpr uint32_t kModelAnimationSize = 152;
constexpr uint32_t kModelKeySize = 16;
constexpr uint32_t kModelAnimationNameSize = 128;
constexpr uint32_t kStaticVertexStride = 48;
constexpr uint32_t kSkinnedVertexStride = 80;
constexpr uint16_t kNoParentBone = 0xFFFF;
constexpr uint16_t kKeyNoBone = 16383;

// Header flag bits.
constexpr uint32_t kModelFlagStructOfArray = 1u << 0;
constexpr uint32_t kModelFlagHasAnimations = 1u << 1;
constexpr uint32_t kModelFlagHasIndices = 1u << 2;
constexpr uint32_t kModelFlagHasTangent = 1u << 3;
constexpr uint32_t kModelTexcoordChannelsShift = 28;

enum class KeyChannel : uint8_t { kTranslation = 0, kRotation = 1, kScale = 2 };

// One vertex. Static models write position, normal, tangent and uv (48 bytes); models with
// bones also write the four bone indices and weights (80 bytes).
struct Vertex {
  glm::vec3 position{0.0f};
  glm::vec3 normal{0.0f, 0.0f, 1.0f};
  glm::vec4 tangent{1.0f, 0.0f, 0.0f, 1.0f};  // xyz direction, w handedness of the bitangent
  glm::uvec4 boneIndices{0u};
  glm::vec4 boneWeights{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec2 uv{0.0f};
};

// A mesh: a triangle list whose indices are relative to baseVertex.
struct MeshDesc {
  uint32_t baseVertex = 0;
  std::vector<uint16_t> indices;
};

// A bone record. Matrices are given as the engine uses them after loading (glm, column-major);
// the file stores them row by row, which the writer takes care of.
struct BoneDesc {
  std::optional<uint16_t> index;  // the record's own index; its position in the list when unset
  uint16_t parent = kNoParentBone;
  glm::mat4 bindLocal{1.0f};
  glm::mat4 offset{1.0f};
  glm::quat restRotation{1.0f, 0.0f, 0.0f, 0.0f};  // glm order: w, x, y, z; written x, y, z, w
  glm::vec3 restTranslation{0.0f};
  glm::vec3 restScale{1.0f};
};

struct KeyDesc {
  glm::vec3 value{0.0f};  // translation, scale, or x, y, z of a rotation (w is rebuilt on load)
  uint16_t frame = 0;
  uint16_t bone = 0;      // 14 bits; kKeyNoBone for a key that belongs to no bone
  KeyChannel channel = KeyChannel::kTranslation;
};

// A clip. Its keys are appended to the model's key stream in clip order; firstKey and numKeys
// follow from that unless overridden.
struct AnimationDesc {
  std::string name;  // at most 127 bytes are kept (NUL-terminated in 128)
  float duration = 0.0f;
  float ticksPerSecond = 0.0f;
  std::vector<KeyDesc> keys;
  std::optional<uint64_t> firstKeyOverride;
  std::optional<uint64_t> numKeysOverride;
};

// Header values written instead of the ones derived from the description.
struct ModelOverrides {
  std::optional<uint32_t> magic;
  std::optional<uint32_t> flags;
  std::optional<uint32_t> numVertices;
  std::optional<uint32_t> numMeshes;
  std::optional<uint16_t> numBones;
  std::optional<uint32_t> numAnimations;
  // Set HasAnimations even without animations (the loader must then ignore it without bones).
  bool forceHasAnimations = false;
};

struct ModelDesc {
  std::vector<Vertex> vertices;
  std::vector<MeshDesc> meshes;
  std::vector<BoneDesc> bones;            // non-empty makes the vertices skinned (80 bytes)
  std::vector<AnimationDesc> animations;  // written only when there are bones
  ModelOverrides overrides;
};

// Byte offsets of the sections of the image WriteModel produces for a description.
struct ModelLayout {
  uint32_t vertexStride = 0;
  uint64_t meshTable = kModelHeaderSize;
  uint64_t vertices = 0;
  uint64_t indices = 0;
  uint64_t indexCount = 0;      // real indices, before padding to an even count
  uint64_t indexBlockSize = 0;  // bytes, padded so the next section is 4-byte aligned
  uint64_t bones = 0;           // equals the end of the index block when there are no bones
  uint64_t animations = 0;
  uint64_t keys = 0;
  uint64_t keyCount = 0;
  uint64_t size = 0;
};

// Appends vertices and a mesh that indexes them (indices relative to the first new vertex).
// Returns the new mesh's position in desc.meshes.
uint32_t AddMesh(ModelDesc& desc, const std::vector<Vertex>& vertices,
                 const std::vector<uint16_t>& indices);

// Stable sort of a clip's keys by frame, the order playback consumes them in.
void SortKeysByFrame(AnimationDesc& animation);

ModelLayout ComputeModelLayout(const ModelDesc& desc);
std::vector<uint8_t> WriteModel(const ModelDesc& desc);
// Writes the image to a file; 0, or -1 when the file cannot be written.
int32_t WriteModelFile(const ModelDesc& desc, const std::string& path);

}  // namespace orvo::content
