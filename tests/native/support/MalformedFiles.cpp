/*
 * Turns tables of named edits into lists of damaged model, DDS and font files. For each case a
 * list function makes a fresh good input, applies the edit and stores the resulting bytes under
 * the case's name, so no edit carries over into the next case. Model cases change the builder's
 * description, the finished bytes, or both; DDS cases change the builder and may then cut the end.
 * Font cases edit finished bytes, finding their places through the table directory with the
 * big-endian helpers below, which tests can also call directly.
 */
#include "support/MalformedFiles.h"

#include <cstring>
#include <functional>

#include "support/FakePlatform.h"
#include "support/DdsBuilder.h"
#include "support/ModelBuilder.h"

namespace orvo::test {

// ---------------------------------------------------------------------------------------------
// Model images

namespace {

// Writes a value into the image bytes (64-bit fields of clip records are only 4-byte aligned).
template <typename T>
void Put(std::vector<u8>& image, size_t offset, T value) {
  // Neither grows the image nor checks the range, so offset + sizeof(T) must lie within it.
  // Callers name T explicitly because it sets the width written: a bare 2 would be taken as an int
  // and fill only part of a 64-bit field.
  std::memcpy(image.data() + offset, &value, sizeof(T));
}

}  // namespace

// A case that changes the description lets Build() lay out a file around the bad value; a case
// that changes the bytes leaves the rest of the file as Build() made it, so a count or offset can
// disagree with the data that is there.
std::vector<MalformedFile> MalformedModelImages() {
  struct Case {
    const char* what;
    std::function<void(ModelBuilder&)> build;                          // changes the description
    std::function<void(const ModelBuilder&, std::vector<u8>&)> patch;  // or the bytes
  };
  // Both functions of a case are called for each case, and calling an empty std::function throws,
  // so a case that needs only one of them fills the other with one of these two no-ops.
  const auto none = [](ModelBuilder&) {};
  const auto same = [](const ModelBuilder&, std::vector<u8>&) {};
  const std::vector<Case> cases = {
      {"wrong magic", none, [](const ModelBuilder&, std::vector<u8>& im) { im[0] = 'X'; }},
      {"struct of arrays", [](ModelBuilder& b) { b.flags |= kModelFlagStructOfArray; }, same},
      {"no index flag", [](ModelBuilder& b) { b.flags &= ~kModelFlagHasIndices; }, same},
      {"no tangent flag", [](ModelBuilder& b) { b.flags &= ~kModelFlagHasTangent; }, same},
      {"no texcoord channel", [](ModelBuilder& b) { b.flags &= 0x0FFFFFFFu; }, same},
      {"two texcoord channels",
       [](ModelBuilder& b) { b.flags = (b.flags & 0x0FFFFFFFu) | (2u << kModelFlagTexcoordShift); },
       same},
      {"zero meshes", none, [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 16, 0); }},
      {"nine meshes",
       [](ModelBuilder& b) { b.meshes.assign(9, ModelMeshEntry{0, 3}); b.meshIndices.clear(); },
       same},
      {"no vertices", none, [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 12, 0); }},
      {"vertex bytes overflow 32 bits", none,
       [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 12, 0x7FFFFFFF); }},
      {"no indices", [](ModelBuilder& b) { b.meshes = {{0, 0}, {0, 0}}; }, same},
      {"index count overflows", none,
       [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 48 + 4, 0xFFFFFFFFu); }},
      {"index past the vertices", [](ModelBuilder& b) { b.meshIndices[0] = {0, 1, 4}; }, same},
      {"base vertex pushes an index past the vertices",
       [](ModelBuilder& b) { b.meshes[1].baseVertex = 2; }, same},
      {"huge base vertex", [](ModelBuilder& b) { b.meshes[1].baseVertex = 0xFFFFFFFFu; }, same},
      {"root with a parent", [](ModelBuilder& b) { b.bones[0].parent = 1; }, same},
      {"parent after its child", [](ModelBuilder& b) { b.bones[1].parent = 2; }, same},
      {"bone its own parent", [](ModelBuilder& b) { b.bones[2].parent = 2; }, same},
      {"second root", [](ModelBuilder& b) { b.bones[2].parent = kBoneNoParent; }, same},
      {"clip name without NUL", none,
       [](const ModelBuilder& b, std::vector<u8>& im) {
         // Clip records are 152 bytes apart, so this is the start of the second one. Filling all
         // 128 bytes of its name leaves no terminator inside the field.
         std::memset(im.data() + AnimationOffset(b) + 152, 'a', 128);
       }},
      {"key of a bone past the skeleton",
       [](ModelBuilder& b) { b.clips[0].keys[0] = MakeKey(3, kChannelTranslation, 0, 0, 0, 0); },
       same},
      {"key of bone 16382",
       [](ModelBuilder& b) { b.clips[0].keys[0] = MakeKey(16382, kChannelRotation, 0, 0, 0, 0); },
       same},
      {"key of channel 3", [](ModelBuilder& b) { b.clips[1].keys[0] = MakeKey(2, 3, 0, 1, 1, 1); },
       same},
      {"clip keys past the stream", none,
       [](const ModelBuilder& b, std::vector<u8>& im) {
         // The second record again: its key count, at byte 144 of the record, is raised while the
         // key stream stays as built.
         Put<u64>(im, AnimationOffset(b) + 152 + 144, 2);
       }},
      {"clip first key past the stream", none,
       [](const ModelBuilder& b, std::vector<u8>& im) {
         // In the first record, byte 136 holds the first key's index and byte 144 the key count.
         // With a count of 0 the range is empty, so the start index itself is what lies out of
         // range.
         Put<u64>(im, AnimationOffset(b) + 136, 5);
         Put<u64>(im, AnimationOffset(b) + 144, 0);
       }},
      {"clip key range wraps", none,
       [](const ModelBuilder& b, std::vector<u8>& im) {
         // The first key is 2^64 - 1 and the count 2, so their 64-bit sum wraps to 1. A check that
         // only compares that sum with the stream length would let the range through.
         Put<u64>(im, AnimationOffset(b) + 136, ~u64{0});
         Put<u64>(im, AnimationOffset(b) + 144, 2);
       }},
      {"more clips than the file holds", none,
       [](const ModelBuilder&, std::vector<u8>& im) { Put<u32>(im, 24, 1000); }},
      {"more bones than the file holds", none,
       [](const ModelBuilder&, std::vector<u8>& im) { Put<u16>(im, 20, 400); }},
  };
  std::vector<MalformedFile> files;
  for (const Case& c : cases) {
    // A new builder for each case keeps the changes apart.
    ModelBuilder b = SkinnedModelBuilder();
    c.build(b);
    std::vector<u8> image = b.Build();
    // Runs after Build() because it edits finished bytes. It also gets the builder, from which the
    // clip cases work out where the animation data starts.
    c.patch(b, image);
    files.push_back({c.what, std::move(image)});
  }
  return files;
}

