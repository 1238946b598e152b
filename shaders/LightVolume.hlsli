// Shared by the point and spot light pixel shaders: G-buffer reads and surface set-up. Several
// volumes share one stencil mask, so each light must give exactly 0 outside its own volume.
#define FRAME_REGISTER b1
#include "Common.hlsli"
#include "Brdf.hlsli"
#include "Lights.hlsli"

cbuffer LightVolumes : register(b0) { float4x4 lightVolumes[1024]; };

Texture2D<float4> gbufferAlbedo : register(t0);
Texture2D<float4> gbufferNormal : register(t1);
Texture2D<float4> gbufferMaterial : register(t2);

struct LightVolumeOut {
  float4 position : SV_Position;
  nointerpolation uint light : LIGHT_INDEX;
};

bool LoadSurface(float4 pixel, out Surface s) {
  int3 texel = int3(pixel.xy, 0);
  float4 rt0 = gbufferAlbedo.Load(texel);
  float4 rt1 = gbufferNormal.Load(texel);
  float4 rt2 = gbufferMaterial.Load(texel);
  float3 position = ReconstructPosition(pixel.xy / frameScreenSize.xy, rt1.w);
  return DecodeSurface(rt0, rt1, rt2, position, s);
}
