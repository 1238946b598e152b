// Ambient, directional and emitted light, once per pixel: light block at b0, frame at b1,
// G-buffer t0-t3; image lighting (when the camera has it) from an irradiance cube map t4, a
// pre-filtered radiance cube map t5 (mip levels by roughness) and the BRDF table t6 with the
// table sampler s1. Image-lighting cube maps are linear (floating-point) images. The flat ambient
// colour is shaded with an analytic fit of the same table.
#define FRAME_REGISTER b1
#define AMBIENT_LIGHTS_REGISTER b0
#include "Common.hlsli"
#include "Brdf.hlsli"
#include "Lights.hlsli"
#include "FullScreen.hlsli"

Texture2D<float4> gbufferAlbedo : register(t0);
Texture2D<float4> gbufferNormal : register(t1);
Texture2D<float4> gbufferMaterial : register(t2);
Texture2D<float4> gbufferEmission : register(t3);
TextureCube irradianceMap : register(t4);
TextureCube radianceMap : register(t5);
Texture2D<float2> brdfTable : register(t6);  // x N.V, y roughness: scale, bias
SamplerState linearSampler : register(s0);
SamplerState tableSampler : register(s1);

// Scale and bias of the split-sum table, fitted (for the flat ambient colour).
float2 ApproximateBrdfTable(float nDotV, float roughness) {
  const float4 c0 = float4(-1.0, -0.0275, -0.572, 0.022);
  const float4 c1 = float4(1.0, 0.0425, 1.04, -0.04);
  float4 r = roughness * c0 + c1;
  float a004 = min(r.x * r.x, exp2(-9.28 * nDotV)) * r.x + r.y;
  return float2(-1.04, 1.04) * a004 + r.zw;
}

float4 main(FullScreenOut i) : SV_Target {
  int3 texel = int3(i.position.xy, 0);
  float4 rt1 = gbufferNormal.Load(texel);
  float3 emission = gbufferEmission.Load(texel).rgb;
  Surface s;
  float3 position = ReconstructPosition(i.position.xy / frameScreenSize.xy, rt1.w);
  if (!DecodeSurface(gbufferAlbedo.Load(texel), rt1, gbufferMaterial.Load(texel), position, s))
    return float4(emission, 1.0);

  float3 v = normalize(frameCameraPosition.xyz - s.position);
  float3 color = float3(0.0, 0.0, 0.0);
  uint count = (uint)clamp(directionalCount, 0.0, (float)kMaxDirectionalLights);
  for (uint k = 0; k < count; ++k) {
    DirectionalLight light = directionalLights[k];
    float3 direction = light.direction.xyz;
    if (dot(direction, direction) <= 1e-12) continue;
    color += ShadeLight(s, -normalize(direction), v, light.color.rgb * light.intensity);
  }

  // The flat ambient colour always lights the surface; image lighting adds to it. An empty
  // slot samples 0 (cube maps read as 0 under Wine as well), so without the camera's two
  // textures the image term vanishes: no test of the binding is needed.
  float nDotV = max(dot(s.normal, v), 1e-4);
  float3 fresnel = FresnelSchlick(s.specularColor, nDotV);
  float3 diffuse = (1.0 - fresnel) * s.diffuseColor;
  float2 fit = ApproximateBrdfTable(nDotV, s.roughness);
  float3 ambient = ambientColor * (diffuse + s.specularColor * fit.x + fit.y);
  uint width, height, levels;
  radianceMap.GetDimensions(0, width, height, levels);
  float2 table = brdfTable.SampleLevel(tableSampler, float2(nDotV, s.roughness), 0.0);
  float3 r = reflect(-v, s.normal);
  float3 prefiltered = radianceMap.SampleLevel(linearSampler, r, s.roughness * (max(levels, 1u) - 1)).rgb;
  float3 irradiance = irradianceMap.SampleLevel(linearSampler, s.normal, 0.0).rgb;
  ambient += diffuse * irradiance + prefiltered * (s.specularColor * table.x + table.y);
  color += ambient * s.occlusion + emission;
  return float4(color, 1.0);
}
