/*
 * Renders one small scene in two passes and compares the pixels with values worked out on the CPU.
 * The helpers load a mesh, wrap Direct3D objects in owning references, and create buffers,
 * textures and shaders on a device made afresh for the test. The first pass writes a plane into
 * four float targets; the second reads three of them back as textures and adds one light into a
 * fifth. The targets are then copied to memory, where the centre pixel is checked against the
 * plane and every pixel against its distance from the light. Shader and model paths are relative,
 * so the working directory must hold the assets folder.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <d3d11.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

// Draws with the real shader files and the generated sphere model, straight on the device, and
// checks what the deferred passes agree on: the G-buffer layout, positions rebuilt from the
// far-corner rays, and light that ends exactly at its range.

namespace {

constexpr UINT kSize = 64;
constexpr float kZNear = 0.1f, kZFar = 100.0f;

// Owns one COM reference and releases it on destruction. Copying is disabled because two owners of
// the same pointer would release it twice; Get hands out the pointer without adding a reference,
// so it must not outlive the Ref.
template <typename T>
class Ref {
 public:
  Ref() = default;
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  ~Ref() { Reset(); }
  void Reset() {
    if (ptr_) ptr_->Release();
    ptr_ = nullptr;
  }
  // For creation functions that write a new pointer through their argument. The old object is
  // released first, as it would otherwise be overwritten and leak; calling this just to look at
  // the pointer therefore loses the object.
  T** Out() {
    Reset();
    return &ptr_;
  }
  T* Get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }

 private:
  T* ptr_ = nullptr;
};

// A file that can't be opened and an empty file both give an empty vector, so callers check for
// emptiness or a minimum size.
std::vector<char> ReadWholeFile(const std::string& path) {
  std::vector<char> bytes;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return bytes;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(file);
  return bytes;
}

struct MeshVertex {
  float position[3];
  float normal[3];
  float tangent[4];
  float uv[2];
};
// The loader copies vertices straight from the file, and the draws use a stride of 48, so padding
// or an extra member here would shift every vertex after the first.
static_assert(sizeof(MeshVertex) == 48, "mesh vertex format");

// The first mesh of a static model file.
bool LoadStaticMesh(const std::string& path, std::vector<MeshVertex>& vertices, std::vector<uint16_t>& indices) {
  const std::vector<char> file = ReadWholeFile(path);
  // The 48-byte header and the first 8-byte mesh entry must be there before the fields below are
  // read.
  if (file.size() < 56) return false;
  uint32_t numVertices, numMeshes, baseVertex, numIndices;
  std::memcpy(&numVertices, file.data() + 12, 4);
  std::memcpy(&numMeshes, file.data() + 16, 4);
  std::memcpy(&baseVertex, file.data() + 48, 4);
  std::memcpy(&numIndices, file.data() + 52, 4);
  // The mesh table, vertices and indices follow each other without gaps. With one mesh and 4
  // vertices the vertices start at 48 + 8 = 56 and the indices at 56 + 192 = 248.
  const size_t vertexOffset = 48 + 8 * size_t{numMeshes};
  const size_t indexOffset = vertexOffset + 48 * size_t{numVertices};
  // The draw calls pass a base vertex of 0, so a mesh that needs another one is refused. The size
  // check comes before the copies below, which would otherwise read past the end of a short file.
  if (baseVertex != 0 || file.size() < indexOffset + 2 * size_t{numIndices}) return false;
  vertices.resize(numVertices);
  indices.resize(numIndices);
  std::memcpy(vertices.data(), file.data() + vertexOffset, 48 * size_t{numVertices});
  std::memcpy(indices.data(), file.data() + indexOffset, 2 * size_t{numIndices});
  return true;
}

// The offset counts floats, not bytes, and each matrix takes 16 of them. GLM stores columns first,
// so the transpose puts a translation's x at float 3 of the matrix instead of float 12.
void PutMatrix(std::vector<float>& block, size_t floatOffset, const glm::mat4& m) {
  const glm::mat4 upload = glm::transpose(m);  // first row first
  std::memcpy(block.data() + floatOffset, &upload[0][0], 64);
}

class ShaderRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    // Only level 11_0 is asked for, on a hardware driver; a machine without one fails here and the
    // test body doesn't run.
    ASSERT_TRUE(SUCCEEDED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                            D3D11_SDK_VERSION, device_.Out(), nullptr, context_.Out())));
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when there is no context. Clearing the state drops
    // the references the context holds on bound objects, and the flush lets their deferred
    // destruction go ahead before the device is released.
    if (context_) {
      context_->ClearState();
      context_->Flush();
    }
  }

  // Hands back the bytecode as well, because CreateInputLayout checks the vertex layout against
  // the shader's input signature. The checks here are EXPECT since the ASSERT macros can't be used
  // in a function that returns a value.
  ID3D11VertexShader* VertexShader(const char* name, Ref<ID3D11VertexShader>& out, std::vector<char>& code) {
    code = ReadWholeFile(std::string("assets\\") + name + ".shader");
    EXPECT_FALSE(code.empty()) << name;
    EXPECT_TRUE(SUCCEEDED(device_->CreateVertexShader(code.data(), code.size(), nullptr, out.Out()))) << name;
    return out.Get();
  }
  ID3D11PixelShader* PixelShader(const char* name, Ref<ID3D11PixelShader>& out) {
    const std::vector<char> code = ReadWholeFile(std::string("assets\\") + name + ".shader");
    EXPECT_FALSE(code.empty()) << name;
    EXPECT_TRUE(SUCCEEDED(device_->CreatePixelShader(code.data(), code.size(), nullptr, out.Out()))) << name;
    return out.Get();
  }
  ID3D11Buffer* Buffer(UINT bind, const void* data, UINT size, Ref<ID3D11Buffer>& out) {
    D3D11_BUFFER_DESC desc = {};
    // Constant buffers must be a multiple of 16 bytes, and the rule is applied to all kinds: the
    // 12 bytes of plane indices become 16. The data goes through a zero-filled copy so that
    // creation doesn't read beyond the caller's array.
    desc.ByteWidth = (size + 15) / 16 * 16;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    std::vector<char> padded(desc.ByteWidth, 0);
    std::memcpy(padded.data(), data, size);
    D3D11_SUBRESOURCE_DATA init = {padded.data(), 0, 0};
    EXPECT_TRUE(SUCCEEDED(device_->CreateBuffer(&desc, &init, out.Out())));
    return out.Get();
  }
  ID3D11ShaderResourceView* Texel(float r, float g, float b, float a, Ref<ID3D11Texture2D>& tex,
                                  Ref<ID3D11ShaderResourceView>& view) {
    const float texel[4] = {r, g, b, a};
    D3D11_TEXTURE2D_DESC desc = {1, 1, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    // The row pitch of 16 is one texel of four floats.
    D3D11_SUBRESOURCE_DATA init = {texel, 16, 0};
    EXPECT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, &init, tex.Out())));
    EXPECT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(tex.Get(), nullptr, view.Out())));
    return view.Get();
  }
  void Target(Ref<ID3D11Texture2D>& tex, Ref<ID3D11RenderTargetView>& rtv, Ref<ID3D11ShaderResourceView>& srv) {
    // Both bind flags are needed, since the lighting pass samples what the geometry pass drew.
    // Full float channels keep the results from being rounded to 8 bits, which the 1e-5 tolerances
    // would not allow.
    D3D11_TEXTURE2D_DESC desc = {kSize, kSize, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, nullptr, tex.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateRenderTargetView(tex.Get(), nullptr, rtv.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(tex.Get(), nullptr, srv.Out())));
  }
  std::vector<float> ReadBack(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc;
    texture->GetDesc(&desc);
    // A default-usage texture can't be mapped for reading, so the contents go through a staging
    // copy, which may have no bind flags.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Ref<ID3D11Texture2D> staging;
    // Starts as NaN so that a failed copy or map can't pass for a black image: EXPECT_NEAR and the
    // finite check both fail on it. The size and the copy below assume a texture made by Target.
    std::vector<float> texels(size_t{kSize} * kSize * 4, NAN);
    if (FAILED(device_->CreateTexture2D(&desc, nullptr, staging.Out()))) return texels;
    context_->CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped;
    if (FAILED(context_->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped))) return texels;
    for (UINT y = 0; y < kSize; ++y)
      std::memcpy(&texels[size_t{y} * kSize * 4], static_cast<const char*>(mapped.pData) + y * mapped.RowPitch, kSize * 16);
    context_->Unmap(staging.Get(), 0);
    return texels;
  }

  // Declared before the context so that it is destroyed after it.
  Ref<ID3D11Device> device_;
  Ref<ID3D11DeviceContext> context_;
};

// The appended offsets come out as 0, 12, 24 and 40, the member offsets of MeshVertex, so the
// order here must follow that struct.
const D3D11_INPUT_ELEMENT_DESC kMeshLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TANGENT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// A plane facing the camera at z = 10 fills the view; a point light of range 3 hangs 1 in front
// of it. The G-buffer must hold the plane's normal and depth, and the light volume (the built-in
// sphere, drawn from behind) must light exactly the disc of the plane within the range.
TEST_F(ShaderRenderTest, GBufferAndPointLightAgreeOnPositionsAndRange) {
  // Camera at the origin looking along +Z; frame block as the frame recording fills it.
  const glm::mat4 view(1.0f);
  // Left-handed with depth from 0 to 1, which is Direct3D's clip range and fits a camera looking
  // along +Z.
  const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(90.0f), 1.0f, kZNear, kZFar);
  std::vector<float> frame(128, 0.0f);
  PutMatrix(frame, 0, view);
  PutMatrix(frame, 16, projection);
  PutMatrix(frame, 32, glm::inverse(view));
  PutMatrix(frame, 48, glm::inverse(projection));
  const float h = std::tan(glm::radians(45.0f)) * kZFar, w = h;
  // Follows the four matrices, at float 64. The far corners run top left, top right, bottom left,
  // bottom right; with a half angle of 45 degrees h is 100, so the first is (-100, 100, 100).
  const float frameTail[] = {0, 0, 0, 1, kSize, kSize, 0, 0, -w, h, kZFar, 0, w, h, kZFar, 0,
                             -w, -h, kZFar, 0, w, -h, kZFar, 0, 90.0f, 1.0f, kZNear, kZFar};
  std::memcpy(&frame[64], frameTail, sizeof frameTail);

  // 65536 bytes, the most a shader can see of one constant buffer; only the first slot is filled.
  std::vector<float> objects(16384, 0.0f);  // 256 slots
  PutMatrix(objects, 0, glm::mat4(1.0f));
  PutMatrix(objects, 16, glm::transpose(glm::inverse(glm::mat4(1.0f))));
  const glm::vec3 lightPosition(0.0f, 0.0f, 9.0f);
  const float range = 3.0f;
  std::vector<float> volumes(16384, 0.0f);
  // The sphere is scaled about its own centre and then moved. In the other order the scale would
  // also move the centre, from z = 9 to z = 27. The light's position is given nowhere else in the
  // test.
  PutMatrix(volumes, 0, glm::scale(glm::translate(glm::mat4(1.0f), lightPosition), glm::vec3(range)));
  std::vector<float> pointLights(32784 / 4, 0.0f);
  const float light0[] = {1, 1, 1, 1, 1.0f, range};
  std::memcpy(pointLights.data(), light0, sizeof light0);
  const uint32_t count = 1;
  // Copied as integer bits, after the array of lights; assigning 1.0f would store a different bit
  // pattern.
  std::memcpy(&pointLights[32768 / 4], &count, 4);
  const float material[12] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0};

  Ref<ID3D11Buffer> frameBuffer, objectBuffer, volumeBuffer, lightBuffer, materialBuffer;
  Buffer(D3D11_BIND_CONSTANT_BUFFER, frame.data(), 512, frameBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, objects.data(), 65536, objectBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, volumes.data(), 65536, volumeBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, pointLights.data(), 32784, lightBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, material, 48, materialBuffer);

  // At z = 10 the view spans -10 to 10, so the corners at 20 overfill it and no pixel shows the
  // background. The corners run clockwise as the camera sees them, which makes this a front face
  // that back-face culling keeps.
  const MeshVertex plane[4] = {{{-20, 20, 10}, {0, 0, -1}, {1, 0, 0, 1}, {0, 0}},
                               {{20, 20, 10}, {0, 0, -1}, {1, 0, 0, 1}, {1, 0}},
                               {{20, -20, 10}, {0, 0, -1}, {1, 0, 0, 1}, {1, 1}},
                               {{-20, -20, 10}, {0, 0, -1}, {1, 0, 0, 1}, {0, 1}}};
  const uint16_t planeIndices[6] = {0, 1, 2, 0, 2, 3};
  std::vector<MeshVertex> sphere;
  std::vector<uint16_t> sphereIndices;
  ASSERT_TRUE(LoadStaticMesh("assets\\sphere.model", sphere, sphereIndices));
  Ref<ID3D11Buffer> planeVb, planeIb, sphereVb, sphereIb;
  Buffer(D3D11_BIND_VERTEX_BUFFER, plane, sizeof plane, planeVb);
  Buffer(D3D11_BIND_INDEX_BUFFER, planeIndices, sizeof planeIndices, planeIb);
  Buffer(D3D11_BIND_VERTEX_BUFFER, sphere.data(), static_cast<UINT>(sphere.size() * 48), sphereVb);
  Buffer(D3D11_BIND_INDEX_BUFFER, sphereIndices.data(), static_cast<UINT>(sphereIndices.size() * 2), sphereIb);

  Ref<ID3D11Texture2D> texTextures[5];
  Ref<ID3D11ShaderResourceView> texViews[5];
  ID3D11ShaderResourceView* materialTextures[5] = {
      Texel(1, 1, 1, 1, texTextures[0], texViews[0]), Texel(0.5f, 0.5f, 1, 1, texTextures[1], texViews[1]),
      Texel(0, 0, 0, 0, texTextures[2], texViews[2]), Texel(1, 1, 1, 1, texTextures[3], texViews[3]),
      Texel(0, 0, 0, 0, texTextures[4], texViews[4])};
  D3D11_SAMPLER_DESC samplerDesc = {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP,
                                    D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_WRAP, 0, 1,
                                    D3D11_COMPARISON_NEVER, {1, 1, 1, 1}, -3.4e38f, 3.4e38f};
  Ref<ID3D11SamplerState> sampler;
  ASSERT_TRUE(SUCCEEDED(device_->CreateSamplerState(&samplerDesc, sampler.Out())));

  // Targets 0 to 3 take the geometry pass; target 4 collects the light.
  Ref<ID3D11Texture2D> targets[5];
  Ref<ID3D11RenderTargetView> rtvs[5];
  Ref<ID3D11ShaderResourceView> srvs[5];
  for (int i = 0; i < 5; ++i) Target(targets[i], rtvs[i], srvs[i]);
  D3D11_TEXTURE2D_DESC depthDesc = {kSize, kSize, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_DEPTH_STENCIL, 0, 0};
  Ref<ID3D11Texture2D> depth;
  Ref<ID3D11DepthStencilView> dsv;
  ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&depthDesc, nullptr, depth.Out())));
  ASSERT_TRUE(SUCCEEDED(device_->CreateDepthStencilView(depth.Get(), nullptr, dsv.Out())));

  std::vector<char> geometryCode, lightingCode;
  Ref<ID3D11VertexShader> geometryVs, lightingVs;
  Ref<ID3D11PixelShader> geometryPs, pointPs;
  VertexShader("deferred_geometry_vs", geometryVs, geometryCode);
  VertexShader("deferred_lighting_vs", lightingVs, lightingCode);
  PixelShader("deferred_geometry_ps", geometryPs);
  PixelShader("deferred_lighting_pointlight_ps", pointPs);
  Ref<ID3D11InputLayout> geometryLayout, lightingLayout;
  ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(kMeshLayout, 4, geometryCode.data(), geometryCode.size(), geometryLayout.Out())));
  ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(kMeshLayout, 4, lightingCode.data(), lightingCode.size(), lightingLayout.Out())));

  D3D11_RASTERIZER_DESC cullBack = {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
  D3D11_RASTERIZER_DESC cullFront = cullBack;
  // Keeping only the far half of the sphere covers each pixel of its outline once, so additive
  // blending doesn't count the light twice.
  cullFront.CullMode = D3D11_CULL_FRONT;
  Ref<ID3D11RasterizerState> backState, frontState;
  ASSERT_TRUE(SUCCEEDED(device_->CreateRasterizerState(&cullBack, backState.Out())));
  ASSERT_TRUE(SUCCEEDED(device_->CreateRasterizerState(&cullFront, frontState.Out())));
  D3D11_DEPTH_STENCIL_DESC depthOn = {};
  depthOn.DepthEnable = TRUE;
  depthOn.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  depthOn.DepthFunc = D3D11_COMPARISON_LESS;
  // All zero, so depth testing is off. The back of the volume reaches z = 12, behind the plane at
  // 10, and a LESS test would reject it in the middle of the disc.
  D3D11_DEPTH_STENCIL_DESC depthOff = {};
  Ref<ID3D11DepthStencilState> depthOnState, depthOffState;
  ASSERT_TRUE(SUCCEEDED(device_->CreateDepthStencilState(&depthOn, depthOnState.Out())));
  ASSERT_TRUE(SUCCEEDED(device_->CreateDepthStencilState(&depthOff, depthOffState.Out())));
  D3D11_BLEND_DESC additive = {};
  // Colours add up, while alpha is simply replaced by the new value.
  additive.RenderTarget[0] = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD,
                              D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 15};
  Ref<ID3D11BlendState> additiveState;
  ASSERT_TRUE(SUCCEEDED(device_->CreateBlendState(&additive, additiveState.Out())));

  // Colour starts at zero, so whatever the lighting target holds afterwards was added by the
  // light.
  const float clear[4] = {0, 0, 0, 1};
  for (int i = 0; i < 5; ++i) context_->ClearRenderTargetView(rtvs[i].Get(), clear);
  context_->ClearDepthStencilView(dsv.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  const D3D11_VIEWPORT viewport = {0, 0, kSize, kSize, 0, 1};
  context_->RSSetViewports(1, &viewport);
  context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const UINT stride = 48, offset = 0;

  // G-buffer pass.
  ID3D11RenderTargetView* gbuffer[4] = {rtvs[0].Get(), rtvs[1].Get(), rtvs[2].Get(), rtvs[3].Get()};
  context_->OMSetRenderTargets(4, gbuffer, dsv.Get());
  context_->OMSetDepthStencilState(depthOnState.Get(), 0);
  context_->RSSetState(backState.Get());
  context_->IASetInputLayout(geometryLayout.Get());
  context_->VSSetShader(geometryVs.Get(), nullptr, 0);
  context_->PSSetShader(geometryPs.Get(), nullptr, 0);
  ID3D11Buffer* geometryVsBuffers[2] = {objectBuffer.Get(), frameBuffer.Get()};
  context_->VSSetConstantBuffers(0, 2, geometryVsBuffers);
  ID3D11Buffer* materialBuffers[1] = {materialBuffer.Get()};
  context_->PSSetConstantBuffers(0, 1, materialBuffers);
  context_->PSSetShaderResources(0, 5, materialTextures);
  ID3D11SamplerState* samplers[1] = {sampler.Get()};
  context_->PSSetSamplers(0, 1, samplers);
  ID3D11Buffer* planeVbs[1] = {planeVb.Get()};
  context_->IASetVertexBuffers(0, 1, planeVbs, &stride, &offset);
  context_->IASetIndexBuffer(planeIb.Get(), DXGI_FORMAT_R16_UINT, 0);
  context_->DrawIndexed(6, 0, 0);

  // Point light: the sphere volume from behind, additive into the lighting target.
  ID3D11RenderTargetView* lit[1] = {rtvs[4].Get()};
  // Rebinding the outputs has to come before the G-buffer textures are set as inputs: Direct3D
  // puts null in place of a view whose texture is still bound for writing.
  context_->OMSetRenderTargets(1, lit, dsv.Get());
  context_->OMSetDepthStencilState(depthOffState.Get(), 0);
  context_->OMSetBlendState(additiveState.Get(), nullptr, 0xffffffff);
  context_->RSSetState(frontState.Get());
  context_->IASetInputLayout(lightingLayout.Get());
  context_->VSSetShader(lightingVs.Get(), nullptr, 0);
  context_->PSSetShader(pointPs.Get(), nullptr, 0);
  ID3D11Buffer* lightBuffers[3] = {volumeBuffer.Get(), frameBuffer.Get(), lightBuffer.Get()};
  context_->VSSetConstantBuffers(0, 2, lightBuffers);
  // The pixel stage gets the volume matrix and the frame block too, and the light list in slot 2.
  context_->PSSetConstantBuffers(0, 3, lightBuffers);
  ID3D11ShaderResourceView* gbufferViews[3] = {srvs[0].Get(), srvs[1].Get(), srvs[2].Get()};
  context_->PSSetShaderResources(0, 3, gbufferViews);
  ID3D11Buffer* sphereVbs[1] = {sphereVb.Get()};
  context_->IASetVertexBuffers(0, 1, sphereVbs, &stride, &offset);
  context_->IASetIndexBuffer(sphereIb.Get(), DXGI_FORMAT_R16_UINT, 0);
  context_->DrawIndexedInstanced(static_cast<UINT>(sphereIndices.size()), 1, 0, 0, 0);
  ID3D11ShaderResourceView* none[3] = {};
  context_->PSSetShaderResources(0, 3, none);

  const std::vector<float> albedo = ReadBack(targets[0].Get());
  const std::vector<float> normal = ReadBack(targets[1].Get());
  const std::vector<float> material2 = ReadBack(targets[2].Get());
  const std::vector<float> light = ReadBack(targets[4].Get());
  // Pixel (32, 32), at float 8320. Its middle lies half a pixel off the axis.
  const size_t centre = (size_t{kSize / 2} * kSize + kSize / 2) * 4;
  EXPECT_NEAR(albedo[centre + 0], 1.0f, 1e-5f);
  EXPECT_NEAR(albedo[centre + 3], 1.0f, 1e-5f);  // occlusion
  EXPECT_NEAR(normal[centre + 0], 0.0f, 1e-5f);
  EXPECT_NEAR(normal[centre + 2], -1.0f, 1e-5f);
  // Tells depth from distance along the ray: at this pixel the ray length would give about
  // 0.100024, outside the tolerance around 0.1.
  EXPECT_NEAR(normal[centre + 3], 10.0f / kZFar, 1e-5f);  // linear view depth / zFar
  EXPECT_NEAR(material2[centre + 0], 0.0f, 1e-5f);     // metallic
  EXPECT_NEAR(material2[centre + 1], 0.0f, 1e-5f);     // gloss

  int litInside = 0, insideTested = 0;
  for (UINT y = 0; y < kSize; ++y) {
    for (UINT x = 0; x < kSize; ++x) {
      // The plane point this pixel shows (a 90-degree view: x / z and y / z span [-1, 1]).
      const float ndcX = (x + 0.5f) / (kSize / 2) - 1.0f, ndcY = 1.0f - (y + 0.5f) / (kSize / 2);
      const float distance = glm::length(glm::vec3(ndcX * 10.0f, ndcY * 10.0f, 10.0f) - lightPosition);
      const float* texel = &light[(size_t{y} * kSize + x) * 4];
      ASSERT_TRUE(std::isfinite(texel[0]) && std::isfinite(texel[1]) && std::isfinite(texel[2])) << x << "," << y;
      // The light is 1 from the plane, so the lit disc has a radius of sqrt(9 - 1), about 2.83, or
      // 9 pixels. Distances from 2.9 to 3.05 are left unchecked, where rounding and the flat faces
      // of the sphere decide.
      if (distance > range + 0.05f) {
        EXPECT_EQ(texel[0], 0.0f) << "lit beyond the range at " << x << "," << y << ", distance " << distance;
      } else if (distance < range - 0.1f) {
        ++insideTested;
        if (texel[0] > 0.0f) ++litInside;
      }
    }
  }
  // Guards against a loop that tests nothing, as 0 lit of 0 would satisfy the next check. About
  // 240 pixels are expected.
  EXPECT_GT(insideTested, 100);
  EXPECT_EQ(litInside, insideTested) << "the volume or the reconstruction misses part of the lit disc";
  // Wide bounds on purpose-neutral ground: they catch a light that is missing or far too bright
  // without fixing the exact falloff.
  EXPECT_GT(light[centre], 0.3f);
  EXPECT_LT(light[centre], 1.5f);
}

}  // namespace
