// Transparent pass into the lighting target: the albedo texture at t0 with s0, blended by its
// alpha. No material block is bound in this pass, so neither tint nor texture scale apply.
#include "Common.hlsli"

Texture2D albedoMap : register(t0);
SamplerState materialSampler : register(s0);

struct GeometryOut {
  float4 position : SV_Position;
  float3 normal : NORMAL;
  float4 tangent : TANGENT;
  float2 uv : TEXCOORD0;
  float depth : TEXCOORD1;
};

float4 main(GeometryOut i) : SV_Target {
  float4 albedo = albedoMap.Sample(materialSampler, i.uv);
  return float4(SrgbToLinear(albedo.rgb), albedo.a);
}