// ---------------------------------------------------------------------------------------------
// DDS images

std::vector<MalformedFile> MalformedDdsImages() {
  struct Case {
    const char* name;
    // A plain function pointer is enough here because none of the lambdas captures anything.
    void (*change)(DdsBuilder&);
    u64 trim;  // bytes cut from the end
  };
  const Case cases[] = {
      {"one byte short", [](DdsBuilder&) {}, 1},
      {"header only", [](DdsBuilder&) {}, 256},
      {"bad header size", [](DdsBuilder& b) { b.headerSize = 120; }, 0},
      {"bad pixel-format size", [](DdsBuilder& b) { b.pfSize = 24; }, 0},
      {"unknown fourCC", [](DdsBuilder& b) { b.pfFlags = 4, b.fourCC = FourCC("ABCD"); }, 0},
      {"24-bit rgb", [](DdsBuilder& b) { b.bits = 24; }, 0},
      {"unsupported dxgi format", [](DdsBuilder& b) { b.dx10 = true, b.dxgiFormat = 1; }, 0},
      {"typeless dxgi format", [](DdsBuilder& b) { b.dx10 = true, b.dxgiFormat = 27; }, 0},
      {"1-D resource", [](DdsBuilder& b) { b.dx10 = true, b.dimension = 2; }, 0},
      {"array size 0", [](DdsBuilder& b) { b.dx10 = true, b.arraySize = 0; }, 0},
      {"array too large", [](DdsBuilder& b) { b.dx10 = true, b.arraySize = 2049; }, 0},
      {"cube array too large", [](DdsBuilder& b) { b.dx10 = true, b.misc = 4, b.arraySize = 342; },
       0},
      {"volume array",
       [](DdsBuilder& b) { b.dx10 = true, b.dimension = 4, b.depth = 1, b.arraySize = 2; }, 0},
      {"zero width", [](DdsBuilder& b) { b.width = 0; }, 0},
      {"zero height", [](DdsBuilder& b) { b.height = 0; }, 0},
      {"too wide", [](DdsBuilder& b) { b.width = 16385, b.height = 1, b.payload = 0; }, 0},
      {"volume too deep", [](DdsBuilder& b) { b.flags |= 0x800000, b.depth = 2049, b.payload = 0; },
       0},
      {"too many mips", [](DdsBuilder& b) { b.mips = 5; }, 0},
      {"more mips than the chain", [](DdsBuilder& b) { b.mips = 16; }, 0},
      {"partial cube map", [](DdsBuilder& b) { b.caps2 = 0x200 | 0x400; }, 0},
      {"cube map not square", [](DdsBuilder& b) { b.caps2 = 0xfe00, b.height = 4; }, 0},
      // The same rules with bytes enough for six faces, so that the size check cannot refuse them.
      {"five faces with six faces' bytes",
       [](DdsBuilder& b) { b.caps2 = 0x200 | 0x7c00, b.payload = 6 * 256; }, 0},
      {"cube map of no faces with six faces' bytes",
       [](DdsBuilder& b) { b.caps2 = 0x200, b.payload = 6 * 256; }, 0},
      {"cube map not square with six faces' bytes",
       [](DdsBuilder& b) { b.caps2 = 0xfe00, b.height = 4, b.payload = 6 * 128; }, 0},
      {"too many mips with their bytes", [](DdsBuilder& b) { b.mips = 5, b.payload = 4096; }, 0},
      {"mips missing from the file", [](DdsBuilder& b) { b.mips = 4; }, 0},
      // Within every limit but far beyond any file: the sum must not wrap and must be refused.
      {"huge array",
       [](DdsBuilder& b) {
         // The top level has 16384 * 16384 = 2^28 texels, and 2048 elements make 2^39, which is
         // already 0 in 32-bit arithmetic. Fifteen mips are the full chain from 16384 down to 1,
         // so the mip count is not what makes the file wrong; the payload is just 64 bytes.
         b.dx10 = true, b.dxgiFormat = 2, b.width = b.height = 16384, b.arraySize = 2048,
         b.mips = 15, b.payload = 64;
       },
       0},
  };
  std::vector<MalformedFile> files;
  for (const Case& c : cases) {
    DdsBuilder b;
    c.change(b);
    std::vector<u8> image = b.Build();
    // The subtraction is unsigned, so trim must not exceed the size of the built image. A trim of
    // 0 leaves the image whole.
    image.resize(image.size() - c.trim);
    files.push_back({c.name, std::move(image)});
  }
  return files;
}

