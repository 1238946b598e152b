// Transparent pass into the lighting target: the albedo texture at t0 with s0, blended by its
// alpha. No material block is bound in this pass, so neither tint nor texture scale apply.
#include "Common.hlsli"

Texture2D albedoMap : register(t0);
SamplerState materialSampler : register(s0);

#include "GeometryOut.hlsli"

float4 main(GeometryOut i) : SV_Target {
  float4 albedo = albedoMap.Sample(materialSampler, i.uv);
  return float4(SrgbToLinear(albedo.rgb), albedo.a);
}
