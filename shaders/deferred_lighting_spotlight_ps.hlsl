// Spot lights: volumes at b0, frame at b1, light entries at b2, shadow slots at b3, G-buffer
// t0-t2, shadow-map array t3 with the plain shadow sampler s1. There is no comparison sampler
// and the rasterizer adds no depth bias, so depths are compared here, in linear light-view
// depth, with a normal offset and a bias of about a shadow-map texel.
#define SPOT_LIGHTS_REGISTER b2
#include "LightVolume.hlsli"

cbuffer ShadowSlots : register(b3) { ShadowSlot shadowSlots[8]; };

Texture2DArray<float> shadowMap : register(t3);
SamplerState shadowSampler : register(s1);

static const float kShadowMapSize = 1024.0;

// Light-view depth of a stored depth-buffer value, from the slot's projection.
float4 LinearDepth(float4 stored, float4x4 projection) {
  // Depth = A + B / z: A and B are the third row of the projection, stored transposed.
  return projection[3][2] / (stored - projection[2][2]);
}

float ShadowFactor(Surface s, int slot, float nDotL) {
  ShadowSlot shadow = shadowSlots[slot];
  // Texel footprint in world units at the receiver's depth, for the offsets.
  float4 clip = mul(float4(s.position, 1.0), shadow.viewProjection);
  if (clip.w <= 0.0) return 1.0;
  float texelWorld = 2.0 * clip.w / (shadow.projection[1][1] * kShadowMapSize);
  float3 offsetPosition = s.position + s.normal * texelWorld * 1.5;
  clip = mul(float4(offsetPosition, 1.0), shadow.viewProjection);
  float2 uv = clip.xy / clip.w * float2(0.5, -0.5) + 0.5;
  if (any(uv < 0.0) || any(uv > 1.0)) return 1.0;
  float receiver = clip.w - texelWorld * (1.0 + 2.0 * (1.0 - nDotL));

  // Bilinear percentage-closer filter over 2 x 2 gathers (a 3 x 3 texel footprint).
  float2 texelPosition = uv * kShadowMapSize - 0.5;
  float2 base = floor(texelPosition);
  float2 f = texelPosition - base;
  float lit = 0.0;
  [unroll] for (int y = -1; y <= 1; y += 2) {
    [unroll] for (int x = -1; x <= 1; x += 2) {
      float2 corner = (base + 1.0 + float2(x, y) * 0.5) / kShadowMapSize;
      float4 depths = LinearDepth(shadowMap.Gather(shadowSampler, float3(corner, slot)), shadow.projection);
      float4 passed = depths >= receiver ? 1.0 : 0.0;  // x (0,1) y (1,1) z (1,0) w (0,0)
      lit += lerp(lerp(passed.w, passed.z, f.x), lerp(passed.x, passed.y, f.x), f.y);
    }
  }
  return lit * 0.25;
}

float4 main(LightVolumeOut i) : SV_Target {
  Surface s;
  if (!LoadSurface(i.position, s) || i.light >= kMaxSpotLights) return float4(0.0, 0.0, 0.0, 1.0);
  SpotLight light = spotLights[i.light];
  float3 toLight = LightPosition(lightVolumes[i.light]) - s.position;
  float distance = length(toLight);
  float3 axis = light.direction.xyz;
  if (distance <= 1e-5 || dot(axis, axis) <= 1e-12) return float4(0.0, 0.0, 0.0, 1.0);
  float3 l = toLight / distance;
  float attenuation = RangeAttenuation(distance, light.range) *
                      ConeAttenuation(dot(-l, normalize(axis)), light.cosHalfAngle);
  if (attenuation <= 0.0) return float4(0.0, 0.0, 0.0, 1.0);
  float nDotL = dot(s.normal, l);
  if (light.shadowSlot >= 0 && light.shadowSlot < kMaxShadowSlots && nDotL > 0.0)
    attenuation *= ShadowFactor(s, light.shadowSlot, nDotL);
  float3 v = normalize(frameCameraPosition.xyz - s.position);
  float3 radiance = light.color.rgb * light.intensity * attenuation;
  return float4(ShadeLight(s, l, v, radiance), 1.0);
}