// ---------------------------------------------------------------------------------------------
// Fonts

u32 FontTableRecord(const std::vector<u8>& font, const char* tag) {
  // The table count is a big-endian 16-bit value at byte 4, and the 16-byte records start at byte
  // 12, so the third record is at 12 + 16 * 2 = 44. No record can be at 0, which leaves 0 free to
  // mean none. The font must hold its whole directory, as nothing is checked against its size.
  const u32 n = static_cast<u32>(font[4] << 8 | font[5]);
  for (u32 i = 0; i < n; ++i) {
    if (std::memcmp(&font[12 + 16 * i], tag, 4) == 0) return 12 + 16 * i;
  }
  return 0;
}

// Overwrites four bytes in place, highest first: 0x00020000 becomes 00 02 00 00. The vector must
// already reach at + 4.
void PutBe32(std::vector<u8>& b, u32 at, u32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<u8>(v >> (24 - 8 * i));
}
// Keeps the low 16 bits of v and drops the rest; the vector must already reach at + 2.
void PutBe16(std::vector<u8>& b, u32 at, u32 v) {
  b[at] = static_cast<u8>(v >> 8);
  b[at + 1] = static_cast<u8>(v);
}

namespace {
// Each byte is widened to u32 before its shift. A u8 would otherwise be promoted to int, and a
// high byte of 0x80 or more shifted by 24 would run into the sign bit.
u32 GetBe32(const std::vector<u8>& b, u32 at) {
  return u32{b[at]} << 24 | u32{b[at + 1]} << 16 | u32{b[at + 2]} << 8 | u32{b[at + 3]};
}
}  // namespace

