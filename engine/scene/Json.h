#pragma once

// The engine's one way into rapidjson: it is configured here before its first inclusion, so every
// file that reads JSON includes this header and never rapidjson itself.
//
// rapidjson's own checks end in the engine's assertion. They guard programming errors only
// (reading a member of a value that is not an object, a string from a number): data from files
// never reaches them, because the parse result is checked first and every value's type is tested
// by the readers below before it is read.

#include <string_view>

#include <glm/glm.hpp>

#include "engine/core/Assert.h"
#include "engine/core/Types.h"

#ifdef RAPIDJSON_DOCUMENT_H_
#error "rapidjson was included before engine/scene/Json.h configured it"
#endif
#define RAPIDJSON_ASSERT(x) ORVO_ASSERT(x)
#include <rapidjson/document.h>

namespace orvo {

using JsonDocument = rapidjson::Document;
using JsonValue = rapidjson::Value;

// Deepest nesting of arrays and objects a document may have. Scene and resource files need a
// handful of levels; the limit keeps the loaders' recursion over entity children bounded.
constexpr u32 kMaxJsonDepth = 64;

// Longest asset path, terminating zero included.
constexpr u32 kMaxAssetPath = 1024;

// Parses `size` bytes as one strict JSON document (no comments, trailing commas or NaN literals)
// into `document`, which it empties first. Not in place: the document copies every string, so
// the bytes may be released at once. 0, or -1 for text that is not one JSON value or nests deeper
// than kMaxJsonDepth; the document is then null.
i32 ParseJson(const u8* data, u64 size, JsonDocument* document);

// Readers of required members. Each gives false, writing nothing, when `object` is not an object,
// lacks the member or the member has another JSON type; numbers must also fit a finite 32-bit
// float.
const JsonValue* FindMember(const JsonValue& object, const char* key);
bool ReadFloat(const JsonValue& object, const char* key, f32* out);
bool ReadBool(const JsonValue& object, const char* key, bool* out);
// The string's bytes (embedded zero bytes included) as they stand in the document.
bool ReadString(const JsonValue& object, const char* key, std::string_view* out);
// An object member {"x", "y", "z"}; {"x", "y", "z", "w"}; {"r", "g", "b", "a"}.
bool ReadXyz(const JsonValue& object, const char* key, glm::vec3* out);
bool ReadXyzw(const JsonValue& object, const char* key, glm::vec4* out);
bool ReadRgba(const JsonValue& object, const char* key, glm::vec4* out);

// "assets/" + name + suffix into `path`: false when it does not fit kMaxAssetPath or the name
// holds a zero byte (the file opened would not be the one named).
bool MakeAssetPath(std::string_view name, const char* suffix, char (&path)[kMaxAssetPath]);

}  // namespace orvo
