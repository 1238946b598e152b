// Applies the scattered fog volume t2 (in-scattered light, transmittance) to the lit scene t0
// at the depth held in t1.a; fog block at b0, frame at b1, volume sampler s0.
#define FRAME_REGISTER b1
#define FOG_REGISTER b0
#include "Common.hlsli"
#include "Fog.hlsli"
#include "FullScreen.hlsli"

Texture2D<float4> scene : register(t0);
Texture2D<float4> gbufferNormal : register(t1);
Texture3D<float4> fogVolume : register(t2);
SamplerState volumeSampler : register(s0);

float4 main(FullScreenOut i) : SV_Target {
  int3 texel = int3(i.position.xy, 0);
  float3 color = scene.Load(texel).rgb;
  float viewDepth = gbufferNormal.Load(texel).w * frameCamera.w;
  // Slice k holds the fog up to its far side: shift by half a slice.
  float w = FogSliceCoordinate(viewDepth) - 0.5 / kFogVolumeSize.z;
  float4 fog = fogVolume.SampleLevel(volumeSampler, float3(i.position.xy / frameScreenSize.xy, w), 0.0);
  return float4(color * fog.a + fog.rgb, 1.0);
}
