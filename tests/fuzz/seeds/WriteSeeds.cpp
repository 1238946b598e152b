// Writes the fuzz targets' seeds: fuzz-seeds/<target>/ gets the generated files of its kind from
// the asset folder and the native tests' malformed files of that kind.
// Usage: orvo_fuzz_seeds ASSET_DIR OUTPUT_DIR

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/scene/Json.h"  // configures rapidjson: before its writer
#include "support/FakePlatform.h"
#include "support/MalformedFiles.h"
#include "support/FuzzLevel.h"
#include "support/ModelBuilder.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace fs = std::filesystem;
using namespace orvo;
using namespace orvo::test;

namespace {

struct Target {
  const char* name;
  bool (*takes)(const std::string& path);  // the generated files that are seeds
  std::vector<MalformedFile> extra;        // and these
  // Makes the seed of a generated file (empty: the file as it stands).
  std::vector<u8> (*shape)(const std::vector<u8>&) = nullptr;
};

std::string SeedName(const std::string& text) {
  std::string out;
  for (char c : text) out += (std::isalnum(static_cast<unsigned char>(c)) ? c : '-');
  return out;
}

u32 Be32(const std::vector<u8>& b, u64 at) {
  return u32{b[at]} << 24 | u32{b[at + 1]} << 16 | u32{b[at + 2]} << 8 | u32{b[at + 3]};
}

// A TrueType file with every table longer than `maxBytes` cut to that length: the directory and
// the tables registration reads stay as the real font has them, while the outlines (most of the
// file, never read at registration) no longer make every run copy megabytes. Empty when the file
// is not a table directory with its tables inside the file.
std::vector<u8> CutFontTables(const std::vector<u8>& font, u32 maxBytes) {
  if (font.size() < 12) return {};
  const u32 n = u32{font[4]} << 8 | font[5];
  const u64 directoryEnd = 12 + 16ull * n;
  if (directoryEnd > font.size()) return {};
  std::vector<u8> out(font.begin(), font.begin() + static_cast<i64>(directoryEnd));
  for (u32 i = 0; i < n; ++i) {
    const u64 rec = 12 + 16ull * i;
    const u64 offset = Be32(font, rec + 8), length = Be32(font, rec + 12);
    if (offset + length > font.size()) return {};
    const u64 kept = length < maxBytes ? length : maxBytes;
    PutBe32(out, static_cast<u32>(rec + 8), static_cast<u32>(out.size()));
    PutBe32(out, static_cast<u32>(rec + 12), static_cast<u32>(kept));
    out.insert(out.end(), font.begin() + static_cast<i64>(offset),
               font.begin() + static_cast<i64>(offset + kept));
    while (out.size() % 4) out.push_back(0);
  }
  return out;
}

std::vector<u8> ReadAll(const fs::path& path) {
  std::vector<u8> bytes(fs::file_size(path));
  std::FILE* f = std::fopen(path.string().c_str(), "rb");
  if (!f) return {};
  if (!bytes.empty() && std::fread(bytes.data(), bytes.size(), 1, f) != 1) bytes.clear();
  std::fclose(f);
  return bytes;
}

std::string Write(const JsonValue& value) {
  rapidjson::StringBuffer out;
  rapidjson::Writer<rapidjson::StringBuffer> writer(out);
  value.Accept(writer);
  return std::string(out.GetString(), out.GetSize());
}

// Malformed files made from a good JSON file, one change each: every object member left out, and
// its value replaced by one of another type (a string for anything else, a number for a string);
// every number also beyond a float. Named by the member's path.
void AddJsonVariants(const char* name, const char* text, std::vector<MalformedFile>* out) {
  JsonDocument document;
  if (ParseJson(reinterpret_cast<const u8*>(text), std::strlen(text), &document) != 0) return;
  std::vector<JsonValue*> stack{&document};
  std::vector<std::string> paths{name};
  // Each change is made in place, written out and undone before the walk goes on.
  const auto emit = [&](const std::string& what) {
    const std::string bytes = Write(document);
    out->push_back({what, std::vector<u8>(bytes.begin(), bytes.end())});
  };
  while (!stack.empty()) {
    JsonValue* value = stack.back();
    const std::string path = paths.back();
    stack.pop_back();
    paths.pop_back();
    if (value->IsArray()) {
      for (rapidjson::SizeType i = 0; i < value->Size(); ++i) {
        stack.push_back(&(*value)[i]);
        paths.push_back(path + "-" + std::to_string(i));
      }
      continue;
    }
    if (!value->IsObject()) continue;
    // The first member is changed, written, restored and moved to the end, once per member: the
    // object ends in its first order.
    for (rapidjson::SizeType i = 0, n = value->MemberCount(); i < n; ++i) {
      auto member = value->MemberBegin();
      const std::string key = member->name.GetString();
      const std::string at = path + "-" + key;
      JsonValue saved(member->value, document.GetAllocator());
      if (member->value.IsString()) {
        member->value.SetInt(1);
      } else {
        member->value.SetString("x");
      }
      emit(at + "-wrong-type");
      if (saved.IsNumber()) {
        member->value.SetDouble(1e39);
        emit(at + "-past-a-float");
      }
      member->value = saved;  // moves the copy back
      JsonValue removedKey(member->name, document.GetAllocator());
      JsonValue removed(member->value, document.GetAllocator());
      value->EraseMember(member);
      emit(at + "-missing");
      value->AddMember(removedKey, removed, document.GetAllocator());
    }
    for (auto m = value->MemberBegin(); m != value->MemberEnd(); ++m) {
      stack.push_back(&m->value);
      paths.push_back(path + "-" + m->name.GetString());
    }
  }
}

// Inputs of the limits target (see LimitsFuzz.cpp): counts, frame flags and the pattern.
MalformedFile LimitsSeed(const char* name, u32 materials, u32 entities, u8 flags,
                         const std::vector<u8>& pattern) {
  std::vector<u8> bytes = {static_cast<u8>(materials), static_cast<u8>(materials >> 8),
                           static_cast<u8>(entities), static_cast<u8>(entities >> 8), flags};
  bytes.insert(bytes.end(), pattern.begin(), pattern.end());
  return {name, bytes};
}

// One level per limit the target aims at, each past it by a little.
std::vector<MalformedFile> LimitsSeeds() {
  return {
      LimitsSeed("frame-only", 0, 0, 1, {}),
      LimitsSeed("small-level", 4, 8, 1 | 1 << 1, {0x10, 0x21, 0x05, 0x13}),
      LimitsSeed("texture-spellings", 200, 200, 1, {0x51}),        // one file, many names
      LimitsSeed("distinct-textures", 230, 230, 1, {0x50}),        // five maps each: past 1024
      LimitsSeed("largest-textures", 12, 12, 1, {0x11}),           // 12 x 25.5 MiB
      LimitsSeed("distinct-models", 1, 600, 1, {0x01}),            // past the buffer ids
      LimitsSeed("model-spellings", 1, 600, 1, {0x03}),
      LimitsSeed("multi-mesh-models", 1, 140, 1, {0x02}),          // past the mesh ids
      LimitsSeed("materials", 1100, 1100, 1, {0x04, 0x84}),        // past the material ids
      LimitsSeed("bone-buffers", 1, 520, 1 | 7 << 1, {0x01}),      // no buffer left to skin
  };
}

bool EndsWith(const std::string& s, const char* suffix) {
  const std::string x(suffix);
  return s.size() >= x.size() && s.compare(s.size() - x.size(), x.size(), x) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ASSET_DIR OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  const fs::path assets = argv[1], out = argv[2];

  std::vector<MalformedFile> models = MalformedModelImages();
  models.push_back({"skinned", SkinnedModelBuilder().Build()});
  std::vector<MalformedFile> textures = MalformedDdsImages();
  textures.push_back({"test-rgba8", BuildTestDds(4, 4, 0x80ff40c0u)});
  std::vector<MalformedFile> fonts = MalformedFonts();
  fonts.push_back({"test-font", BuildTestFont()});
  const auto text = [](const char* name, const char* content) {
    return MalformedFile{name, std::vector<u8>(content, content + std::strlen(content))};
  };
  std::vector<MalformedFile> scenes = {text("small-level", fuzz::kFuzzSceneFile)};
  AddJsonVariants("small-level", fuzz::kFuzzSceneFile, &scenes);
  std::vector<MalformedFile> resources = {text("small-level-res", fuzz::kFuzzResourceFile)};
  AddJsonVariants("small-level-res", fuzz::kFuzzResourceFile, &resources);
  const Target targets[] = {
      {"ModelFuzz", [](const std::string& p) { return EndsWith(p, ".model"); }, models},
      {"DdsFuzz", [](const std::string& p) { return EndsWith(p, ".texture") || EndsWith(p, ".dds"); },
       textures},
      // The overlay's font is most of a megabyte of outlines: its seed keeps 8 KiB of each table.
      {"FontFuzz", [](const std::string& p) { return EndsWith(p, ".ttf"); }, fonts,
       [](const std::vector<u8>& f) { return CutFontTables(f, 8192); }},
      {"SceneFuzz", [](const std::string& p) { return EndsWith(p, ".json") && !EndsWith(p, "/res.json"); },
       scenes},
      {"ResourceFuzz", [](const std::string& p) { return EndsWith(p, "/res.json"); }, resources},
      {"LimitsFuzz", [](const std::string&) { return false; }, LimitsSeeds()},
  };

  std::error_code ec;
  for (const Target& t : targets) {
    const fs::path dir = out / t.name;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    for (const MalformedFile& f : t.extra) WriteBytes((dir / SeedName(f.name)).string(), f.bytes);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(assets)) {
      if (!e.is_regular_file()) continue;
      const std::string path = e.path().string();
      if (!t.takes(path)) continue;
      const std::string name = SeedName(fs::relative(e.path(), assets).string());
      if (!t.shape) {
        fs::copy_file(e.path(), dir / name, fs::copy_options::overwrite_existing);
      } else if (const std::vector<u8> seed = t.shape(ReadAll(e.path())); !seed.empty()) {
        WriteBytes((dir / name).string(), seed);
      }
    }
  }
  return 0;
}
