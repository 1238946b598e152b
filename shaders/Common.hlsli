// Shared by every shader: vertex formats, the frame block, per-object slots and colour space.
// Matrices arrive transposed (first row first), so with the default column-major packing
// mul(v, M) applies M to the row vector v.
#ifndef ORVO_COMMON_HLSLI
#define ORVO_COMMON_HLSLI

static const float kPi = 3.14159265;

// kVertexFormatMesh: 48 bytes.
struct MeshVertex {
  float3 position : POSITION;
  float3 normal : NORMAL;
  float4 tangent : TANGENT;
  float2 uv : TEXCOORD;
};

// kVertexFormatSkinned: 80 bytes.
struct SkinnedVertex {
  float3 position : POSITION;
  float3 normal : NORMAL;
  float4 tangent : TANGENT;
  uint4 boneIndices : BLENDINDICES;
  float4 boneWeights : BLENDWEIGHT;
  float2 uv : TEXCOORD;
};

// kVertexFormatOverlay: 36 bytes.
struct OverlayVertex {
  float3 position : POSITION;
  float4 color : COLOR;
  float2 uv : TEXCOORD;
};

// The frame block (512 bytes, 368 written). Its register differs by pass: define
// FRAME_REGISTER before including this file to get it.
#ifdef FRAME_REGISTER
cbuffer FrameConstants : register(FRAME_REGISTER) {
  float4x4 frameView;
  float4x4 frameProjection;
  float4x4 frameInverseView;
  float4x4 frameInverseProjection;
  float4 frameCameraPosition;  // xyz, 1
  float4 frameScreenSize;      // width, height, 0, 0
  float4 frameFarRayTopLeft;   // camera to far-plane corner, world space
  float4 frameFarRayTopRight;
  float4 frameFarRayBottomLeft;
  float4 frameFarRayBottomRight;
  float4 frameCamera;          // fov (degrees), aspect, zNear, zFar
};

// Camera-to-far-plane vector through a screen point (uv (0, 0) top left).
float3 FarRay(float2 uv) {
  float3 top = lerp(frameFarRayTopLeft.xyz, frameFarRayTopRight.xyz, uv.x);
  float3 bottom = lerp(frameFarRayBottomLeft.xyz, frameFarRayBottomRight.xyz, uv.x);
  return lerp(top, bottom, uv.y);
}

// The same ray scaled to advance one unit of view depth per unit of length along the camera's
// forward axis (the third row of the inverse view), so a uniformly scaled camera, whose rays are
// scaled with it, still rebuilds the right points.
float3 ViewRay(float2 uv) {
  float3 ray = FarRay(uv);
  return ray / max(dot(ray, frameInverseView[2].xyz), 1e-6);
}

// World position of a G-buffer texel: its depth is linear view depth / zFar.
float3 ReconstructPosition(float2 uv, float depth01) {
  return frameCameraPosition.xyz + ViewRay(uv) * (depth01 * frameCamera.w);
}
#endif

// Per-object slots (256 bytes each) at b0: the world matrix and the normal matrix.
struct ObjectSlot {
  float4x4 world;
  float4x4 normalMatrix;  // inverse-transpose of world
  float4x4 unused0;
  float4x4 unused1;
};

// Colour space: colour textures (albedo, emission, sky box) hold sRGB-encoded values in UNORM
// formats and are linearised here; lighting runs in linear light; tone mapping encodes the
// result for the UNORM back buffer.
float3 SrgbToLinear(float3 c) {
  c = saturate(c);
  return (c <= 0.04045) ? c / 12.92 : pow((c + 0.055) / 1.055, 2.4);
}

float3 LinearToSrgb(float3 c) {
  c = saturate(c);
  return (c <= 0.0031308) ? c * 12.92 : 1.055 * pow(c, 1.0 / 2.4) - 0.055;
}

float Luminance(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }

#endif
