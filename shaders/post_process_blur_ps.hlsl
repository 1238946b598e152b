// 5 x 5 Gaussian blur of t0, added onto the target by its pipeline state.
#include "Common.hlsli"
#include "FullScreen.hlsli"

Texture2D<float4> source : register(t0);

float4 main(FullScreenOut i) : SV_Target {
  uint width, height;
  source.GetDimensions(width, height);
  int2 limit = int2(width, height) - 1;
  int2 centre = int2(i.position.xy);
  const float weights[5] = {1.0, 4.0, 6.0, 4.0, 1.0};
  float3 sum = float3(0.0, 0.0, 0.0);
  [unroll] for (int y = -2; y <= 2; ++y) {
    [unroll] for (int x = -2; x <= 2; ++x) {
      int2 texel = clamp(centre + int2(x, y), int2(0, 0), limit);
      sum += source.Load(int3(texel, 0)).rgb * weights[x + 2] * weights[y + 2];
    }
  }
  return float4(sum / 256.0, 1.0);
}
