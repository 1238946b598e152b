#include "engine/scene/ResourceManager.h"

#include "engine/core/MemoryAllocator.h"
#include "engine/renderer/CommandRecords.h"
#include "engine/rendering/Material.h"
#include "engine/rendering/RenderingSystem.h"

namespace orvo {

namespace {

// The member keys of a material's five texture slots, in slot order.
constexpr const char* kMapKeys[kMaxMaterialTextures] = {
    "AlbedoMap", "NormalMap", "MetallicGlossMap", "OcclusionMap", "EmissionMap"};

// Indexes the "key" string of every element of `list` (an array, or null for none) by position;
// of two equal keys the first stays. -1 when `list` is neither or an element is not an object
// with that string.
i32 IndexList(const JsonValue& list, const char* key, std::unordered_map<std::string, u64>* index) {
  if (list.IsNull()) return 0;
  if (!list.IsArray()) return -1;
  for (rapidjson::SizeType i = 0; i < list.Size(); ++i) {
    std::string_view name;
    if (!ReadString(list[i], key, &name)) return -1;
    index->emplace(std::string(name), i);
  }
  return 0;
}

// Every member a material needs, read before anything is loaded for it.
struct MaterialDesc {
  std::string_view maps[kMaxMaterialTextures];
  std::string_view type;
  glm::vec4 tint;
  glm::vec4 emission;
  glm::vec4 scaleOffset;
};

bool ReadMaterialDesc(const JsonValue& object, MaterialDesc* desc) {
  for (u32 slot = 0; slot < kMaxMaterialTextures; ++slot) {
    if (!ReadString(object, kMapKeys[slot], &desc->maps[slot])) return false;
  }
  return ReadString(object, "Type", &desc->type) && ReadRgba(object, "TintColor", &desc->tint) &&
         ReadRgba(object, "EmissionColor", &desc->emission) &&
         ReadXyzw(object, "TextureScaleOffset", &desc->scaleOffset);
}

}  // namespace

i32 ResourceManager::Init() { return InitFromFile(kResourceFilePath); }

i32 ResourceManager::InitFromFile(const char* path) {
  u8* data = nullptr;
  u64 size = 0;
  if (ReadFile(path, true, kAllocatorLevel, &data, &size) != 0) {
    ReplaceDocument();
    return -1;
  }
  return InitFromData(data, size);
}

i32 ResourceManager::InitFromData(const u8* data, u64 size) {
  ReplaceDocument();
  if (ParseJson(data, size, document.get()) != 0 || !document->IsObject()) return -1;
  const JsonValue* materials = FindMember(*document, "materials");
  if (!materials || IndexList(*materials, "Name", &materialIndex) != 0) return -1;
  const JsonValue* textures = FindMember(*document, "textures");
  if (!textures || IndexList(*textures, "Path", &textureIndex) != 0) return -1;
  return 0;
}

Material* ResourceManager::GetMaterial(std::string_view name) {
  const std::string key(name);
  if (const auto cached = materialCache.find(key); cached != materialCache.end()) {
    return cached->second;
  }
  const auto indexed = materialIndex.find(key);
  if (indexed == materialIndex.end()) return nullptr;
  // Init indexed an array element of this document, so the position is in range.
  const auto position = static_cast<rapidjson::SizeType>(indexed->second);
  const JsonValue& object = (*document)["materials"][position];
  MaterialDesc desc;
  if (!ReadMaterialDesc(object, &desc)) return nullptr;

  TextureHandle textures[kMaxMaterialTextures];
  for (u32 slot = 0; slot < kMaxMaterialTextures; ++slot) {
    if (desc.maps[slot].empty()) continue;  // no map: the slot stays invalid
    // Textures of earlier slots stay cached when a later one fails.
    if (!*GetTexture(&textures[slot], desc.maps[slot])) return nullptr;
  }
  const MaterialType type =
      desc.type == "Transparent" ? kMaterialDeferredTransparent : kMaterialDeferredGeometryOpaque;
  Material* material = RenderingSystem::_instance->CreateMaterial(type);
  if (!material) return nullptr;
  for (u32 slot = 0; slot < kMaxMaterialTextures; ++slot) material->textures[slot] = textures[slot];
  material->tintColor = desc.tint;
  material->emissionColor = desc.emission;
  material->textureScaleOffset = desc.scaleOffset;
  material->isDirty = true;
  materialCache.emplace(key, material);
  return material;
}

TextureHandle* ResourceManager::GetTexture(TextureHandle* out, std::string_view name) {
  std::string key(name);
  if (const auto cached = textureCache.find(key); cached != textureCache.end()) {
    *out = cached->second;
    return out;
  }
  char path[kMaxAssetPath];
  TextureHandle handle;
  if (MakeAssetPath(name, ".texture", path)) {
    handle = RenderingSystem::_instance->CreateTexture(path, kResourceLifetimeLevel);
  }
  // A failed texture is not remembered: the next request reads the file again.
  if (handle) textureCache.emplace(std::move(key), handle);
  *out = handle;
  return out;
}

void ResourceManager::ReplaceDocument() {
  // The indices hold positions in the document's arrays: they go with it, whatever comes next.
  document = std::make_unique<JsonDocument>();
  materialIndex.clear();
  textureIndex.clear();
}

void ResourceManager::Reset() { *this = ResourceManager(); }

}  // namespace orvo