// The new record goes at the end of the directory, so the old records keep their places while all
// data behind them moves by 16 bytes. With 7 tables, the record is written at 12 + 16 * 7 = 124
// and the data that began there now begins at 140.
std::vector<u8> AddFontTable(const std::vector<u8>& font, const char* tag, const std::vector<u8>& table) {
  const u32 n = static_cast<u32>(font[4] << 8 | font[5]);
  std::vector<u8> out(font.begin(), font.begin() + 12 + 16 * n);
  std::vector<u8> record(16, 0);
  std::memcpy(record.data(), tag, 4);
  out.insert(out.end(), record.begin(), record.end());
  out.insert(out.end(), font.begin() + 12 + 16 * n, font.end());
  PutBe16(out, 4, n + 1);
  // Visits just the old records, whose offsets count from the start of the file and must follow
  // the moved data. The new record is filled in below.
  for (u32 i = 0; i < n; ++i) {
    const u32 rec = 12 + 16 * i;
    const u32 offset = GetBe32(out, rec + 8);
    // An offset of 0 marks a missing table for the parser. Adding 16 would turn it into a position
    // inside the directory.
    if (offset != 0) PutBe32(out, rec + 8, offset + 16);
  }
  // Taken before the table is appended, so the current size is the position where its bytes will
  // start.
  const u32 at = static_cast<u32>(out.size());
  PutBe32(out, 12 + 16 * n + 8, at);
  PutBe32(out, 12 + 16 * n + 12, static_cast<u32>(table.size()));
  out.insert(out.end(), table.begin(), table.end());
  return out;
}

