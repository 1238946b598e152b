// Tone mapping: linear HDR t0 to display values (filmic curve, then the sRGB encoding of the
// back buffer). Alpha carries the luma FXAA works on.
#include "Common.hlsli"
#include "FullScreen.hlsli"

Texture2D<float4> scene : register(t0);

float3 Filmic(float3 x) {
  // A fit of the ACES reference rendering transform.
  return saturate((x * (2.51 * x + 0.03)) / (x * (2.43 * x + 0.59) + 0.14));
}

float4 main(FullScreenOut i) : SV_Target {
  float3 hdr = max(scene.Load(int3(i.position.xy, 0)).rgb, 0.0);
  float3 display = LinearToSrgb(Filmic(hdr));
  return float4(display, dot(display, float3(0.299, 0.587, 0.114)));
}
