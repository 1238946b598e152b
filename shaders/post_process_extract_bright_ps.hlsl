// Bright parts of the linear image t0 (above a luminance of 1, with a soft knee), for a bloom.
#include "Common.hlsli"
#include "FullScreen.hlsli"

Texture2D<float4> scene : register(t0);

float4 main(FullScreenOut i) : SV_Target {
  float3 c = max(scene.Load(int3(i.position.xy, 0)).rgb, 0.0);
  float l = Luminance(c);
  float knee = 0.5;
  float soft = clamp(l - 1.0 + knee, 0.0, 2.0 * knee);
  soft = soft * soft / (4.0 * knee);
  float weight = max(soft, l - 1.0) / max(l, 1e-4);
  return float4(c * weight, 1.0);
}
