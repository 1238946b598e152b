// Fog light injection: for every froxel, the fog's density and the point and spot light it
// scatters towards the camera. Stores (in-scattered light x thickness, optical thickness), so
// the later passes need no depth information. Bindings: fog block b0, frame b1, spot volumes
// b2, point volumes b3, spot lights b4, point lights b5; volume 0 as u0.
#define FRAME_REGISTER b1
#define FOG_REGISTER b0
#define SPOT_LIGHTS_REGISTER b4
#define POINT_LIGHTS_REGISTER b5
#include "Common.hlsli"
#include "Brdf.hlsli"
#include "Lights.hlsli"
#include "Fog.hlsli"

cbuffer SpotVolumes : register(b2) { float4x4 spotVolumes[1024]; };
cbuffer PointVolumes : register(b3) { float4x4 pointVolumes[1024]; };

RWTexture3D<float4> injected : register(u0);

static const float kBaseDensity = 0.04;     // extinction per unit at full density
static const float kNoiseFrequency = 0.35;  // per world unit

float Hash(float3 p) {
  p = frac(p * 0.3183099 + 0.1);
  p *= 17.0;
  return frac(p.x * p.y * p.z * (p.x + p.y + p.z));
}

float ValueNoise(float3 x) {
  float3 i = floor(x);
  float3 f = frac(x);
  f = f * f * (3.0 - 2.0 * f);
  return lerp(lerp(lerp(Hash(i), Hash(i + float3(1, 0, 0)), f.x),
                   lerp(Hash(i + float3(0, 1, 0)), Hash(i + float3(1, 1, 0)), f.x), f.y),
              lerp(lerp(Hash(i + float3(0, 0, 1)), Hash(i + float3(1, 0, 1)), f.x),
                   lerp(Hash(i + float3(0, 1, 1)), Hash(i + float3(1, 1, 1)), f.x), f.y),
              f.z);
}

float Phase(float cosTheta) {
  float g = clamp(fogAnisotropy, -0.95, 0.95);
  float d = 1.0 + g * g - 2.0 * g * cosTheta;
  return (1.0 - g * g) / (4.0 * kPi * d * sqrt(d));
}

[numthreads(16, 9, 4)]
void main(uint3 id : SV_DispatchThreadID) {
  if (any(id >= kFogVolumeSize)) return;
  float2 uv = (float2(id.xy) + 0.5) / float2(kFogVolumeSize.xy);
  float3 ray = ViewRay(uv);
  float rayScale = length(ray);  // distance per unit of view depth
  float nearDepth = FogSliceDepth(float(id.z) / kFogVolumeSize.z);
  float farDepth = FogSliceDepth(float(id.z + 1) / kFogVolumeSize.z);
  float depth = FogSliceDepth((float(id.z) + 0.5) / kFogVolumeSize.z);
  float thickness = (farDepth - nearDepth) * rayScale;
  float3 position = frameCameraPosition.xyz + ray * depth;
  float3 view = normalize(ray);

  float height = max(position.y - fogBaseHeight, 0.0);
  float noise = ValueNoise((position - fogWind * fogTime) * kNoiseFrequency);
  float density = kBaseDensity * max(fogDensity.x, 0.0) * exp(-height / max(fogHeightFalloff, 1e-3)) *
                  (0.4 + 1.2 * noise);

  float3 light = float3(0.0, 0.0, 0.0);
  uint points = min(pointLightCount, kMaxPointLights);
  for (uint p = 0; p < points; ++p) {
    float3 toLight = LightPosition(pointVolumes[p]) - position;
    float distance = length(toLight);
    float attenuation = RangeAttenuation(distance, pointLights[p].range);
    if (attenuation <= 0.0 || distance <= 1e-5) continue;
    light += pointLights[p].color.rgb * pointLights[p].intensity * attenuation *
             Phase(dot(toLight / distance, view));
  }
  uint spots = min(spotLightCount, kMaxSpotLights);
  for (uint s = 0; s < spots; ++s) {
    float3 toLight = LightPosition(spotVolumes[s]) - position;
    float distance = length(toLight);
    float3 axis = spotLights[s].direction.xyz;
    if (distance <= 1e-5 || dot(axis, axis) <= 1e-12) continue;
    float3 l = toLight / distance;
    float attenuation = RangeAttenuation(distance, spotLights[s].range) *
                        ConeAttenuation(dot(-l, normalize(axis)), spotLights[s].cosHalfAngle);
    if (attenuation <= 0.0) continue;
    light += spotLights[s].color.rgb * spotLights[s].intensity * attenuation * Phase(dot(l, view));
  }
  // Scattering equals extinction (white fog).
  injected[id] = float4(light * fogLightScale * density * thickness, density * thickness);
}
