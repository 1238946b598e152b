// Physically based shading shared by the light passes: GGX distribution, Smith-Schlick geometry,
// Schlick Fresnel, Lambert diffuse. A light's colour x intensity is the light falling on a
// surface facing it, so a white diffuse surface facing a light of intensity 1 reflects its
// colour (the 1/pi of the diffuse and specular lobes is folded into the light units).
#ifndef ORVO_BRDF_HLSLI
#define ORVO_BRDF_HLSLI

struct Surface {
  float3 albedo;
  float occlusion;
  float3 normal;  // world space, unit length
  float metallic;
  float roughness;
  float3 position;
  float3 specularColor;  // F0
  float3 diffuseColor;
};

// G-buffer layout: RT0 albedo x tint, occlusion; RT1 world normal, linear depth / zFar;
// RT2 metallic, gloss; RT3 emission. Background texels have a zero normal.
bool DecodeSurface(float4 rt0, float4 rt1, float4 rt2, float3 position, out Surface s) {
  s.albedo = rt0.rgb;
  s.occlusion = rt0.a;
  float len = length(rt1.xyz);
  s.normal = len > 0.5 ? rt1.xyz / len : float3(0.0, 1.0, 0.0);
  s.metallic = saturate(rt2.r);
  s.roughness = clamp(1.0 - rt2.g, 0.04, 1.0);
  s.position = position;
  s.specularColor = lerp(float3(0.04, 0.04, 0.04), s.albedo, s.metallic);
  s.diffuseColor = s.albedo * (1.0 - s.metallic);
  return len > 0.5;
}

float3 FresnelSchlick(float3 f0, float cosine) {
  return f0 + (1.0 - f0) * pow(1.0 - saturate(cosine), 5.0);
}

// Light arriving along l (unit, towards the light) with the given radiance, seen along v.
float3 ShadeLight(Surface s, float3 l, float3 v, float3 radiance) {
  float nDotL = dot(s.normal, l);
  if (nDotL <= 0.0) return float3(0.0, 0.0, 0.0);
  float3 h = normalize(l + v);
  float nDotV = max(dot(s.normal, v), 1e-4);
  float nDotH = saturate(dot(s.normal, h));
  float vDotH = saturate(dot(v, h));
  float a = s.roughness * s.roughness;
  float a2 = a * a;
  float d = nDotH * nDotH * (a2 - 1.0) + 1.0;
  float distribution = a2 / (d * d);  // GGX without its 1/pi
  float k = (s.roughness + 1.0) * (s.roughness + 1.0) / 8.0;
  float visibility = 1.0 / ((nDotV * (1.0 - k) + k) * (nDotL * (1.0 - k) + k) * 4.0);
  float3 fresnel = FresnelSchlick(s.specularColor, vDotH);
  float3 specular = distribution * visibility * fresnel;
  float3 diffuse = (1.0 - fresnel) * s.diffuseColor;
  return (diffuse + specular) * radiance * nDotL;
}

// Falls smoothly to exactly 0 at the range and stays 0 beyond it.
float RangeAttenuation(float distance, float range) {
  float x = saturate(1.0 - (distance * distance) / max(range * range, 1e-8));
  return x * x;
}

// 1 well inside the cone, smoothly down to exactly 0 at its edge and 0 outside.
float ConeAttenuation(float cosAngle, float cosHalfAngle) {
  float inner = cosHalfAngle + max((1.0 - cosHalfAngle) * 0.25, 1e-4);
  float t = saturate((cosAngle - cosHalfAngle) / (inner - cosHalfAngle));
  return t * t * (3.0 - 2.0 * t);
}

#endif
