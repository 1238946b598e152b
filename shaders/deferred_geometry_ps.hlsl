// G-buffer pass: material at b0, textures t0-t4 in material slot order, s0.
#include "Common.hlsli"

cbuffer MaterialParams : register(b0) {
  float4 materialTint;
  float4 materialEmission;
  float4 materialScaleOffset;  // scale x, y, offset x, y
};

Texture2D albedoMap : register(t0);
Texture2D normalMap : register(t1);         // tangent space, +Y along increasing v
Texture2D metallicGlossMap : register(t2);  // r metallic, a gloss
Texture2D occlusionMap : register(t3);      // r
Texture2D emissionMap : register(t4);
SamplerState materialSampler : register(s0);

#include "GeometryOut.hlsli"

struct GBuffer {
  float4 albedo : SV_Target0;    // albedo x tint, occlusion
  float4 normal : SV_Target1;    // world normal, linear depth / zFar
  float4 material : SV_Target2;  // metallic, gloss
  float4 emission : SV_Target3;
};

GBuffer main(GeometryOut i) {
  float2 uv = i.uv * materialScaleOffset.xy + materialScaleOffset.zw;
  float4 albedo = albedoMap.Sample(materialSampler, uv);
  float3 tangentNormal = normalMap.Sample(materialSampler, uv).xyz * 2.0 - 1.0;
  float4 metallicGloss = metallicGlossMap.Sample(materialSampler, uv);
  float occlusion = occlusionMap.Sample(materialSampler, uv).r;
  float3 emission = emissionMap.Sample(materialSampler, uv).rgb;

  float3 n = i.normal;
  n = dot(n, n) > 1e-12 ? normalize(n) : float3(0.0, 1.0, 0.0);
  float3 t = i.tangent.xyz - n * dot(n, i.tangent.xyz);
  if (dot(t, t) > 1e-12) {
    t = normalize(t);
    float3 b = cross(n, t) * (i.tangent.w < 0.0 ? -1.0 : 1.0);
    float3 mapped = tangentNormal.x * t + tangentNormal.y * b + tangentNormal.z * n;
    if (dot(mapped, mapped) > 1e-12) n = normalize(mapped);
  }

  GBuffer o;
  o.albedo = float4(SrgbToLinear(albedo.rgb) * materialTint.rgb, occlusion);
  o.normal = float4(n, i.depth);
  o.material = float4(metallicGloss.r, metallicGloss.a, 0.0, 1.0);
  o.emission = float4(materialEmission.rgb + SrgbToLinear(emission), 1.0);
  return o;
}
