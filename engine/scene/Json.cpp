/*
 * Turns JSON text into a document tree and gives the loaders type-checked access to its members.
 * ParseJson has the document pull its content from BoundedParse, which runs the reader and sends
 * its events through DepthLimitedHandler into that same document. The readers build on one
 * another: the scalar ones look a member up with FindMember and test its type, and the vector ones
 * call ReadFloat once per component. MakeAssetPath stands apart and touches no JSON.
 */
#include "engine/scene/Json.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace orvo {

namespace {

// Passes the parser's events on to the document, refusing any array or object that would nest
// deeper than kMaxJsonDepth. The parser runs iteratively, so deep text cannot exhaust the stack
// before it is refused.
class DepthLimitedHandler {
 public:
  explicit DepthLimitedHandler(JsonDocument& document) : next_(document) {}

  using Ch = char;
  using SizeType = rapidjson::SizeType;
  bool Null() { return next_.Null(); }
  bool Bool(bool b) { return next_.Bool(b); }
  bool Int(int i) { return next_.Int(i); }
  bool Uint(unsigned u) { return next_.Uint(u); }
  bool Int64(int64_t i) { return next_.Int64(i); }
  bool Uint64(uint64_t u) { return next_.Uint64(u); }
  bool Double(double d) { return next_.Double(d); }
  bool RawNumber(const Ch* s, SizeType n, bool copy) { return next_.RawNumber(s, n, copy); }
  bool String(const Ch* s, SizeType n, bool copy) { return next_.String(s, n, copy); }
  bool Key(const Ch* s, SizeType n, bool copy) { return next_.Key(s, n, copy); }
  bool StartObject() { return Enter() && next_.StartObject(); }
  bool EndObject(SizeType members) { return Leave() && next_.EndObject(members); }
  bool StartArray() { return Enter() && next_.StartArray(); }
  bool EndArray(SizeType elements) { return Leave() && next_.EndArray(elements); }

 private:
  // The root container counts as level 1. With a limit of 64, the 64th open container raises
  // depth_ to 64 and passes; the 65th raises it to 65, and the false result makes the reader stop
  // with an error.
  bool Enter() { return ++depth_ <= kMaxJsonDepth; }
  // Undoes Enter, so only open containers count: [[],[]] peaks at depth 2, not 3.
  bool Leave() {
    --depth_;
    return true;
  }

  JsonDocument& next_;
  u32 depth_ = 0;
};

// Feeds the document from the bytes through the depth limit (a document's Populate generator).
struct BoundedParse {
  const u8* data;
  u64 size;
  // Kept as a member because Populate returns the document, not the outcome; ParseJson reads it
  // afterwards.
  bool parsed = false;
  bool operator()(JsonDocument& document) {
    rapidjson::MemoryStream bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(size));
    // The memory stream ends at `size`, so the bytes need no terminating zero; the encoded stream
    // skips a UTF-8 byte order mark at the start.
    rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> stream(bytes);
    DepthLimitedHandler handler(document);
    rapidjson::Reader reader;
    parsed = !reader.Parse<rapidjson::kParseIterativeFlag>(stream, handler).IsError();
    return parsed;
  }
};

// `out` must point to `count` consecutive floats, and `count` may be at most 4, the size of the
// local buffer.
bool ReadComponents(const JsonValue& object, const char* key, const char* const* names,
                    u32 count, f32* out) {
  const JsonValue* value = FindMember(object, key);
  if (!value) return false;
  f32 read[4];
  for (u32 i = 0; i < count; ++i) {
    if (!ReadFloat(*value, names[i], &read[i])) return false;
  }
  // Copied only once every component has been read, so a missing "z" does not leave a new x and y
  // behind.
  std::memcpy(out, read, count * sizeof(f32));
  return true;
}

}  // namespace

i32 ParseJson(const u8* data, u64 size, JsonDocument* document) {
  document->SetNull();
  BoundedParse parse{data, size};
  // Populate takes the root only when the whole text parsed; otherwise the document stays null.
  document->Populate(parse);
  return parse.parsed ? 0 : -1;
}

const JsonValue* FindMember(const JsonValue& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  const auto member = object.FindMember(key);
  return member == object.MemberEnd() ? nullptr : &member->value;
}

bool ReadFloat(const JsonValue& object, const char* key, f32* out) {
  const JsonValue* value = FindMember(object, key);
  if (!value || !value->IsNumber()) return false;
  const double d = value->GetDouble();
  // Tested as a double before narrowing: 1e39 is a valid double but exceeds FLT_MAX (about
  // 3.4e38), and converting it would be undefined.
  if (!std::isfinite(d) || std::fabs(d) > FLT_MAX) return false;
  *out = static_cast<f32>(d);
  return true;
}

bool ReadBool(const JsonValue& object, const char* key, bool* out) {
  const JsonValue* value = FindMember(object, key);
  if (!value || !value->IsBool()) return false;
  *out = value->GetBool();
  return true;
}

// The view points into the document's storage, so it must not outlive the document or a change to
// that value.
bool ReadString(const JsonValue& object, const char* key, std::string_view* out) {
  const JsonValue* value = FindMember(object, key);
  if (!value || !value->IsString()) return false;
  *out = std::string_view(value->GetString(), value->GetStringLength());
  return true;
}

bool ReadXyz(const JsonValue& object, const char* key, glm::vec3* out) {
  static const char* const kNames[] = {"x", "y", "z"};
  return ReadComponents(object, key, kNames, 3, &out->x);
}

bool ReadXyzw(const JsonValue& object, const char* key, glm::vec4* out) {
  static const char* const kNames[] = {"x", "y", "z", "w"};
  return ReadComponents(object, key, kNames, 4, &out->x);
}

bool ReadRgba(const JsonValue& object, const char* key, glm::vec4* out) {
  static const char* const kNames[] = {"r", "g", "b", "a"};
  return ReadComponents(object, key, kNames, 4, &out->x);
}

bool MakeAssetPath(std::string_view name, const char* suffix, char (&path)[kMaxAssetPath]) {
  static constexpr std::string_view kFolder = "assets/";
  const size_t suffixLength = std::strlen(suffix);
  if (name.find('\0') != std::string_view::npos) return false;
  // Using >= keeps one byte for the terminating zero: with ".texture" (8) and the folder (7), a
  // name of 1008 bytes gives 1023 and fits, while 1009 gives 1024 and is refused.
  if (kFolder.size() + name.size() + suffixLength >= kMaxAssetPath) return false;
  char* end = path;
  end = std::copy(kFolder.begin(), kFolder.end(), end);
  end = std::copy(name.begin(), name.end(), end);
  end = std::copy(suffix, suffix + suffixLength, end);
  *end = '\0';
  return true;
}

}  // namespace orvo