std::vector<MalformedFile> MalformedFonts() {
  struct Case {
    // An owned string, since the names of the offset 0 cases are put together at run time.
    std::string name;
    std::function<void(std::vector<u8>&)> edit;
    bool failsCheck = true;
  };
  // Start of a table's data, read from the record's offset field at byte 8; the length is at byte
  // 12. The tag must be present, because a record position of 0 would make this read the file
  // header instead.
  const auto tableOffset = [](const std::vector<u8>& f, const char* tag) {
    return GetBe32(f, FontTableRecord(f, tag) + 8);
  };
  // The start of a CFF table (header, empty name index, then nothing): only a parser without
  // bounds reads on from here.
  const std::vector<u8> cff = {1, 0, 4, 1};
  // Some edits hold tableOffset and cff by reference, so the cases must not be used after this
  // function returns.
  std::vector<Case> cases = {
      {"CFF outlines", [](std::vector<u8>& f) { std::memcpy(&f[0], "OTTO", 4); }},
      {"unknown version", [](std::vector<u8>& f) { PutBe32(f, 0, 0x00020000); }},
      {"directory past the end", [](std::vector<u8>& f) { PutBe16(f, 4, 0x4000); }},
      {"table past the end",
       [](std::vector<u8>& f) { PutBe32(f, FontTableRecord(f, "hmtx") + 8, 0xfffffff0u); }},
      {"table length past the end",
       [](std::vector<u8>& f) { PutBe32(f, FontTableRecord(f, "loca") + 12, 0x7fffffffu); }},
      {"short head", [](std::vector<u8>& f) { PutBe32(f, FontTableRecord(f, "head") + 12, 50); }},
      {"short hhea", [](std::vector<u8>& f) { PutBe32(f, FontTableRecord(f, "hhea") + 12, 8); }},
      {"short maxp", [](std::vector<u8>& f) { PutBe32(f, FontTableRecord(f, "maxp") + 12, 4); }},
      {"no cmap", [](std::vector<u8>& f) { std::memcpy(&f[FontTableRecord(f, "cmap")], "xxxx", 4); }},
      {"no glyf", [](std::vector<u8>& f) { std::memcpy(&f[FontTableRecord(f, "glyf")], "xxxx", 4); }},
      {"no maxp", [](std::vector<u8>& f) { std::memcpy(&f[FontTableRecord(f, "maxp")], "xxxx", 4); }},
      {"cmap records past the table",
       [&](std::vector<u8>& f) { PutBe16(f, tableOffset(f, "cmap") + 2, 200); }},
      {"cmap subtable past the table",
       [&](std::vector<u8>& f) { PutBe32(f, tableOffset(f, "cmap") + 8, 0x10000); }},
      {"no usable encoding",
       [&](std::vector<u8>& f) { PutBe16(f, tableOffset(f, "cmap") + 4, 1); },  // Macintosh
       false},
      {"no height",
       [&](std::vector<u8>& f) {
         // These are the ascender and descender in hhea. With both at 0 the line height is 0,
         // while the table itself keeps its place and length, so the structural check passes and
         // registration is what fails.
         PutBe16(f, tableOffset(f, "hhea") + 4, 0);
         PutBe16(f, tableOffset(f, "hhea") + 6, 0);
       },
       false},
      // The parser reads offset 0 as a missing table; a missing 'glyf' sends it to CFF outlines.
      {"glyf at offset 0 with CFF outlines",
       [&](std::vector<u8>& f) {
         f = AddFontTable(f, "CFF ", cff);
         // Only the offset is cleared: the glyf tag, its length and its data all stay in the file.
         PutBe32(f, FontTableRecord(f, "glyf") + 8, 0);
       }},
      {"CFF table beside TrueType outlines", [&](std::vector<u8>& f) { f = AddFontTable(f, "CFF ", cff); }},
      {"head on the table directory",
       [](std::vector<u8>& f) { PutBe32(f, FontTableRecord(f, "head") + 8, 12); }},
      {"hhea on the file header",
       [](std::vector<u8>& f) { PutBe32(f, FontTableRecord(f, "hhea") + 8, 4); }},
  };
  // One case per table. The tag is captured by value because the edit runs after the loop has
  // ended; it points to a string literal, which lives as long as the program.
  for (const char* tag : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp"}) {
    cases.push_back({std::string(tag) + " at offset 0",
                     [tag](std::vector<u8>& f) { PutBe32(f, FontTableRecord(f, tag) + 8, 0); }});
  }
  std::vector<MalformedFile> files;
  for (const Case& c : cases) {
    // Edits work on their own copy of the test font, which matters for those that replace the
    // whole vector.
    std::vector<u8> font = BuildTestFont();
    c.edit(font);
    files.push_back({c.name, std::move(font), c.failsCheck});
  }
  return files;
}

}  // namespace orvo::test
