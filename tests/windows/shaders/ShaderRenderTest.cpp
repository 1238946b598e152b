/*
 * Runs the passes of a deferred frame by hand and compares the float pictures they leave with
 * numbers worked out in C++. The fixture's set-up builds the constant buffers, states and targets
 * and draws one plane into targets 0 to 3; a test then samples those and adds light into target 4
 * or into a target of its own. Constant blocks are filled by float index, so the offsets here must
 * agree with the shaders' declarations. Passes share one device context and inherit what the last
 * one left bound, which is why inputs and outputs are released between them.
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

#include "engine/model/ModelImage.h"
#include "support/ComRef.h"
#include "support/Dx11Fixture.h"

// Draws with the real shader files and the generated sphere model, straight on the back end's
// device, and checks what the deferred passes agree on: the G-buffer layout, positions rebuilt from
// the far-corner rays, and light that ends exactly at its range.

namespace {

using orvo::test::ReadFloatTexture;
using orvo::test::ReadVolume;

// Width and height of the picture. Being even, it has no pixel on the view axis: pixel (32, 32),
// which the tests call the centre, lies half a pixel right of it and below it.
constexpr UINT kSize = 64;
// Used for the projection, for the far-corner rays and for the depth stored in the G-buffer, which
// is view z divided by kZFar. The plane at z = 10 is therefore stored as 0.1.
constexpr float kZNear = 0.1f, kZFar = 100.0f;

// A file that cannot be opened gives an empty vector, the same as an empty file, so callers test
// the size or let shader creation fail.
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

// Field order and sizes mirror kMeshLayout: offsets 0, 12, 24 and 40, with 48 bytes from one
// vertex to the next. The draws pass that 48 as their stride.
struct MeshVertex {
  float position[3];
  float normal[3];
  float tangent[4];
  float uv[2];
};
static_assert(sizeof(MeshVertex) == 48, "mesh vertex format");

// Every vertex and the first mesh's indices of a static model file, read by the engine's parser.
bool LoadStaticMesh(const std::string& path, std::vector<MeshVertex>& vertices, std::vector<uint16_t>& indices) {
  const std::vector<char> file = ReadWholeFile(path);
  if (file.empty()) return false;
  // The size is rounded up to whole words: a file of 5 bytes takes (5 + 3) / 4 = 2 words, and the
  // spare bytes stay zero.
  std::vector<uint32_t> image((file.size() + 3) / 4);  // the parser reads a 4-byte aligned image
  std::memcpy(image.data(), file.data(), file.size());
  orvo::Model model;
  if (orvo::ParseModelImage(reinterpret_cast<orvo::u8*>(image.data()), file.size(), &model) != 0) return false;
  // The stride test turns away models with another vertex format, such as the 80-byte skinned one.
  // The base vertex must be 0 because the draws pass the indices on unshifted.
  if (model.vertexStride != sizeof(MeshVertex) || model.numMeshes == 0 || model.baseVertex[0] != 0) return false;
  vertices.resize(model.numVertices);
  // Vertices and indices are copied into the caller's vectors, so nothing handed back refers to
  // the image or the model, which both end with this function.
  std::memcpy(vertices.data(), model.vertices, sizeof(MeshVertex) * model.numVertices);
  indices.assign(model.indices[0], model.indices[0] + model.numIndices[0]);
  return true;
}

// The offset counts floats, not bytes, and the block must have 16 floats from there on. glm keeps
// columns together, so the transpose puts rows together: for a translation by (0, 0, -5) at offset
// 0, the -5 lands in float 11.
void PutMatrix(std::vector<float>& block, size_t floatOffset, const glm::mat4& m) {
  const glm::mat4 upload = glm::transpose(m);  // first row first
  std::memcpy(block.data() + floatOffset, &upload[0][0], 64);
}

// The shared Direct3D fixture's back end on its test window; the shaders are driven on its device
// directly, pass by pass, with the state each pass of the frame would set.
class ShaderRenderTest : public orvo::test::Dx11Test {
 protected:
  // A failed ASSERT in the base class returns from the base SetUp alone, so the failure has to be
  // asked for here before the device pointers are taken.
  void SetUp() override {
    Dx11Test::SetUp();
    if (HasFatalFailure()) return;
    device_ = r->device;
    context_ = r->context;
  }
  // The context pointer is null when the base SetUp failed. ClearState drops the context's
  // references to whatever the test left bound, and Flush submits the queued commands, both before
  // the base class takes its back end down.
  void TearDown() override {
    if (context_) {
      context_->ClearState();
      context_->Flush();
    }
    Dx11Test::TearDown();
  }

  // Hands the bytecode back besides the shader, because CreateInputLayout needs it for its
  // signature check. The returned pointer is borrowed from the caller's reference. EXPECT is used
  // since ASSERT cannot leave a function that returns a value.
  ID3D11VertexShader* VertexShader(const char* name, Ref<ID3D11VertexShader>& out, std::vector<char>& code) {
    code = ReadWholeFile(std::string("assets\\") + name + ".shader");
    EXPECT_FALSE(code.empty()) << name;
    EXPECT_TRUE(SUCCEEDED(device_->CreateVertexShader(code.data(), code.size(), nullptr, out.Out()))) << name;
    return out.Get();
  }
  // A name with a folder ("test-shaders\\x") is taken as it is, others come from assets.
  ID3D11PixelShader* PixelShader(const char* name, Ref<ID3D11PixelShader>& out) {
    const std::string path = std::strchr(name, '\\') ? std::string(name) : std::string("assets\\") + name;
    const std::vector<char> code = ReadWholeFile(path + ".shader");
    EXPECT_FALSE(code.empty()) << name;
    EXPECT_TRUE(SUCCEEDED(device_->CreatePixelShader(code.data(), code.size(), nullptr, out.Out()))) << name;
    return out.Get();
  }
  // Size is in bytes, and the contents are given at creation. Serves vertex, index and constant
  // buffers alike; the bind flag is what tells them apart.
  ID3D11Buffer* Buffer(UINT bind, const void* data, UINT size, Ref<ID3D11Buffer>& out) {
    D3D11_BUFFER_DESC desc = {};
    // Constant buffers must be a multiple of 16 bytes long: the 56 bytes of fog constants become
    // 64, while 48 stays 48. The same rounding on vertex and index buffers just adds unused bytes
    // at the end.
    desc.ByteWidth = (size + 15) / 16 * 16;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = bind;
    // Direct3D reads ByteWidth bytes from the initial data, which can be more than the caller's
    // array holds. The copy supplies the missing bytes as zeros.
    std::vector<char> padded(desc.ByteWidth, 0);
    std::memcpy(padded.data(), data, size);
    D3D11_SUBRESOURCE_DATA init = {padded.data(), 0, 0};
    EXPECT_TRUE(SUCCEEDED(device_->CreateBuffer(&desc, &init, out.Out())));
    return out.Get();
  }
  // A one-texel texture gives the same value at any coordinate, so a material input becomes a
  // constant. The returned view is borrowed: the caller must keep the two references alive for as
  // long as the view is bound or stored.
  ID3D11ShaderResourceView* Texel(float r, float g, float b, float a, Ref<ID3D11Texture2D>& tex,
                                  Ref<ID3D11ShaderResourceView>& view) {
    const float texel[4] = {r, g, b, a};
    D3D11_TEXTURE2D_DESC desc = {1, 1, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA init = {texel, 16, 0};
    EXPECT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, &init, tex.Out())));
    EXPECT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(tex.Get(), nullptr, view.Out())));
    return view.Get();
  }
  // Four 32-bit floats per texel keep negative normals and light above 1 without clamping or
  // rounding to 8 bits. Both bind flags are needed, because a target is drawn in one pass and
  // sampled in a later one. A failed ASSERT leaves this function, not its caller.
  void Target(Ref<ID3D11Texture2D>& tex, Ref<ID3D11RenderTargetView>& rtv, Ref<ID3D11ShaderResourceView>& srv) {
    D3D11_TEXTURE2D_DESC desc = {kSize, kSize, 1, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&desc, nullptr, tex.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateRenderTargetView(tex.Get(), nullptr, rtv.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(tex.Get(), nullptr, srv.Out())));
  }
  // The result has four floats per texel, row after row from the top, so channel c of pixel (x, y)
  // is at (y * kSize + x) * 4 + c. The tests rely on this order.
  std::vector<float> ReadBack(ID3D11Texture2D* texture) {
    return ReadFloatTexture(device_, context_, texture);
  }

  // The back end's, owned by it.
  ID3D11Device* device_ = nullptr;
  ID3D11DeviceContext* context_ = nullptr;
};

// Four elements, matching MeshVertex field by field. The mesh-format vertex shaders here share it,
// but a layout object is still created per shader, against that shader's bytecode.
const D3D11_INPUT_ELEMENT_DESC kMeshLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TANGENT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// The scene both tests share: a camera at the origin looking along +Z with a 90-degree view, and a
// white rough plane facing it at z = 10 that fills the view, drawn into the G-buffer.
class DeferredSceneTest : public ShaderRenderTest {
 protected:
  // The camera's world transform (rotation and translation); the scene is built in its frame.
  virtual glm::mat4 Camera() const { return glm::mat4(1.0f); }

  // Order counts here: buffers, textures, states and shaders must exist before the G-buffer draw
  // at the end uses them. Camera() is virtual and is called from SetUp, when the object is
  // complete, so a derived fixture's camera takes effect.
  void SetUp() override {
    ShaderRenderTest::SetUp();
    if (HasFatalFailure()) return;
    const glm::mat4 camera = Camera();
    const glm::mat4 view = glm::inverse(camera);
    // Left-handed with clip depth from 0 to 1, as Direct3D expects. The depth buffer is not
    // linear: the plane at z = 10 gets 100 / 99.9 * (1 - 0.1 / 10), about 0.991, unlike the 0.1
    // kept in the G-buffer.
    const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(90.0f), 1.0f, kZNear, kZFar);
    // 128 floats are the 512 bytes uploaded below. Four matrices fill floats 0 to 63, the 28
    // values of frameTail follow at 64 to 91, and the remainder stays zero.
    std::vector<float> frame(128, 0.0f);
    PutMatrix(frame, 0, view);
    PutMatrix(frame, 16, projection);
    PutMatrix(frame, 32, glm::inverse(view));
    PutMatrix(frame, 48, glm::inverse(projection));
    // With a 90-degree view the tangent is 1, so the far corners are at (-100 or 100, -100 or 100,
    // 100) in the camera's frame. Scaled by the stored depth 0.1, such a corner becomes (10, 10,
    // 10), the plane's own point there.
    const float h = std::tan(glm::radians(45.0f)) * kZFar, w = h;
    const glm::vec3 eye(camera[3]);
    // The corners are directions from the eye, so they get the camera's rotation without its
    // translation. The eye position is passed separately.
    const glm::vec3 tl = glm::mat3(camera) * glm::vec3(-w, h, kZFar), tr = glm::mat3(camera) * glm::vec3(w, h, kZFar);
    const glm::vec3 bl = glm::mat3(camera) * glm::vec3(-w, -h, kZFar), br = glm::mat3(camera) * glm::vec3(w, -h, kZFar);
    const float frameTail[] = {eye.x, eye.y, eye.z, 1, kSize, kSize, 0, 0, tl.x, tl.y, tl.z, 0, tr.x, tr.y, tr.z, 0,
                               bl.x, bl.y, bl.z, 0, br.x, br.y, br.z, 0, 90.0f, 1.0f, kZNear, kZFar};
    std::memcpy(&frame[64], frameTail, sizeof frameTail);
    Buffer(D3D11_BIND_CONSTANT_BUFFER, frame.data(), 512, frameBuffer_);

    std::vector<float> objects(16384, 0.0f);  // 256 slots; the plane sits in the camera's frame
    // A slot is 64 floats, or 256 bytes, with the world matrix first and the matrix for normals at
    // float 16. Using the camera itself as world matrix cancels the view matrix, so the plane
    // stays at view depth 10 wherever the camera is.
    PutMatrix(objects, 0, camera);
    // The inverse transpose keeps normals at right angles to their surface. For a pure turn and
    // move its upper 3 x 3 part is the rotation itself.
    PutMatrix(objects, 16, glm::transpose(glm::inverse(camera)));
    Buffer(D3D11_BIND_CONSTANT_BUFFER, objects.data(), 65536, objectBuffer_);
    const float material[12] = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 0};
    Buffer(D3D11_BIND_CONSTANT_BUFFER, material, 48, materialBuffer_);

    // At z = 10 the view spans -10 to 10, so a half width of 20 covers it with room to spare and
    // no pixel of the G-buffer stays at its clear value.
    Quad(10.0f, 20.0f, planeVb_, planeIb_);
    materialTextures_[0] = Texel(1, 1, 1, 1, texTextures_[0], texViews_[0]);
    // Tangent-space normal maps store a component n as n / 2 + 0.5, so this texel stands for (0,
    // 0, 1), an unbent normal. The tests count on reading the plane's own normal back.
    materialTextures_[1] = Texel(0.5f, 0.5f, 1, 1, texTextures_[1], texViews_[1]);
    materialTextures_[2] = Texel(0, 0, 0, 0, texTextures_[2], texViews_[2]);
    materialTextures_[3] = Texel(1, 1, 1, 1, texTextures_[3], texViews_[3]);
    materialTextures_[4] = Texel(0, 0, 0, 0, texTextures_[4], texViews_[4]);
    D3D11_SAMPLER_DESC samplerDesc = {D3D11_FILTER_MIN_MAG_MIP_LINEAR, D3D11_TEXTURE_ADDRESS_WRAP,
                                      D3D11_TEXTURE_ADDRESS_WRAP, D3D11_TEXTURE_ADDRESS_WRAP, 0, 1,
                                      D3D11_COMPARISON_NEVER, {1, 1, 1, 1}, -3.4e38f, 3.4e38f};
    ASSERT_TRUE(SUCCEEDED(device_->CreateSamplerState(&samplerDesc, sampler_.Out())));
    // The description is reused for the second sampler; what changes is the address mode. Clamping
    // keeps lookups at the edge of a screen-sized target from blending in texels of the opposite
    // edge.
    samplerDesc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    samplerDesc.AddressU = samplerDesc.AddressV = samplerDesc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    ASSERT_TRUE(SUCCEEDED(device_->CreateSamplerState(&samplerDesc, clampSampler_.Out())));

    // The first four targets are the G-buffer, the fifth collects light. Target reports a failure
    // by returning early from itself, so this loop still runs to its end.
    for (int i = 0; i < 5; ++i) Target(targets_[i], rtvs_[i], srvs_[i]);
    // A fully typed depth format is enough because this buffer is never sampled. The depth
    // textures that are read back later need a typeless format instead.
    D3D11_TEXTURE2D_DESC depthDesc = {kSize, kSize, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_DEPTH_STENCIL, 0, 0};
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&depthDesc, nullptr, depth_.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateDepthStencilView(depth_.Get(), nullptr, dsv_.Out())));

    // Clockwise triangles are front faces, since the third field is FALSE, and Quad builds its
    // triangles to match. Two states are kept: back faces culled for surfaces, front faces culled
    // for volumes seen from inside.
    D3D11_RASTERIZER_DESC cullBack = {D3D11_FILL_SOLID, D3D11_CULL_BACK, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    D3D11_RASTERIZER_DESC cullFront = cullBack;
    cullFront.CullMode = D3D11_CULL_FRONT;
    ASSERT_TRUE(SUCCEEDED(device_->CreateRasterizerState(&cullBack, backState_.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateRasterizerState(&cullFront, frontState_.Out())));
    D3D11_DEPTH_STENCIL_DESC depthOn = {};
    depthOn.DepthEnable = TRUE;
    depthOn.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    // LESS lets the nearest surface win but rejects an equal depth, so drawing the same plane
    // again over its own depth would leave the target unchanged.
    depthOn.DepthFunc = D3D11_COMPARISON_LESS;
    // Zero-initialised, so DepthEnable is FALSE and nothing is tested or written.
    D3D11_DEPTH_STENCIL_DESC depthOff = {};
    ASSERT_TRUE(SUCCEEDED(device_->CreateDepthStencilState(&depthOn, depthOnState_.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateDepthStencilState(&depthOff, depthOffState_.Out())));
    D3D11_BLEND_DESC additive = {};
    // Colour is summed with what the target holds, while alpha is replaced by the source. The mask
    // 15 lets the four channels through.
    additive.RenderTarget[0] = {TRUE, D3D11_BLEND_ONE, D3D11_BLEND_ONE, D3D11_BLEND_OP_ADD,
                                D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 15};
    ASSERT_TRUE(SUCCEEDED(device_->CreateBlendState(&additive, additiveState_.Out())));

    std::vector<char> code;
    // VertexShader refills the same code vector on the next call, so the layout has to be created
    // from it before another shader is loaded.
    VertexShader("deferred_geometry_vs", geometryVs_, code);
    ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(kMeshLayout, 4, code.data(), code.size(), geometryLayout_.Out())));
    VertexShader("deferred_lighting_vs", lightingVs_, code);
    ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(kMeshLayout, 4, code.data(), code.size(), lightingLayout_.Out())));
    PixelShader("deferred_geometry_ps", geometryPs_);

    // Black is what makes the exact comparisons with 0 work: light is added to this value, so a
    // pixel that no light reached still reads 0.
    const float clear[4] = {0, 0, 0, 1};
    for (int i = 0; i < 5; ++i) context_->ClearRenderTargetView(rtvs_[i].Get(), clear);
    context_->ClearDepthStencilView(dsv_.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    // Set once for the whole test. The draw helpers do not set a topology themselves and depend on
    // this call.
    context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    DrawGBuffer();
  }

  void RunPointLightCheck();
  void RenderSpotLight(glm::vec3 lightPosition, glm::vec3 direction, float range, float spotAngle, int32_t slot,
                       bool occluder, std::vector<float>& light);

  // A square facing -Z at depth z, spanning [-half, half] in x and y, clockwise seen from the origin.
  void Quad(float z, float half, Ref<ID3D11Buffer>& vb, Ref<ID3D11Buffer>& ib) {
    // Corners run top left, top right, bottom right, bottom left. With the indices below, both
    // triangles start at the top left and turn clockwise, so they survive back-face culling when
    // seen from the origin.
    const MeshVertex quad[4] = {{{-half, half, z}, {0, 0, -1}, {1, 0, 0, 1}, {0, 0}},
                                {{half, half, z}, {0, 0, -1}, {1, 0, 0, 1}, {1, 0}},
                                {{half, -half, z}, {0, 0, -1}, {1, 0, 0, 1}, {1, 1}},
                                {{-half, -half, z}, {0, 0, -1}, {1, 0, 0, 1}, {0, 1}}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    Buffer(D3D11_BIND_VERTEX_BUFFER, quad, sizeof quad, vb);
    Buffer(D3D11_BIND_INDEX_BUFFER, indices, sizeof indices, ib);
  }

  // Draws the plane once into targets 0 to 3 with depth. It binds its shaders, buffers and states
  // itself but neither clears nor unbinds: the targets stay bound as outputs until another pass
  // sets its own.
  void DrawGBuffer() {
    const D3D11_VIEWPORT viewport = {0, 0, kSize, kSize, 0, 1};
    context_->RSSetViewports(1, &viewport);
    ID3D11RenderTargetView* gbuffer[4] = {rtvs_[0].Get(), rtvs_[1].Get(), rtvs_[2].Get(), rtvs_[3].Get()};
    context_->OMSetRenderTargets(4, gbuffer, dsv_.Get());
    context_->OMSetDepthStencilState(depthOnState_.Get(), 0);
    context_->OMSetBlendState(nullptr, nullptr, 0xffffffff);
    context_->RSSetState(backState_.Get());
    context_->IASetInputLayout(geometryLayout_.Get());
    context_->VSSetShader(geometryVs_.Get(), nullptr, 0);
    context_->PSSetShader(geometryPs_.Get(), nullptr, 0);
    // Slot 0 holds the object slots and slot 1 the frame constants. The shadow pass keeps this
    // arrangement and puts the light's matrices in slot 1.
    ID3D11Buffer* vsBuffers[2] = {objectBuffer_.Get(), frameBuffer_.Get()};
    context_->VSSetConstantBuffers(0, 2, vsBuffers);
    ID3D11Buffer* psBuffers[1] = {materialBuffer_.Get()};
    context_->PSSetConstantBuffers(0, 1, psBuffers);
    context_->PSSetShaderResources(0, 5, materialTextures_);
    ID3D11SamplerState* samplers[1] = {sampler_.Get()};
    context_->PSSetSamplers(0, 1, samplers);
    // The stride must equal sizeof(MeshVertex); the input layout does not carry it, so a wrong
    // value would shear the vertices without an error.
    const UINT stride = 48, offset = 0;
    ID3D11Buffer* vbs[1] = {planeVb_.Get()};
    context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context_->IASetIndexBuffer(planeIb_.Get(), DXGI_FORMAT_R16_UINT, 0);
    context_->DrawIndexed(6, 0, 0);
  }

  // One light volume drawn from behind (front faces culled, no depth test), adding into RT4.
  void DrawLightVolume(const char* model, ID3D11PixelShader* ps, ID3D11Buffer* const* psBuffers, UINT numBuffers,
                       ID3D11ShaderResourceView* shadowMap) {
    // The model is loaded and its buffers are created on each call. The local references may end
    // with this function, since the context holds its own while the buffers are bound.
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    ASSERT_TRUE(LoadStaticMesh(std::string("assets\\") + model, vertices, indices));
    Ref<ID3D11Buffer> vb, ib;
    Buffer(D3D11_BIND_VERTEX_BUFFER, vertices.data(), static_cast<UINT>(vertices.size() * 48), vb);
    Buffer(D3D11_BIND_INDEX_BUFFER, indices.data(), static_cast<UINT>(indices.size() * 2), ib);
    const D3D11_VIEWPORT viewport = {0, 0, kSize, kSize, 0, 1};
    context_->RSSetViewports(1, &viewport);
    ID3D11RenderTargetView* lit[1] = {rtvs_[4].Get()};
    // Setting the new target first takes the G-buffer, and a shadow map slice if one was drawn,
    // off the output side. Direct3D does not keep a texture bound as input while it is still an
    // output and would put null in its place.
    context_->OMSetRenderTargets(1, lit, dsv_.Get());
    context_->OMSetDepthStencilState(depthOffState_.Get(), 0);
    // Several volumes add up, and a second call without a clear in between adds to the first one's
    // light.
    context_->OMSetBlendState(additiveState_.Get(), nullptr, 0xffffffff);
    // Drawing the far side of the volume still covers the right pixels when the camera is inside
    // it. It also shades a pixel once for a convex volume, so additive light is not counted twice.
    context_->RSSetState(frontState_.Get());
    context_->IASetInputLayout(lightingLayout_.Get());
    context_->VSSetShader(lightingVs_.Get(), nullptr, 0);
    context_->PSSetShader(ps, nullptr, 0);
    // The vertex shader takes the first two buffers of the pixel shader's list, the volume
    // matrices and the frame constants. The array must hold at least these two, in this order,
    // whatever numBuffers says.
    context_->VSSetConstantBuffers(0, 2, psBuffers);
    context_->PSSetConstantBuffers(0, numBuffers, psBuffers);
    // G-buffer targets 0 to 2, then the shadow map. The point light passes null for the last,
    // which leaves that input empty.
    ID3D11ShaderResourceView* views[4] = {srvs_[0].Get(), srvs_[1].Get(), srvs_[2].Get(), shadowMap};
    context_->PSSetShaderResources(0, 4, views);
    ID3D11SamplerState* samplers[2] = {sampler_.Get(), clampSampler_.Get()};
    context_->PSSetSamplers(0, 2, samplers);
    const UINT stride = 48, offset = 0;
    ID3D11Buffer* vbs[1] = {vb.Get()};
    context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context_->IASetIndexBuffer(ib.Get(), DXGI_FORMAT_R16_UINT, 0);
    // One instance, to go with the single light that the callers write into slot 0 of their
    // blocks.
    context_->DrawIndexedInstanced(static_cast<UINT>(indices.size()), 1, 0, 0, 0);
    // Nulls release the G-buffer and the shadow map, so that a later pass can bind them as outputs
    // again.
    ID3D11ShaderResourceView* none[4] = {};
    context_->PSSetShaderResources(0, 4, none);
  }

  // The plane point a pixel shows (a 90-degree view: x / z and y / z span [-1, 1]).
  static glm::vec3 PlanePoint(UINT x, UINT y) {
    // Half a pixel is added to hit pixel centres, and y is turned round because rows count
    // downwards. Pixel (32, 32) gives 32.5 / 32 - 1 = 0.0156, hence the point (0.156, -0.156, 10).
    // The result is in the camera's frame, not the world's.
    const float ndcX = (x + 0.5f) / (kSize / 2) - 1.0f, ndcY = 1.0f - (y + 0.5f) / (kSize / 2);
    return glm::vec3(ndcX * 10.0f, ndcY * 10.0f, 10.0f);
  }

  // A full-screen pass through the built-in quad and bypass_vs into a new target; returns it.
  std::vector<float> FullScreen(const char* ps, ID3D11ShaderResourceView* const* views, UINT numViews,
                                ID3D11Buffer* const* buffers, UINT numBuffers, Ref<ID3D11Texture2D>& target,
                                Ref<ID3D11ShaderResourceView>& targetView, bool additive = false) {
    // The quad, its vertex shader and its layout are created by the first call and kept for later
    // ones. Failures are noted with EXPECT, because the function returns the picture.
    if (!quadVb_) {
      std::vector<MeshVertex> vertices;
      std::vector<uint16_t> indices;
      EXPECT_TRUE(LoadStaticMesh("assets\\quad.model", vertices, indices));
      Buffer(D3D11_BIND_VERTEX_BUFFER, vertices.data(), static_cast<UINT>(vertices.size() * 48), quadVb_);
      Buffer(D3D11_BIND_INDEX_BUFFER, indices.data(), static_cast<UINT>(indices.size() * 2), quadIb_);
      quadCount_ = static_cast<UINT>(indices.size());
      std::vector<char> code;
      VertexShader("bypass_vs", bypassVs_, code);
      EXPECT_TRUE(SUCCEEDED(device_->CreateInputLayout(kMeshLayout, 4, code.data(), code.size(), bypassLayout_.Out())));
    }
    Ref<ID3D11RenderTargetView> rtv;
    // Each call makes a new target and hands it back through the two references. The caller keeps
    // them alive to feed the picture to the next pass.
    Target(target, rtv, targetView);
    const float clear[4] = {0, 0, 0, 1};
    context_->ClearRenderTargetView(rtv.Get(), clear);
    Ref<ID3D11PixelShader> shader;
    PixelShader(ps, shader);
    const D3D11_VIEWPORT viewport = {0, 0, kSize, kSize, 0, 1};
    context_->RSSetViewports(1, &viewport);
    ID3D11RenderTargetView* rtvs[1] = {rtv.Get()};
    context_->OMSetRenderTargets(1, rtvs, nullptr);
    context_->OMSetDepthStencilState(depthOffState_.Get(), 0);
    // Over the black clear, adding and overwriting give the same result; the switch exists to run
    // a pass with the blend state asked for.
    context_->OMSetBlendState(additive ? additiveState_.Get() : nullptr, nullptr, 0xffffffff);
    context_->RSSetState(backState_.Get());
    context_->IASetInputLayout(bypassLayout_.Get());
    context_->VSSetShader(bypassVs_.Get(), nullptr, 0);
    context_->PSSetShader(shader.Get(), nullptr, 0);
    // Callers without constants or inputs pass a null pointer and 0, and the call is then skipped.
    if (numBuffers) context_->PSSetConstantBuffers(0, numBuffers, buffers);
    if (numViews) context_->PSSetShaderResources(0, numViews, views);
    ID3D11SamplerState* samplers[2] = {clampSampler_.Get(), clampSampler_.Get()};
    context_->PSSetSamplers(0, 2, samplers);
    const UINT stride = 48, offset = 0;
    ID3D11Buffer* vbs[1] = {quadVb_.Get()};
    context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context_->IASetIndexBuffer(quadIb_.Get(), DXGI_FORMAT_R16_UINT, 0);
    context_->DrawIndexed(quadCount_, 0, 0);
    // Eight slots cover the longest input list used here, seven views. Leaving a picture bound
    // would get in the way of a pass that renders into that texture.
    ID3D11ShaderResourceView* none[8] = {};
    context_->PSSetShaderResources(0, 8, none);
    ID3D11Buffer* noBuffers[8] = {};
    context_->PSSetConstantBuffers(0, 8, noBuffers);
    // Takes the new target off the output side before it is copied and, later, sampled by the next
    // pass.
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    return ReadBack(target.Get());
  }

  Ref<ID3D11Buffer> quadVb_, quadIb_;
  UINT quadCount_ = 0;
  Ref<ID3D11VertexShader> bypassVs_;
  Ref<ID3D11InputLayout> bypassLayout_;
  Ref<ID3D11Buffer> frameBuffer_, objectBuffer_, materialBuffer_, planeVb_, planeIb_;
  // These own the texels. materialTextures_ holds plain pointers to the same views, ready to be
  // passed to the context, and must not be used after these are gone.
  Ref<ID3D11Texture2D> texTextures_[5];
  Ref<ID3D11ShaderResourceView> texViews_[5];
  ID3D11ShaderResourceView* materialTextures_[5] = {};
  Ref<ID3D11SamplerState> sampler_, clampSampler_;
  // Target 0 holds albedo with occlusion in alpha, target 1 the world normal with linear depth in
  // alpha, target 2 metallic and gloss in its first two channels. Target 3 completes the G-buffer
  // and target 4 takes the light. The views below use the same indices.
  Ref<ID3D11Texture2D> targets_[5];
  Ref<ID3D11RenderTargetView> rtvs_[5];
  Ref<ID3D11ShaderResourceView> srvs_[5];
  Ref<ID3D11Texture2D> depth_;
  Ref<ID3D11DepthStencilView> dsv_;
  Ref<ID3D11RasterizerState> backState_, frontState_;
  Ref<ID3D11DepthStencilState> depthOnState_, depthOffState_;
  Ref<ID3D11BlendState> additiveState_;
  Ref<ID3D11VertexShader> geometryVs_, lightingVs_;
  Ref<ID3D11PixelShader> geometryPs_;
  Ref<ID3D11InputLayout> geometryLayout_, lightingLayout_;
};

// The G-buffer must hold the plane's normal and depth, and a point light of range 3 hanging 1 in
// front of the plane, drawn through the built-in sphere, must light exactly the disc of the
// plane within its range. Distances are taken in the camera's frame.
TEST_F(DeferredSceneTest, GBufferAndPointLightAgreeOnPositionsAndRange) { RunPointLightCheck(); }

// The same with a turned and moved camera: every matrix and ray convention must hold together.
class MovedCameraTest : public DeferredSceneTest {
 protected:
  // The product applies right to left: pitch by -20 degrees, then turn by 35, then move to (3, 1,
  // -4). There is no scale, which matters because the test turns its expected normal by the upper
  // 3 x 3 part and compares lengths in the camera's frame.
  glm::mat4 Camera() const override {
    return glm::rotate(glm::rotate(glm::translate(glm::mat4(1.0f), glm::vec3(3, 1, -4)), glm::radians(35.0f),
                                   glm::vec3(0, 1, 0)),
                       glm::radians(-20.0f), glm::vec3(1, 0, 0));
  }
};

TEST_F(MovedCameraTest, GBufferAndPointLightAgreeOnPositionsAndRange) { RunPointLightCheck(); }

// Draws one point light over the G-buffer from SetUp, then checks the stored surface at the centre
// and the light at each pixel. The light hangs 1 in front of the plane, so a range of 3 cuts a
// disc of radius sqrt(9 - 1), about 2.83, out of it.
void DeferredSceneTest::RunPointLightCheck() {
  const glm::mat4 camera = Camera();
  const glm::vec3 lightPosition(0.0f, 0.0f, 9.0f);  // in the camera's frame
  const float range = 3.0f;
  std::vector<float> volumes(16384, 0.0f);
  // Applied right to left: the model is scaled by the range, moved to the light and then taken to
  // the world by the camera. This matrix is what carries the light's position, since the light
  // block below has none.
  PutMatrix(volumes, 0, camera * glm::scale(glm::translate(glm::mat4(1.0f), lightPosition), glm::vec3(range)));
  // The block is 32768 bytes of lights followed by a count padded to 16 bytes. One light is filled
  // in, with its range in the sixth float; it has to match the scale of the volume above.
  std::vector<float> pointLights(32784 / 4, 0.0f);
  const float light0[] = {1, 1, 1, 1, 1.0f, range};
  std::memcpy(pointLights.data(), light0, sizeof light0);
  const uint32_t count = 1;
  // The count is an integer in the shader's block, so its bits are copied. Assigning 1 to the
  // float would store the bits of 1.0f, a huge integer.
  std::memcpy(&pointLights[32768 / 4], &count, 4);
  Ref<ID3D11Buffer> volumeBuffer, lightBuffer;
  Buffer(D3D11_BIND_CONSTANT_BUFFER, volumes.data(), 65536, volumeBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, pointLights.data(), 32784, lightBuffer);
  Ref<ID3D11PixelShader> pointPs;
  PixelShader("deferred_lighting_pointlight_ps", pointPs);
  // DrawLightVolume hands the first two to the vertex shader as well, so the volume matrices and
  // the frame constants must lead.
  ID3D11Buffer* buffers[3] = {volumeBuffer.Get(), frameBuffer_.Get(), lightBuffer.Get()};
  DrawLightVolume("sphere.model", pointPs.Get(), buffers, 3, nullptr);

  const std::vector<float> albedo = ReadBack(targets_[0].Get());
  const std::vector<float> normal = ReadBack(targets_[1].Get());
  const std::vector<float> material = ReadBack(targets_[2].Get());
  const std::vector<float> light = ReadBack(targets_[4].Get());
  // Index of the red channel of pixel (32, 32): (32 * 64 + 32) * 4 = 8320.
  const size_t centre = (size_t{kSize / 2} * kSize + kSize / 2) * 4;
  EXPECT_NEAR(albedo[centre + 0], 1.0f, 1e-5f);
  EXPECT_NEAR(albedo[centre + 3], 1.0f, 1e-5f);  // occlusion
  // The plane faces -Z in the camera's frame, so its world normal is that vector turned by the
  // camera. A shader that stored view-space normals would pass with the unmoved camera and fail
  // with the turned one.
  const glm::vec3 worldNormal = glm::mat3(camera) * glm::vec3(0, 0, -1);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(normal[centre + c], worldNormal[c], 1e-4f);
  EXPECT_NEAR(normal[centre + 3], 10.0f / kZFar, 1e-5f);  // linear view depth / zFar
  EXPECT_NEAR(material[centre + 0], 0.0f, 1e-5f);     // metallic
  EXPECT_NEAR(material[centre + 1], 0.0f, 1e-5f);     // gloss

  int litInside = 0, insideTested = 0;
  for (UINT y = 0; y < kSize; ++y) {
    for (UINT x = 0; x < kSize; ++x) {
      // Both points are in the camera's frame, and moving both to the world would leave their
      // distance unchanged, so one expectation serves both cameras.
      const float distance = glm::length(PlanePoint(x, y) - lightPosition);
      const float* texel = &light[(size_t{y} * kSize + x) * 4];
      // Infinite or undefined values are caught first, because a NaN fails the greater-than
      // comparison below and would be counted merely as unlit.
      ASSERT_TRUE(std::isfinite(texel[0]) && std::isfinite(texel[1]) && std::isfinite(texel[2])) << x << "," << y;
      // Distances from 2.9 to 3.05 are not judged, as rounding or a falloff near zero could go
      // either way there. Beyond that band the light must be exactly 0, which it is if the pixel
      // was not drawn or was given nothing.
      if (distance > range + 0.05f) {
        EXPECT_EQ(texel[0], 0.0f) << "lit beyond the range at " << x << "," << y << ", distance " << distance;
      } else if (distance < range - 0.1f) {
        ++insideTested;
        if (texel[0] > 0.0f) ++litInside;
      }
    }
  }
  // Guards against an empty loop: the disc with distances below 2.9 holds about 240 pixel centres.
  EXPECT_GT(insideTested, 100);
  EXPECT_EQ(litInside, insideTested) << "the volume or the reconstruction misses part of the lit disc";
  EXPECT_GT(light[centre], 0.3f);
  EXPECT_LT(light[centre], 1.5f);
}

// Renders one spot light on the plane into RT4 and reads it back. The plane is always in the
// shadow map, the 2 x 2 occluder at z = 6 only when asked for; slot -1 lights without a shadow.
void DeferredSceneTest::RenderSpotLight(glm::vec3 lightPosition, glm::vec3 direction, float range, float spotAngle,
                                        int32_t slot, bool occluder, std::vector<float>& light) {
  // Half the cone's width per unit of distance: tan(30 degrees) = 0.577 for a 60-degree light.
  const float t = std::tan(glm::radians(spotAngle * 0.5f));
  const float clear[4] = {0, 0, 0, 1};
  // Target 4 is additive, so a test that renders two lights to compare them needs it black before
  // each.
  context_->ClearRenderTargetView(rtvs_[4].Get(), clear);
  // Shadow map: one slice of an 8-slice depth array, as the renderer makes it.
  D3D11_TEXTURE2D_DESC shadowDesc = {1024, 1024, 1, 8, DXGI_FORMAT_R24G8_TYPELESS, {1, 0}, D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, 0, 0};
  // The texture is typeless because it is used in two ways: the depth view below writes it as D24
  // with stencil, and the shader view reads the 24 depth bits as a number from 0 to 1.
  Ref<ID3D11Texture2D> shadowMap;
  ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&shadowDesc, nullptr, shadowMap.Out())));
  D3D11_DEPTH_STENCIL_VIEW_DESC sliceDesc = {};
  sliceDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
  sliceDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2DARRAY;
  // One slice, and the zero initialisation makes it slice 0, which is the slot number the shadowed
  // tests pass.
  sliceDesc.Texture2DArray.ArraySize = 1;
  Ref<ID3D11DepthStencilView> slice;
  ASSERT_TRUE(SUCCEEDED(device_->CreateDepthStencilView(shadowMap.Get(), &sliceDesc, slice.Out())));
  D3D11_SHADER_RESOURCE_VIEW_DESC arrayDesc = {};
  arrayDesc.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
  arrayDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
  arrayDesc.Texture2DArray.MipLevels = 1;
  // The shader sees the whole array, although just the first slice is cleared and drawn here.
  arrayDesc.Texture2DArray.ArraySize = 8;
  Ref<ID3D11ShaderResourceView> shadowView;
  ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(shadowMap.Get(), &arrayDesc, shadowView.Out())));

  // The light is placed directly in world space, without Camera(), so this function suits the
  // fixture whose camera is the identity. The direction must not be parallel to (0, 1, 0), or the
  // view matrix would have no sideways axis.
  const glm::mat4 lightView = glm::lookAtLH(lightPosition, lightPosition + direction, glm::vec3(0, 1, 0));
  // The light's view angle equals the cone's full angle and its far plane equals the range, so
  // what the light can reach is what the shadow map covers.
  const glm::mat4 lightProjection = glm::perspectiveLH_ZO(glm::radians(spotAngle), 1.0f, 0.01f, range);
  // 2048 bytes, eight slots of 64 floats for the eight slices. A slot holds view, projection and
  // their product at floats 0, 16 and 32; slot 0 is the one filled in.
  std::vector<float> shadowSlots(512, 0.0f);
  PutMatrix(shadowSlots, 0, lightView);
  PutMatrix(shadowSlots, 16, lightProjection);
  PutMatrix(shadowSlots, 32, lightProjection * lightView);
  Ref<ID3D11Buffer> shadowBuffer;
  Buffer(D3D11_BIND_CONSTANT_BUFFER, shadowSlots.data(), 2048, shadowBuffer);

  // Shadow pass, depth only: the occluder (when asked for) and the plane.
  Ref<ID3D11Buffer> occluderVb, occluderIb;
  // The buffers are made in either case; the occluder flag decides below whether they are drawn.
  Quad(6.0f, 1.0f, occluderVb, occluderIb);
  std::vector<char> code;
  Ref<ID3D11VertexShader> shadowVs;
  VertexShader("shadow_vs", shadowVs, code);
  Ref<ID3D11InputLayout> shadowLayout;
  ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(kMeshLayout, 4, code.data(), code.size(), shadowLayout.Out())));
  context_->ClearDepthStencilView(slice.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
  // The viewport must match the 1024 x 1024 map. DrawLightVolume later sets it back to the size of
  // the picture.
  const D3D11_VIEWPORT shadowViewport = {0, 0, 1024, 1024, 0, 1};
  context_->RSSetViewports(1, &shadowViewport);
  // No colour target, just the depth slice. Without a pixel shader the rasteriser still tests and
  // writes depth.
  context_->OMSetRenderTargets(0, nullptr, slice.Get());
  context_->OMSetDepthStencilState(depthOnState_.Get(), 0);
  context_->OMSetBlendState(nullptr, nullptr, 0xffffffff);
  context_->RSSetState(backState_.Get());
  context_->IASetInputLayout(shadowLayout.Get());
  context_->VSSetShader(shadowVs.Get(), nullptr, 0);
  context_->PSSetShader(nullptr, nullptr, 0);
  // The same object slots as in the G-buffer pass, with the light's matrices in place of the frame
  // constants. Slot 0 is the identity for this camera, so occluder and plane stay where Quad put
  // them.
  ID3D11Buffer* shadowVsBuffers[2] = {objectBuffer_.Get(), shadowBuffer.Get()};
  context_->VSSetConstantBuffers(0, 2, shadowVsBuffers);
  const UINT stride = 48, offset = 0;
  ID3D11Buffer* vbs[1] = {occluderVb.Get()};
  context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
  context_->IASetIndexBuffer(occluderIb.Get(), DXGI_FORMAT_R16_UINT, 0);
  if (occluder) context_->DrawIndexed(6, 0, 0);
  // Drawing the receiver too is what makes self-shadowing possible, and so testable.
  vbs[0] = planeVb_.Get();
  context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
  context_->IASetIndexBuffer(planeIb_.Get(), DXGI_FORMAT_R16_UINT, 0);
  context_->DrawIndexed(6, 0, 0);

  // The spot light through the built-in cone.
  std::vector<float> volumes(16384, 0.0f);
  // The inverse of the light's view places the cone at the light, pointing along its direction.
  // For a range of 12 and 60 degrees, the model is scaled by 12 along that axis and by 12 * 0.577
  // = 6.93 across it.
  PutMatrix(volumes, 0, glm::inverse(lightView) * glm::scale(glm::mat4(1.0f), glm::vec3(range * t, range * t, range)));
  // Lights fill the first 49152 bytes, and the count follows in a padded 16. Light 0 has its
  // direction first, the range in float 9, the cosine of the half angle in float 10 and the shadow
  // slot in float 11.
  std::vector<float> spotLights(49168 / 4, 0.0f);
  const float light0[] = {direction.x, direction.y, direction.z, 0, 1, 1, 1, 1, 1.0f, range,
                          std::cos(glm::radians(spotAngle * 0.5f))};
  std::memcpy(spotLights.data(), light0, sizeof light0);
  // The slot is an integer among floats, so its bits are copied. For -1 they would read as NaN if
  // taken as a float.
  std::memcpy(&spotLights[11], &slot, 4);
  const uint32_t count = 1;
  std::memcpy(&spotLights[49152 / 4], &count, 4);
  Ref<ID3D11Buffer> volumeBuffer, lightBuffer;
  Buffer(D3D11_BIND_CONSTANT_BUFFER, volumes.data(), 65536, volumeBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, spotLights.data(), 49168, lightBuffer);
  Ref<ID3D11PixelShader> spotPs;
  PixelShader("deferred_lighting_spotlight_ps", spotPs);
  ID3D11Buffer* buffers[4] = {volumeBuffer.Get(), frameBuffer_.Get(), lightBuffer.Get(), shadowBuffer.Get()};
  DrawLightVolume("cone.model", spotPs.Get(), buffers, 4, shadowView.Get());

  // Reached just when no ASSERT in this function failed. Otherwise the caller's vector keeps its
  // old contents, which is why the tests ask HasFatalFailure before they use it.
  light = ReadBack(targets_[4].Get());
}

// A spot light 8 in front of the plane, pointing at it (60-degree cone, range 12), with a 2 x 2
// occluder half-way: its shadow, a 4 x 4 square, must be dark, the rest of the cone lit, and
// everything outside the cone exactly 0.
TEST_F(DeferredSceneTest, SpotLightEndsAtItsConeAndCastsTheOccludersShadow) {
  // The apex is at z = 2, so the plane is 8 away and the lit circle has a radius of 8 * 0.577 =
  // 4.62. The farthest point tested as lit is about 8.8 from the light, well inside the range of
  // 12.
  const float range = 12.0f, spotAngle = 60.0f;
  const float t = std::tan(glm::radians(spotAngle * 0.5f));
  std::vector<float> light;
  RenderSpotLight(glm::vec3(0, 0, 2), glm::vec3(0, 0, 1), range, spotAngle, 0, true, light);
  ASSERT_FALSE(HasFatalFailure());
  int shadowTested = 0, litTested = 0, outsideTested = 0;
  for (UINT y = 0; y < kSize; ++y) {
    for (UINT x = 0; x < kSize; ++x) {
      const glm::vec3 p = PlanePoint(x, y);
      // The occluder's half width 1 at distance 4 doubles to 2 at distance 8. Points within 1.6
      // must be dark and points beyond 2.5 but inside radius 3.7 lit; the strips between are
      // skipped, since shadow filtering and pixel size blur those edges.
      const float radius = std::hypot(p.x, p.y);  // from the cone's axis, 8 from the apex
      const float value = light[(size_t{y} * kSize + x) * 4];
      ASSERT_TRUE(std::isfinite(value)) << x << "," << y;
      if (radius > 8.0f * t + 0.1f) {
        ++outsideTested;
        EXPECT_EQ(value, 0.0f) << "lit outside the cone at " << x << "," << y;
      } else if (std::fmax(std::fabs(p.x), std::fabs(p.y)) < 1.6f) {
        ++shadowTested;
        EXPECT_EQ(value, 0.0f) << "lit inside the occluder's shadow at " << x << "," << y;
      } else if (std::fmax(std::fabs(p.x), std::fabs(p.y)) > 2.5f && radius < 3.7f) {
        ++litTested;
        EXPECT_GT(value, 0.05f) << "dark outside the shadow at " << x << "," << y;
      }
    }
  }
  // Lower bounds that keep the loop from passing with nothing tested. The shadow square within 1.6
  // alone has room for about 100 pixels.
  EXPECT_GT(shadowTested, 50);
  EXPECT_GT(litTested, 50);
  EXPECT_GT(outsideTested, 500);
}

// Light grazing the plane (about 76 degrees from its normal): the plane's own depths in the
// shadow map must not darken it, so the shadowed and the unshadowed picture agree.
TEST_F(DeferredSceneTest, SpotLightAtAGrazingAngleDoesNotShadowItsOwnReceiver) {
  // The light sits 2 in front of the plane and 8 to the side, and its axis meets the plane at (0,
  // 0, 10). At so flat an angle one shadow-map texel spans a wide stretch of depth, which is what
  // provokes false shadows.
  const glm::vec3 position(-8.0f, 0.0f, 8.0f), direction = glm::normalize(glm::vec3(8.0f, 0.0f, 2.0f));
  std::vector<float> shadowed, unshadowed;
  RenderSpotLight(position, direction, 16.0f, 50.0f, 0, false, shadowed);
  ASSERT_FALSE(HasFatalFailure());
  // Same light with slot -1, so this picture differs from the first just by the shadow test and
  // serves as the reference.
  RenderSpotLight(position, direction, 16.0f, 50.0f, -1, false, unshadowed);
  ASSERT_FALSE(HasFatalFailure());
  int lit = 0;
  for (size_t i = 0; i < shadowed.size(); i += 4) {
    // Dim texels are left out: near zero, a tiny absolute difference would already break the 3
    // percent limit used below.
    if (unshadowed[i] <= 0.02f) continue;
    ++lit;
    EXPECT_GT(shadowed[i], unshadowed[i] * 0.97f) << "self-shadowed at texel " << i / 4;
  }
  EXPECT_GT(lit, 200);
}

// Checks the four channels of each texel and stops at the first bad value. An empty picture counts
// as finite.
bool AllFinite(const std::vector<float>& texels) {
  for (float v : texels)
    if (!std::isfinite(v)) return false;
  return true;
}

// The rest of the frame on the same scene: ambient and directional light, the sky box, the three
// fog passes and their application, tone mapping, FXAA, the bright pass and blur, and the
// transparent pass. Each must run and give what its stage promises.
TEST_F(DeferredSceneTest, AmbientSkyFogAndPostProcessingRun) {
  // Ambient pass: one directional light straight into the plane, ambient 0.1.
  std::vector<float> ambient(100, 0.0f);
  const float directional[] = {0, 0, 1, 0, 1, 1, 1, 1, 1.0f};
  std::memcpy(ambient.data(), directional, sizeof directional);
  ambient[96] = ambient[97] = ambient[98] = 0.1f;
  ambient[99] = 1.0f;  // one directional light, as a float
  Ref<ID3D11Buffer> ambientBuffer;
  Buffer(D3D11_BIND_CONSTANT_BUFFER, ambient.data(), 400, ambientBuffer);
  ID3D11Buffer* ambientBuffers[2] = {ambientBuffer.Get(), frameBuffer_.Get()};
  ID3D11ShaderResourceView* gbuffer[4] = {srvs_[0].Get(), srvs_[1].Get(), srvs_[2].Get(), srvs_[3].Get()};
  Ref<ID3D11Texture2D> litTexture;
  Ref<ID3D11ShaderResourceView> litView;
  // Picture without environment maps. It is the base that the image-lighting block subtracts, and
  // the source for the fog, bright and blur passes further down.
  const std::vector<float> lit =
      FullScreen("deferred_lighting_ambient_ps", gbuffer, 4, ambientBuffers, 2, litTexture, litView, true);
  // The plane is evenly lit, so one band fits the whole picture. It is wide: it checks the scale
  // of the light, not the exact shading formula.
  for (size_t i = 0; i < lit.size(); i += 4)
    ASSERT_TRUE(lit[i] > 0.8f && lit[i] < 1.4f) << "texel " << i / 4 << ": " << lit[i];

  // Image lighting with the generated BRDF table: black irradiance and a radiance of 10 leave
  // 10 x (F0 x scale + bias) on top of the flat result, read from the table at (N.V, roughness 1).
  {
    const std::vector<char> dds = ReadWholeFile("assets\\textures\\test\\BrdfLUT-Copy.texture");
    // More than the 148 bytes before the first texel, so the fixed offsets read below stay inside
    // the file.
    ASSERT_GT(dds.size(), 148u);
    uint32_t lutSize, dxgiFormat;
    // In a DDS file the width is at byte 16, the format code at 84 and, for files marked "DX10",
    // the DXGI format at 128. Texels start at 4 + 124 + 20 = 148.
    std::memcpy(&lutSize, dds.data() + 16, 4);
    std::memcpy(&dxgiFormat, dds.data() + 128, 4);
    ASSERT_EQ(std::memcmp(dds.data() + 84, "DX10", 4), 0);
    ASSERT_EQ(dxgiFormat, static_cast<uint32_t>(DXGI_FORMAT_R16G16_FLOAT));
    // Two 16-bit halves make 4 bytes per texel. The exact size shows that the table is square and
    // has one mip level.
    ASSERT_EQ(dds.size(), 148u + size_t{lutSize} * lutSize * 4);
    D3D11_TEXTURE2D_DESC lutDesc = {lutSize, lutSize, 1, 1, DXGI_FORMAT_R16G16_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA lutData = {dds.data() + 148, lutSize * 4, 0};
    Ref<ID3D11Texture2D> lut;
    Ref<ID3D11ShaderResourceView> lutView;
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&lutDesc, &lutData, lut.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(lut.Get(), nullptr, lutView.Out())));
    Ref<ID3D11Texture2D> cubes[2];
    Ref<ID3D11ShaderResourceView> cubeViews[2];
    // The first cube is black and the second holds 10. Their six faces share one texel, which is
    // enough because Direct3D copies the data during creation.
    for (int k = 0; k < 2; ++k) {
      const float value = k == 0 ? 0.0f : 10.0f;
      const float texel[4] = {value, value, value, 1.0f};
      D3D11_SUBRESOURCE_DATA faces[6];
      for (auto& face : faces) face = {texel, 16, 0};
      D3D11_TEXTURE2D_DESC cubeDesc = {1, 1, 1, 6, DXGI_FORMAT_R32G32B32A32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                                       D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE};
      ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&cubeDesc, faces, cubes[k].Out())));
      ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(cubes[k].Get(), nullptr, cubeViews[k].Out())));
    }
    ID3D11ShaderResourceView* views[7] = {srvs_[0].Get(), srvs_[1].Get(), srvs_[2].Get(), srvs_[3].Get(),
                                          cubeViews[0].Get(), cubeViews[1].Get(), lutView.Get()};
    Ref<ID3D11Texture2D> iblTexture;
    Ref<ID3D11ShaderResourceView> iblView;
    const std::vector<float> ibl =
        FullScreen("deferred_lighting_ambient_ps", views, 7, ambientBuffers, 2, iblTexture, iblView, true);
    // Repeats in C++ what a clamping linear sampler does, so the shader's result can be checked
    // against the file itself.
    auto table = [&](float nDotV) {  // bilinear along the last row (roughness ~1), as sampled
      // Texel centres lie at half steps, hence the 0.5. An N.V of 1 gives size - 0.5, which is
      // clamped to size - 1, the last texel.
      const float x = std::fmin(std::fmax(nDotV * lutSize - 0.5f, 0.0f), lutSize - 1.0f);
      const UINT x0 = static_cast<UINT>(x), x1 = std::min(x0 + 1, lutSize - 1);
      const float f = x - x0;
      auto at = [&](UINT xi, int c) {
        uint16_t half;
        // Skips to the last row, then to the texel, then by 2 bytes for the second channel. The
        // copy avoids reading a misaligned 16-bit value.
        std::memcpy(&half, dds.data() + 148 + (size_t{lutSize - 1} * lutSize + xi) * 4 + 2 * c, 2);
        // Unpacks a 16-bit half: 5 bits of exponent, 10 of mantissa. For 0x3C00 the exponent is 15
        // and the mantissa 0, so the result is 1024 * 2^(15 - 25) = 1. The sign bit is ignored, so
        // it fits values that are not negative.
        const uint32_t exponent = (half >> 10) & 31, mantissa = half & 1023;
        return exponent == 0 ? std::ldexp(static_cast<float>(mantissa), -24)
                             : std::ldexp(static_cast<float>(mantissa | 1024), static_cast<int>(exponent) - 25);
      };
      return glm::vec2(at(x0, 0) * (1 - f) + at(x1, 0) * f, at(x0, 1) * (1 - f) + at(x1, 1) * f);
    };
    // The centre and two pixels towards the corners, so that different columns of the table are
    // used: N.V is about 1.0 at the first, 0.61 at (2, 2) and 0.67 at (60, 10).
    const UINT probes[3][2] = {{32, 32}, {2, 2}, {60, 10}};
    for (const auto& probe : probes) {
      const glm::vec3 p = PlanePoint(probe[0], probe[1]);
      const float nDotV = 10.0f / glm::length(p);
      const glm::vec2 ab = table(nDotV);
      const size_t i = (size_t{probe[1]} * kSize + probe[0]) * 4;
      // The difference removes direct and flat ambient light and leaves the reflection term. 0.04
      // is the usual reflectance of a non-metal, and the material's metallic value is 0.
      EXPECT_NEAR(ibl[i] - lit[i], 10.0f * (0.04f * ab.x + ab.y), 0.01f) << "N.V " << nDotV;
    }
  }

  // Sky box: with nothing else drawn, the cube around the camera covers every pixel.
  {
    Ref<ID3D11Texture2D> cube;
    Ref<ID3D11ShaderResourceView> cubeView;
    const uint32_t grey = 0xff808080u;
    D3D11_SUBRESOURCE_DATA faces[6];
    // One row is one texel of 4 bytes. The six faces share the same grey, so the expected colour
    // does not depend on the direction looked in.
    for (auto& face : faces) face = {&grey, 4, 0};
    D3D11_TEXTURE2D_DESC cubeDesc = {1, 1, 1, 6, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE};
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&cubeDesc, faces, cube.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(cube.Get(), nullptr, cubeView.Out())));
    std::vector<MeshVertex> vertices;
    std::vector<uint16_t> indices;
    ASSERT_TRUE(LoadStaticMesh("assets\\cube.model", vertices, indices));
    Ref<ID3D11Buffer> vb, ib;
    Buffer(D3D11_BIND_VERTEX_BUFFER, vertices.data(), static_cast<UINT>(vertices.size() * 48), vb);
    Buffer(D3D11_BIND_INDEX_BUFFER, indices.data(), static_cast<UINT>(indices.size() * 2), ib);
    std::vector<char> code;
    Ref<ID3D11VertexShader> skyVs;
    Ref<ID3D11PixelShader> skyPs;
    VertexShader("skybox_vs", skyVs, code);
    PixelShader("skybox_ps", skyPs);
    Ref<ID3D11InputLayout> layout;
    ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(kMeshLayout, 4, code.data(), code.size(), layout.Out())));
    D3D11_DEPTH_STENCIL_DESC lessEqual = {};
    lessEqual.DepthEnable = TRUE;
    lessEqual.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    // A sky drawn at the far plane has depth 1, equal to the cleared value. LESS would reject it
    // there.
    lessEqual.DepthFunc = D3D11_COMPARISON_LESS_EQUAL;
    Ref<ID3D11DepthStencilState> skyDepth;
    ASSERT_TRUE(SUCCEEDED(device_->CreateDepthStencilState(&lessEqual, skyDepth.Out())));
    Ref<ID3D11Texture2D> skyTexture;
    Ref<ID3D11RenderTargetView> skyRtv;
    Ref<ID3D11ShaderResourceView> skyView;
    Target(skyTexture, skyRtv, skyView);
    const float clear[4] = {0, 0, 0, 1};
    context_->ClearRenderTargetView(skyRtv.Get(), clear);
    // The buffer still holds the plane from SetUp, which fills the view at depth 0.991 and would
    // hide anything behind it.
    context_->ClearDepthStencilView(dsv_.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    const D3D11_VIEWPORT viewport = {0, 0, kSize, kSize, 0, 1};
    context_->RSSetViewports(1, &viewport);
    ID3D11RenderTargetView* rtvs[1] = {skyRtv.Get()};
    context_->OMSetRenderTargets(1, rtvs, dsv_.Get());
    context_->OMSetDepthStencilState(skyDepth.Get(), 0);
    context_->OMSetBlendState(nullptr, nullptr, 0xffffffff);
    // The camera is inside the cube and sees the back of its faces, so the front ones are culled.
    context_->RSSetState(frontState_.Get());
    context_->IASetInputLayout(layout.Get());
    context_->VSSetShader(skyVs.Get(), nullptr, 0);
    context_->PSSetShader(skyPs.Get(), nullptr, 0);
    // This vertex shader takes the frame constants in slot 0, where the mesh shaders have their
    // object slots.
    ID3D11Buffer* vsBuffers[1] = {frameBuffer_.Get()};
    context_->VSSetConstantBuffers(0, 1, vsBuffers);
    ID3D11ShaderResourceView* views[1] = {cubeView.Get()};
    context_->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[1] = {sampler_.Get()};
    context_->PSSetSamplers(0, 1, samplers);
    const UINT stride = 48, offset = 0;
    ID3D11Buffer* vbs[1] = {vb.Get()};
    context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context_->IASetIndexBuffer(ib.Get(), DXGI_FORMAT_R16_UINT, 0);
    context_->DrawIndexed(static_cast<UINT>(indices.size()), 0, 0);
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    const std::vector<float> sky = ReadBack(skyTexture.Get());
    // The texture format is not an sRGB one, so sampling returns 128 / 255 = 0.502. The shader has
    // to do the conversion, which gives about 0.216.
    const float expected = std::pow((128.0f / 255.0f + 0.055f) / 1.055f, 2.4f);  // sRGB 128, linear
    for (size_t i = 0; i < sky.size(); i += 4)
      ASSERT_NEAR(sky[i], expected, 0.01f) << "sky texel " << i / 4;
  }

  // Fog: three volumes, injection with one point light, filtering, scattering.
  Ref<ID3D11Texture3D> volumes[3];
  // Each volume needs a shader view and an unordered access view, because one pass writes it and
  // the next one reads it.
  Ref<ID3D11ShaderResourceView> volumeViews[3];
  Ref<ID3D11UnorderedAccessView> volumeUavs[3];
  for (int i = 0; i < 3; ++i) {
    D3D11_TEXTURE3D_DESC desc = {160, 90, 128, 1, DXGI_FORMAT_R32G32B32A32_FLOAT, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0, 0};
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture3D(&desc, nullptr, volumes[i].Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(volumes[i].Get(), nullptr, volumeViews[i].Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateUnorderedAccessView(volumes[i].Get(), nullptr, volumeUavs[i].Out())));
  }
  // 14 floats, 56 bytes, which Buffer pads to 64. The last one places the distance 50 between the
  // near and far planes: 49.9 / 99.9, about 0.4995.
  const float fog[14] = {1, 0, 0, 0, 1.4142135f, 0, 1.4142135f, 0.0f, 0.5f, 0.0f, 2.0f, 3.0f, 50.0f,
                         (50.0f - kZNear) / (kZFar - kZNear)};
  std::vector<float> pointVolumes(16384, 0.0f), pointLights(32784 / 4, 0.0f), spotVolumes(16384, 0.0f),
      spotLights(49168 / 4, 0.0f);
  // Moves the point light to (0, -1, 6) with a scale of 4, the same as the range in light0. The
  // spot blocks stay zero, so their light count is 0.
  PutMatrix(pointVolumes, 0, glm::scale(glm::translate(glm::mat4(1.0f), glm::vec3(0, -1, 6)), glm::vec3(4.0f)));
  const float light0[] = {1, 0.8f, 0.6f, 1, 2.0f, 4.0f};
  std::memcpy(pointLights.data(), light0, sizeof light0);
  const uint32_t one = 1;
  std::memcpy(&pointLights[32768 / 4], &one, 4);
  Ref<ID3D11Buffer> fogBuffer, pointVolumeBuffer, pointLightBuffer, spotVolumeBuffer, spotLightBuffer;
  Buffer(D3D11_BIND_CONSTANT_BUFFER, fog, 56, fogBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, pointVolumes.data(), 65536, pointVolumeBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, pointLights.data(), 32784, pointLightBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, spotVolumes.data(), 65536, spotVolumeBuffer);
  Buffer(D3D11_BIND_CONSTANT_BUFFER, spotLights.data(), 49168, spotLightBuffer);
  // The order is the data flow: pass n reads volume n - 1 and writes volume n, so the final result
  // is in volumes[2].
  const char* passes[3] = {"volumetric_fog_inject_lights_cs", "volumetric_fog_filtering_cs", "volumetric_fog_scatter_cs"};
  for (int pass = 0; pass < 3; ++pass) {
    const std::vector<char> code = ReadWholeFile(std::string("assets\\") + passes[pass] + ".shader");
    Ref<ID3D11ComputeShader> shader;
    ASSERT_TRUE(SUCCEEDED(device_->CreateComputeShader(code.data(), code.size(), nullptr, shader.Out())));
    context_->CSSetShader(shader.Get(), nullptr, 0);
    ID3D11Buffer* buffers[6] = {fogBuffer.Get(), frameBuffer_.Get(), spotVolumeBuffer.Get(),
                                pointVolumeBuffer.Get(), spotLightBuffer.Get(), pointLightBuffer.Get()};
    ID3D11Buffer* noBuffers[6] = {};
    // The first pass gets the six buffers. The other two run with empty slots, working from their
    // input volume alone.
    context_->CSSetConstantBuffers(0, 6, pass == 0 ? buffers : noBuffers);
    ID3D11ShaderResourceView* input[1] = {pass == 0 ? nullptr : volumeViews[pass - 1].Get()};
    context_->CSSetShaderResources(0, 1, input);
    ID3D11UnorderedAccessView* output[1] = {volumeUavs[pass].Get()};
    context_->CSSetUnorderedAccessViews(0, 1, output, nullptr);
    // Over 160 x 90 x 128 cells, 10 x 10 x 32 groups come to 16 x 9 x 4 cells each. The last pass
    // has a single group in depth, so a whole column of 128 cells belongs to one group.
    context_->Dispatch(10, 10, pass == 2 ? 1 : 32);
    // The volume just written must leave the output side before the next pass reads it; while it
    // is bound there, Direct3D would put null in the input slot.
    ID3D11ShaderResourceView* noInput[1] = {};
    ID3D11UnorderedAccessView* noOutput[1] = {};
    context_->CSSetShaderResources(0, 1, noInput);
    context_->CSSetUnorderedAccessViews(0, 1, noOutput, nullptr);
  }
  {
    // Volume data comes back as bytes, 16 per cell, with x running fastest, then y, then z.
    const std::vector<orvo::u8> scattered = ReadVolume(device_, context_, volumes[2].Get(), 16);
    ASSERT_EQ(size_t{160} * 90 * 128 * 16, scattered.size());
    float maxLight = 0.0f, minTransmittance = 1.0f;
    // Steps of 11 and 13 pick 9 rows and 13 columns, 117 rays in all, and each is followed through
    // its 128 cells.
    for (UINT y = 0; y < 90; y += 11) {
      for (UINT x = 0; x < 160; x += 13) {
        // Light has lost nothing before the first cell, so the comparison starts at 1. The small
        // allowance in the check covers float rounding where a cell absorbs almost nothing.
        float previous = 1.0f;
        for (UINT z = 0; z < 128; ++z) {
          float texel[4];
          std::memcpy(texel, &scattered[((size_t{z} * 90 + y) * 160 + x) * 16], sizeof texel);
          ASSERT_TRUE(std::isfinite(texel[0]) && std::isfinite(texel[3])) << x << "," << y << "," << z;
          EXPECT_GE(texel[0], 0.0f);
          EXPECT_GT(texel[3], 0.0f);
          EXPECT_LE(texel[3], previous + 1e-6f) << "transmittance must fall with depth";
          previous = texel[3];
          maxLight = std::fmax(maxLight, texel[0]);
        }
        // After the inner loop, previous holds the value of the farthest cell, the share of light
        // that gets through the whole ray.
        minTransmittance = std::fmin(minTransmittance, previous);
      }
    }
    EXPECT_LT(minTransmittance, 0.99f) << "no fog at all";
    EXPECT_GT(maxLight, 0.0f) << "the point light scatters nothing";
  }

  // Fog application, tone mapping, FXAA.
  ID3D11ShaderResourceView* applyViews[3] = {litView.Get(), srvs_[1].Get(), volumeViews[2].Get()};
  ID3D11Buffer* applyBuffers[2] = {fogBuffer.Get(), frameBuffer_.Get()};
  Ref<ID3D11Texture2D> foggedTexture, toneTexture, fxaaTexture, brightTexture, blurTexture, transparentTexture;
  // Declared together so that the pictures outlive the passes that read them: lit feeds fogged,
  // tone and fxaa in turn, and lit also feeds bright and blur.
  Ref<ID3D11ShaderResourceView> foggedView, toneView, fxaaView, brightView, blurView, transparentView;
  const std::vector<float> fogged =
      FullScreen("volumetric_fog_apply_ps", applyViews, 3, applyBuffers, 2, foggedTexture, foggedView);
  ASSERT_TRUE(AllFinite(fogged));
  // A single texel that differs by more than 0.001 is enough, since the fog need not be visible
  // everywhere.
  bool changed = false;
  for (size_t i = 0; i < fogged.size(); i += 4) {
    EXPECT_GE(fogged[i], 0.0f);
    changed = changed || std::fabs(fogged[i] - lit[i]) > 1e-3f;
  }
  EXPECT_TRUE(changed) << "the fog changes nothing";

  ID3D11ShaderResourceView* toneViews[1] = {foggedView.Get()};
  const std::vector<float> tone =
      FullScreen("post_process_tone_mapping_ps", toneViews, 1, nullptr, 0, toneTexture, toneView);
  for (size_t i = 0; i < tone.size(); i += 4) {
    for (int c = 0; c < 4; ++c) ASSERT_TRUE(tone[i + c] >= 0.0f && tone[i + c] <= 1.0f) << i / 4;
    // Alpha must carry the luminance of the mapped colour, the usual input for FXAA's edge search.
    // The weights sum to 1, so white gives 1.
    EXPECT_NEAR(tone[i + 3], 0.299f * tone[i] + 0.587f * tone[i + 1] + 0.114f * tone[i + 2], 1e-4f);
  }

  ID3D11ShaderResourceView* fxaaViews[1] = {toneView.Get()};
  ID3D11Buffer* fxaaBuffers[1] = {frameBuffer_.Get()};
  const std::vector<float> fxaa =
      FullScreen("post_process_fxaa_ps", fxaaViews, 1, fxaaBuffers, 1, fxaaTexture, fxaaView);
  // Blending neighbours cannot leave the range the tone-mapped picture was in, so the same limits
  // apply to the four channels.
  for (float v : fxaa) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
  // A flat picture has no edges: FXAA leaves it as it is.
  const size_t centre = (size_t{kSize / 2} * kSize + kSize / 2) * 4;
  EXPECT_NEAR(fxaa[centre], tone[centre], 0.02f);

  ID3D11ShaderResourceView* brightViews[1] = {litView.Get()};
  EXPECT_TRUE(AllFinite(FullScreen("post_process_extract_bright_ps", brightViews, 1, nullptr, 0, brightTexture, brightView)));
  ID3D11ShaderResourceView* blurViews[1] = {brightView.Get()};
  // Run with the additive state over a black target, so the sum is the blurred picture itself.
  // Just finite values are asked for here.
  EXPECT_TRUE(AllFinite(FullScreen("post_process_blur_ps", blurViews, 1, nullptr, 0, blurTexture, blurView, true)));
}

// Bone indices and weights sit between the tangent and the texture coordinates, so the offsets are
// 0, 12, 24, 40, 56 and 72. The indices use an unsigned integer format and reach the shader
// unconverted.
const D3D11_INPUT_ELEMENT_DESC kSkinnedLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"NORMAL", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TANGENT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDINDICES", 0, DXGI_FORMAT_R32G32B32A32_UINT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"BLENDWEIGHT", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Offsets 0, 12 and 28, 36 bytes per vertex. There is no struct for it: the overlay test fills
// rows of nine floats.
const D3D11_INPUT_ELEMENT_DESC kOverlayLayout[] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"COLOR", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

// Mirrors kSkinnedLayout field by field. The bones are 32-bit integers, so they must not be
// written as floats.
struct SkinnedVertex {
  float position[3];
  float normal[3];
  float tangent[4];
  uint32_t bones[4];
  float weights[4];
  float uv[2];
};
static_assert(sizeof(SkinnedVertex) == 80, "skinned vertex format");

// The instanced and skinned variants of the G-buffer and shadow vertex shaders, the transparent
// pass and the overlay: instances pick their own slot, bones move vertices, and the overlay
// places pixel positions from the top left.
TEST_F(DeferredSceneTest, InstancedSkinnedTransparentAndOverlayStagesRun) {
  // Slot 1 moves the plane 5 closer; slot 0 stays. Bone 0 moves it 2 closer.
  std::vector<float> objects(16384, 0.0f);
  // Slots are 64 floats apart, so slot 1 has its world matrix at 64 and its normal matrix at 80.
  // If both instances read slot 0, the measured depth would be 10 instead of 5.
  const glm::mat4 closer = glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -5));
  PutMatrix(objects, 0, glm::mat4(1.0f));
  PutMatrix(objects, 16, glm::mat4(1.0f));
  PutMatrix(objects, 64, closer);
  PutMatrix(objects, 80, glm::transpose(glm::inverse(closer)));
  Ref<ID3D11Buffer> slots, bones;
  Buffer(D3D11_BIND_CONSTANT_BUFFER, objects.data(), 65536, slots);
  std::vector<float> boneMatrices(4096, 0.0f);
  PutMatrix(boneMatrices, 0, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, -2)));
  // The vertices name bone 1 with a weight of 0. Moving it by 50 makes a shader that ignores the
  // weights miss the expected depth of 8 by far.
  PutMatrix(boneMatrices, 16, glm::translate(glm::mat4(1.0f), glm::vec3(0, 0, 50)));  // weight 0
  Buffer(D3D11_BIND_CONSTANT_BUFFER, boneMatrices.data(), 16384, bones);
  SkinnedVertex skinned[4];
  // The corner order is that of Quad, so the plane's index buffer can be used again for the
  // skinned vertices.
  const float corners[4][2] = {{-20, 20}, {20, 20}, {20, -20}, {-20, -20}};
  for (int i = 0; i < 4; ++i)
    skinned[i] = {{corners[i][0], corners[i][1], 10}, {0, 0, -1}, {1, 0, 0, 1}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0}};
  Ref<ID3D11Buffer> skinnedVb;
  Buffer(D3D11_BIND_VERTEX_BUFFER, skinned, sizeof skinned, skinnedVb);

  // Depth of each variant: the G-buffer's linear depth, and the shadow shaders' depth buffer.
  struct Variant {
    const char* geometry;
    const char* shadow;
    bool skinnedFormat;
    // 0 selects a plain DrawIndexed. With 2 instances, the planes at z = 10 and z = 5 overlap and
    // the depth test keeps the nearer one.
    UINT instances;
    // View depth at the centre: 10 - 5 for the second instance's slot, 10 - 2 for bone 0.
    float expectedZ;
  } variants[] = {
      {"deferred_geometry_instanced_vs", "shadow_instanced_vs", false, 2, 5.0f},
      {"deferred_geometry_skinned_vs", "shadow_skinned_vs", true, 0, 8.0f},
  };
  const glm::mat4 projection = glm::perspectiveLH_ZO(glm::radians(90.0f), 1.0f, kZNear, kZFar);
  std::vector<float> shadowSlot(64, 0.0f);
  // The shadow shaders get an identity view and the camera's own projection, so the depth they
  // must write can be worked out as for the camera.
  PutMatrix(shadowSlot, 0, glm::mat4(1.0f));
  PutMatrix(shadowSlot, 16, projection);
  PutMatrix(shadowSlot, 32, projection);
  Ref<ID3D11Buffer> shadowBuffer;
  Buffer(D3D11_BIND_CONSTANT_BUFFER, shadowSlot.data(), 256, shadowBuffer);
  for (const Variant& variant : variants) {
    SCOPED_TRACE(variant.geometry);
    const D3D11_INPUT_ELEMENT_DESC* layoutDesc = variant.skinnedFormat ? kSkinnedLayout : kMeshLayout;
    const UINT layoutCount = variant.skinnedFormat ? 6 : 4;
    const UINT stride = variant.skinnedFormat ? 80 : 48, offset = 0;
    ID3D11Buffer* vb = variant.skinnedFormat ? skinnedVb.Get() : planeVb_.Get();
    // Pass 0 draws the G-buffer with the geometry shader, pass 1 depth alone with the shadow
    // shader. Each has its own depth texture, so neither is judged by the other's depths.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<char> code;
      Ref<ID3D11VertexShader> vs;
      VertexShader(pass == 0 ? variant.geometry : variant.shadow, vs, code);
      Ref<ID3D11InputLayout> layout;
      ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(layoutDesc, layoutCount, code.data(), code.size(), layout.Out())));
      D3D11_TEXTURE2D_DESC depthDesc = {kSize, kSize, 1, 1, DXGI_FORMAT_R24G8_TYPELESS, {1, 0}, D3D11_USAGE_DEFAULT,
                                        D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, 0, 0};
      Ref<ID3D11Texture2D> depth;
      ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&depthDesc, nullptr, depth.Out())));
      D3D11_DEPTH_STENCIL_VIEW_DESC dsvDesc = {};
      dsvDesc.Format = DXGI_FORMAT_D24_UNORM_S8_UINT;
      dsvDesc.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
      Ref<ID3D11DepthStencilView> dsv;
      ASSERT_TRUE(SUCCEEDED(device_->CreateDepthStencilView(depth.Get(), &dsvDesc, dsv.Out())));
      context_->ClearDepthStencilView(dsv.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
      const float clear[4] = {0, 0, 0, 1};
      // Removes the picture from SetUp and from the variant before; otherwise a draw that produced
      // nothing would leave old values to be read.
      for (int i = 0; i < 4; ++i) context_->ClearRenderTargetView(rtvs_[i].Get(), clear);
      const D3D11_VIEWPORT viewport = {0, 0, kSize, kSize, 0, 1};
      context_->RSSetViewports(1, &viewport);
      ID3D11RenderTargetView* gbuffer[4] = {rtvs_[0].Get(), rtvs_[1].Get(), rtvs_[2].Get(), rtvs_[3].Get()};
      context_->OMSetRenderTargets(pass == 0 ? 4 : 0, pass == 0 ? gbuffer : nullptr, dsv.Get());
      context_->OMSetDepthStencilState(depthOnState_.Get(), 0);
      context_->OMSetBlendState(nullptr, nullptr, 0xffffffff);
      context_->RSSetState(backState_.Get());
      context_->IASetInputLayout(layout.Get());
      context_->VSSetShader(vs.Get(), nullptr, 0);
      context_->PSSetShader(pass == 0 ? geometryPs_.Get() : nullptr, nullptr, 0);
      // Slot 1 is what the passes differ in: frame constants for the G-buffer, light matrices for
      // the shadow. The bones stay in slot 2 for the variant without skinning too.
      ID3D11Buffer* vsBuffers[3] = {slots.Get(), pass == 0 ? frameBuffer_.Get() : shadowBuffer.Get(), bones.Get()};
      context_->VSSetConstantBuffers(0, 3, vsBuffers);
      ID3D11Buffer* psBuffers[1] = {materialBuffer_.Get()};
      context_->PSSetConstantBuffers(0, 1, psBuffers);
      context_->PSSetShaderResources(0, 5, materialTextures_);
      ID3D11SamplerState* samplers[1] = {sampler_.Get()};
      context_->PSSetSamplers(0, 1, samplers);
      context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
      context_->IASetIndexBuffer(planeIb_.Get(), DXGI_FORMAT_R16_UINT, 0);
      if (variant.instances) context_->DrawIndexedInstanced(6, variant.instances, 0, 0, 0);
      else context_->DrawIndexed(6, 0, 0);
      // The depth texture leaves the output side here, before the shadow branch samples it.
      context_->OMSetRenderTargets(0, nullptr, nullptr);
      const size_t centre = size_t{kSize / 2} * kSize + kSize / 2;
      if (pass == 0) {
        const std::vector<float> normal = ReadBack(targets_[1].Get());
        EXPECT_NEAR(normal[centre * 4 + 2], -1.0f, 1e-4f);
        // Linear depth divided by the far distance: 0.05 for the instanced variant and 0.08 for
        // the skinned one.
        EXPECT_NEAR(normal[centre * 4 + 3], variant.expectedZ / kZFar, 1e-5f);
      } else {
        // Read back through a depth view, as the spot light reads the shadow map.
        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc = {};
        // The texture is typeless, so the view has to name how its bits are read: 24 bits of
        // depth, with the stencil byte left out.
        viewDesc.Format = DXGI_FORMAT_R24_UNORM_X8_TYPELESS;
        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        viewDesc.Texture2D.MipLevels = 1;
        Ref<ID3D11ShaderResourceView> depthView;
        ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(depth.Get(), &viewDesc, depthView.Out())));
        ID3D11ShaderResourceView* views[1] = {depthView.Get()};
        Ref<ID3D11Texture2D> copy;
        Ref<ID3D11ShaderResourceView> copyView;
        const std::vector<float> stored = FullScreen("test-shaders\\depth_to_colour_ps", views, 1, nullptr, 0, copy, copyView);
        // Depth after the perspective division, not linear: about 0.981 for z = 5 and 0.988 for z
        // = 8.
        const glm::vec4 clip = projection * glm::vec4(0, 0, variant.expectedZ, 1);
        EXPECT_NEAR(stored[centre * 4], clip.z / clip.w, 1e-5f);
      }
    }
  }

  // Transparent pass: a half-transparent sRGB orange over black.
  {
    Ref<ID3D11Texture2D> texture;
    Ref<ID3D11ShaderResourceView> view;
    ID3D11ShaderResourceView* albedo[1] = {Texel(1.0f, 0.5f, 0.0f, 0.5f, texture, view)};
    Ref<ID3D11PixelShader> ps;
    PixelShader("deferred_transparent_ps", ps);
    D3D11_BLEND_DESC blend = {};
    // Ordinary transparency: the source counts by its alpha and the target by the rest. Alpha
    // itself is replaced.
    blend.RenderTarget[0] = {TRUE, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                             D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 15};
    Ref<ID3D11BlendState> blendState;
    ASSERT_TRUE(SUCCEEDED(device_->CreateBlendState(&blend, blendState.Out())));
    const float clear[4] = {0, 0, 0, 1};
    context_->ClearRenderTargetView(rtvs_[4].Get(), clear);
    context_->ClearDepthStencilView(dsv_.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    ID3D11RenderTargetView* target[1] = {rtvs_[4].Get()};
    // Viewport, culling, sampler and the disabled depth test are not set in this block; they are
    // those the last FullScreen call left behind.
    context_->OMSetRenderTargets(1, target, dsv_.Get());
    context_->OMSetBlendState(blendState.Get(), nullptr, 0xffffffff);
    context_->IASetInputLayout(geometryLayout_.Get());
    context_->VSSetShader(geometryVs_.Get(), nullptr, 0);
    context_->PSSetShader(ps.Get(), nullptr, 0);
    ID3D11Buffer* vsBuffers[2] = {objectBuffer_.Get(), frameBuffer_.Get()};
    context_->VSSetConstantBuffers(0, 2, vsBuffers);
    context_->PSSetShaderResources(0, 1, albedo);
    const UINT stride = 48, offset = 0;
    ID3D11Buffer* vbs[1] = {planeVb_.Get()};
    context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context_->IASetIndexBuffer(planeIb_.Get(), DXGI_FORMAT_R16_UINT, 0);
    context_->DrawIndexed(6, 0, 0);
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    const std::vector<float> result = ReadBack(targets_[4].Get());
    const size_t centre = (size_t{kSize / 2} * kSize + kSize / 2) * 4;
    EXPECT_NEAR(result[centre + 0], 0.5f, 1e-4f);
    // The texel's 0.5 is an sRGB value, about 0.214 in linear light, and half of that, 0.107,
    // remains after blending over black. Red is 1 in both scales and gives 0.5.
    EXPECT_NEAR(result[centre + 1], 0.5f * std::pow((0.5f + 0.055f) / 1.055f, 2.4f), 1e-3f);
    EXPECT_NEAR(result[centre + 2], 0.0f, 1e-4f);
  }

  // Overlay and text: a quad from pixel (8, 8) to (24, 24) through a white texel and through a
  // full atlas.
  const char* pairs[2][2] = {{"overlay_vs", "overlay_ps"}, {"font_vs", "font_ps"}};
  for (int k = 0; k < 2; ++k) {
    SCOPED_TRACE(pairs[k][0]);
    // Red for the overlay pair and green for the text pair, so a picture left over from the first
    // round cannot pass in the second.
    const float r = k == 0 ? 1.0f : 0.0f, g = k == 0 ? 0.0f : 1.0f;
    // Two triangles without an index buffer. A row has a position in pixels, a colour and a
    // texture coordinate, nine floats in the order of kOverlayLayout.
    const float overlay[6][9] = {{8, 8, 0, r, g, 0, 1, 0, 0},   {24, 8, 0, r, g, 0, 1, 1, 0},
                                 {24, 24, 0, r, g, 0, 1, 1, 1}, {8, 8, 0, r, g, 0, 1, 0, 0},
                                 {24, 24, 0, r, g, 0, 1, 1, 1}, {8, 24, 0, r, g, 0, 1, 0, 1}};
    Ref<ID3D11Buffer> vb;
    Buffer(D3D11_BIND_VERTEX_BUFFER, overlay, sizeof overlay, vb);
    std::vector<char> code;
    Ref<ID3D11VertexShader> vs;
    Ref<ID3D11PixelShader> ps;
    VertexShader(pairs[k][0], vs, code);
    PixelShader(pairs[k][1], ps);
    Ref<ID3D11InputLayout> layout;
    ASSERT_TRUE(SUCCEEDED(device_->CreateInputLayout(kOverlayLayout, 3, code.data(), code.size(), layout.Out())));
    // With culling off, the result does not depend on the winding, which flips when y counts
    // downwards.
    D3D11_RASTERIZER_DESC raster = {D3D11_FILL_SOLID, D3D11_CULL_NONE, FALSE, 0, 0, 0, TRUE, FALSE, FALSE, FALSE};
    Ref<ID3D11RasterizerState> rasterState;
    ASSERT_TRUE(SUCCEEDED(device_->CreateRasterizerState(&raster, rasterState.Out())));
    Ref<ID3D11Texture2D> atlas;
    Ref<ID3D11ShaderResourceView> atlasView;
    // 255 in an 8-bit normalised format reads as 1, full coverage, so the text colour must arrive
    // undimmed.
    const uint8_t coverage = 255;
    D3D11_TEXTURE2D_DESC atlasDesc = {1, 1, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                                      D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3D11_SUBRESOURCE_DATA init = {&coverage, 1, 0};
    ASSERT_TRUE(SUCCEEDED(device_->CreateTexture2D(&atlasDesc, &init, atlas.Out())));
    ASSERT_TRUE(SUCCEEDED(device_->CreateShaderResourceView(atlas.Get(), nullptr, atlasView.Out())));
    const float clear[4] = {0, 0, 0, 1};
    context_->ClearRenderTargetView(rtvs_[4].Get(), clear);
    const D3D11_VIEWPORT viewport = {0, 0, kSize, kSize, 0, 1};
    context_->RSSetViewports(1, &viewport);
    ID3D11RenderTargetView* target[1] = {rtvs_[4].Get()};
    context_->OMSetRenderTargets(1, target, nullptr);
    context_->OMSetDepthStencilState(depthOffState_.Get(), 0);
    context_->OMSetBlendState(nullptr, nullptr, 0xffffffff);
    context_->RSSetState(rasterState.Get());
    context_->IASetInputLayout(layout.Get());
    context_->VSSetShader(vs.Get(), nullptr, 0);
    context_->PSSetShader(ps.Get(), nullptr, 0);
    ID3D11Buffer* vsBuffers[1] = {frameBuffer_.Get()};
    context_->VSSetConstantBuffers(0, 1, vsBuffers);
    Ref<ID3D11Texture2D> white;
    Ref<ID3D11ShaderResourceView> whiteView;
    // Texel runs just in the first round. The two references it fills are declared outside the
    // call, so the view stays alive through the draw.
    ID3D11ShaderResourceView* views[1] = {k == 0 ? Texel(1, 1, 1, 1, white, whiteView) : atlasView.Get()};
    context_->PSSetShaderResources(0, 1, views);
    ID3D11SamplerState* samplers[1] = {clampSampler_.Get()};
    context_->PSSetSamplers(0, 1, samplers);
    // Nine floats of 4 bytes.
    const UINT stride = 36, offset = 0;
    ID3D11Buffer* vbs[1] = {vb.Get()};
    context_->IASetVertexBuffers(0, 1, vbs, &stride, &offset);
    context_->Draw(6, 0);
    context_->OMSetRenderTargets(0, nullptr, nullptr);
    const std::vector<float> result = ReadBack(targets_[4].Get());
    auto at = [&](UINT x, UINT y, int c) { return result[(size_t{y} * kSize + x) * 4 + c]; };
    // Pixel (16, 16) is in the middle of the quad. Had y been counted from the bottom, the quad
    // would cover rows 40 to 56 and this pixel would be black.
    EXPECT_NEAR(at(16, 16, 0), r, 1e-4f);
    EXPECT_NEAR(at(16, 16, 1), g, 1e-4f);
    EXPECT_NEAR(at(16, 16, 3), 1.0f, 1e-4f);
    // Red and green are summed so that one check serves both rounds. Column 4 lies 4 pixels before
    // the quad's left edge at 8, and row 28 in the next check lies past its lower edge at 24.
    EXPECT_EQ(at(4, 16, 0) + at(4, 16, 1), 0.0f);   // left of the quad
    EXPECT_EQ(at(16, 28, 0) + at(16, 28, 1), 0.0f);  // below it
  }
}

}  // namespace
