// Point lights: volumes at b0, frame at b1, light entries at b2, G-buffer t0-t2.
#define POINT_LIGHTS_REGISTER b2
#include "LightVolume.hlsli"

float4 main(LightVolumeOut i) : SV_Target {
  Surface s;
  if (!LoadSurface(i.position, s) || i.light >= kMaxPointLights) return float4(0.0, 0.0, 0.0, 1.0);
  PointLight light = pointLights[i.light];
  float3 toLight = LightPosition(lightVolumes[i.light]) - s.position;
  float distance = length(toLight);
  float attenuation = RangeAttenuation(distance, light.range);
  if (attenuation <= 0.0 || distance <= 1e-5) return float4(0.0, 0.0, 0.0, 1.0);
  float3 l = toLight / distance;
  float3 v = normalize(frameCameraPosition.xyz - s.position);
  float3 radiance = light.color.rgb * light.intensity * attenuation;
  return float4(ShadeLight(s, l, v, radiance), 1.0);
}
