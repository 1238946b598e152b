#pragma once

// The level's material database: the resource file names materials and the textures of their
// five maps; materials are built on first request and cached by name for the rest of the level.
//
// The file is outside input. Init refuses a file that is not a JSON object with "materials" and
// "textures" (each an array or null) whose elements are objects named by a "Name" (materials) or
// "Path" (textures) string; GetMaterial refuses a material with a member missing or of another
// type, or a number that does not fit a finite float. Neither ever asserts on file content.
//
// Everything the caches point to has level lifetime: the owner replaces the database by an empty
// one (or calls Reset) when the level is unloaded, before the level allocator is reset.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/core/Types.h"
#include "engine/renderer/ResourceHandles.h"
#include "engine/scene/Json.h"

namespace orvo {

struct Material;

constexpr const char* kResourceFilePath = "assets/res.json";

class ResourceManager {
 public:
  ResourceManager() = default;
  ~ResourceManager() = default;
  ResourceManager(ResourceManager&&) = default;
  ResourceManager& operator=(ResourceManager&&) = default;
  ResourceManager(const ResourceManager&) = delete;
  ResourceManager& operator=(const ResourceManager&) = delete;

  // Reads "assets/res.json" into the level allocator and indexes its materials and textures.
  // 0, or -1 for a file that cannot be read or is malformed. The two caches are kept.
  i32 Init();
  i32 InitFromFile(const char* path);
  // The same from a file image already in memory (copied; the bytes may go away afterwards).
  i32 InitFromData(const u8* data, u64 size);

  // The material of that name, built with its textures on first request; null when the name is
  // not indexed, the material is malformed, a texture cannot be loaded or the table is full.
  Material* GetMaterial(std::string_view name);
  // The texture "assets/" + name + ".texture", loaded on first request; writes the handle (the
  // invalid one when it cannot be loaded, which is not cached) and returns `out`.
  TextureHandle* GetTexture(TextureHandle* out, std::string_view name);

  // Back to the empty state: document released, all four maps emptied.
  void Reset();

  std::unique_ptr<JsonDocument> document;  // null before the first Init
  std::unordered_map<std::string, Material*> materialCache;
  std::unordered_map<std::string, TextureHandle> textureCache;
  std::unordered_map<std::string, u64> materialIndex;
  std::unordered_map<std::string, u64> textureIndex;

 private:
  // A new empty document, and both indices emptied with the old one.
  void ReplaceDocument();
};

}  // namespace orvo
