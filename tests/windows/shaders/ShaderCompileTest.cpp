/*
 * Creates a Direct3D 11 hardware device for each test and feeds it the compiled shader files of
 * the working directory's assets folder. One test goes from the engine's shader list to the
 * folder, another from the folder to the device, so a file that the list does not name is tried as
 * well. A file name's suffix picks the create call, and for a vertex shader the name also picks,
 * through a table, the input layout its bytecode is checked against. Nothing is drawn: a pass
 * means that the bytecode is accepted, not that the picture is right.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/rendering/ShaderFiles.h"
#include "support/ComRef.h"

// Every compiled shader in assets/ must be accepted by the device, and every vertex shader must
// validate against the input layout of the vertex format its pipeline states use.

namespace {

using orvo::kShaderFileCount;
using orvo::kShaderFiles;
using orvo::ShaderFile;

enum class VertexFormat { kMesh, kSkinned, kOverlay };

// The three fixed input layouts: slot 0, per vertex, packed in order, semantic index 0.
std::vector<D3D11_INPUT_ELEMENT_DESC> Layout(VertexFormat format) {
  // The append flag places an element right behind the one before it, so order alone fixes the
  // offsets: kMesh gives 0, 12, 24 and 40. The description keeps just the semantic's pointer,
  // which stays valid because the callers pass string literals.
  auto element = [](const char* semantic, DXGI_FORMAT dxgi) {
    return D3D11_INPUT_ELEMENT_DESC{semantic, 0, dxgi, 0, D3D11_APPEND_ALIGNED_ELEMENT,
                                    D3D11_INPUT_PER_VERTEX_DATA, 0};
  };
  switch (format) {
    case VertexFormat::kMesh:
      return {element("POSITION", DXGI_FORMAT_R32G32B32_FLOAT),
              element("NORMAL", DXGI_FORMAT_R32G32B32_FLOAT),
              element("TANGENT", DXGI_FORMAT_R32G32B32A32_FLOAT),
              element("TEXCOORD", DXGI_FORMAT_R32G32_FLOAT)};
    case VertexFormat::kSkinned:
      return {element("POSITION", DXGI_FORMAT_R32G32B32_FLOAT),
              element("NORMAL", DXGI_FORMAT_R32G32B32_FLOAT),
              element("TANGENT", DXGI_FORMAT_R32G32B32A32_FLOAT),
              element("BLENDINDICES", DXGI_FORMAT_R32G32B32A32_UINT),
              element("BLENDWEIGHT", DXGI_FORMAT_R32G32B32A32_FLOAT),
              element("TEXCOORD", DXGI_FORMAT_R32G32_FLOAT)};
    case VertexFormat::kOverlay:
      return {element("POSITION", DXGI_FORMAT_R32G32B32_FLOAT),
              element("COLOR", DXGI_FORMAT_R32G32B32A32_FLOAT),
              element("TEXCOORD", DXGI_FORMAT_R32G32_FLOAT)};
  }
  // Reached just for a value outside the enum; the switch returns for the three named ones.
  return {};
}

// Which vertex format the pipeline states that use each vertex shader declare.
const std::pair<const char*, VertexFormat> kVertexShaderFormats[] = {
    {"skybox_vs", VertexFormat::kMesh},
    {"shadow_instanced_vs", VertexFormat::kMesh},
    {"shadow_vs", VertexFormat::kMesh},
    {"shadow_skinned_vs", VertexFormat::kSkinned},
    {"deferred_geometry_instanced_vs", VertexFormat::kMesh},
    {"deferred_geometry_vs", VertexFormat::kMesh},
    {"deferred_geometry_skinned_vs", VertexFormat::kSkinned},
    {"deferred_lighting_vs", VertexFormat::kMesh},
    {"bypass_vs", VertexFormat::kMesh},
    {"overlay_vs", VertexFormat::kOverlay},
    {"font_vs", VertexFormat::kOverlay},
};


// False means that the file could not be opened or gave no bytes. The vector is cleared after a
// successful open, so a caller may reuse it.
bool ReadWholeFile(const std::string& path, std::vector<char>& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes.clear();
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return !bytes.empty();
}

// Gives base names in the order the file system reports them. A missing folder and a folder
// without a match both give an empty list.
std::vector<std::string> ShaderFilesInAssets() {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("assets\\*.shader", &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = found.cFileName;
    // The extension has 7 characters: "font_vs.shader" has 14, so the first 7, "font_vs", are
    // kept.
    names.push_back(name.substr(0, name.size() - 7));  // without ".shader"
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

// The length is compared first; without that, the unsigned subtraction would wrap for a string
// shorter than the suffix.
bool EndsWith(const std::string& s, const char* suffix) {
  const std::string tail(suffix);
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

class ShaderCompileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Order is preference: the device gets the first level of this list that the hardware
    // supports.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0};
    const HRESULT hr = D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2,
                                         D3D11_SDK_VERSION, device_.Out(), nullptr, context_.Out());
    ASSERT_TRUE(SUCCEEDED(hr)) << "D3D11CreateDevice failed: 0x" << std::hex << hr;
  }
  void TearDown() override {
    if (context_) context_.Get()->ClearState();
    context_.Reset();
    device_.Reset();
  }

  // Layout creation compares the elements with the input signature inside the vertex shader's
  // bytecode and fails when the shader reads an element that the layout lacks. Elements the shader
  // does not read are accepted.
  HRESULT CreateLayout(const std::vector<char>& code, VertexFormat format) {
    const std::vector<D3D11_INPUT_ELEMENT_DESC> layout = Layout(format);
    Ref<ID3D11InputLayout> inputLayout;
    return device_.Get()->CreateInputLayout(layout.data(), static_cast<UINT>(layout.size()),
                                            code.data(), code.size(), inputLayout.Out());
  }

  Ref<ID3D11Device> device_;
  Ref<ID3D11DeviceContext> context_;
};

// A missing file is reported by its path and the loop goes on, so one run names the whole set of
// missing shaders.
TEST_F(ShaderCompileTest, EveryStartUpShaderIsInTheAssets) {
  const std::vector<std::string> files = ShaderFilesInAssets();
  for (const ShaderFile& shader : kShaderFiles) {
    bool present = false;
    for (const std::string& file : files) present = present || file == shader.name;
    EXPECT_TRUE(present) << shader.path << " is missing";
  }
}

TEST_F(ShaderCompileTest, EveryShaderCreatesAndEveryVertexShaderTakesItsLayout) {
  const std::vector<std::string> files = ShaderFilesInAssets();
  ASSERT_GE(files.size(), kShaderFileCount);
  for (const std::string& name : files) {
    SCOPED_TRACE(name);
    std::vector<char> code;
    ASSERT_TRUE(ReadWholeFile("assets\\" + name + ".shader", code));
    if (EndsWith(name, "_vs")) {
      Ref<ID3D11VertexShader> shader;
      EXPECT_TRUE(SUCCEEDED(device_.Get()->CreateVertexShader(code.data(), code.size(), nullptr, shader.Out())));
      // Stays null when the table has no entry for the name, so a new vertex shader in assets
      // needs a row in kVertexShaderFormats before this test passes.
      const VertexFormat* format = nullptr;
      for (const auto& entry : kVertexShaderFormats)
        if (name == entry.first) format = &entry.second;
      ASSERT_NE(format, nullptr) << "no vertex format is known for this vertex shader";
      EXPECT_TRUE(SUCCEEDED(CreateLayout(code, *format)));
    } else if (EndsWith(name, "_ps")) {
      Ref<ID3D11PixelShader> shader;
      EXPECT_TRUE(SUCCEEDED(device_.Get()->CreatePixelShader(code.data(), code.size(), nullptr, shader.Out())));
    } else if (EndsWith(name, "_cs")) {
      Ref<ID3D11ComputeShader> shader;
      EXPECT_TRUE(SUCCEEDED(device_.Get()->CreateComputeShader(code.data(), code.size(), nullptr, shader.Out())));
    } else {
      ADD_FAILURE() << "shader names end in _vs, _ps or _cs";
    }
  }
}

// The positive results above mean something only if layouts are really checked against the
// shader's inputs: a skinned shader must refuse the mesh layout, which lacks its bone inputs.
TEST_F(ShaderCompileTest, SkinnedVertexShaderRefusesTheMeshLayout) {
  std::vector<char> code;
  ASSERT_TRUE(ReadWholeFile("assets\\deferred_geometry_skinned_vs.shader", code));
  EXPECT_FALSE(SUCCEEDED(CreateLayout(code, VertexFormat::kMesh)));
}

}  // namespace
