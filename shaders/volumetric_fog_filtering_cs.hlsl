// Fog filtering: a 3 x 3 tent blur of each injected slice (volume 0, t0) into volume 1 (u0),
// which hides the froxel grid and the noise.
#include "Fog.hlsli"

Texture3D<float4> injected : register(t0);
RWTexture3D<float4> filtered : register(u0);

[numthreads(16, 9, 4)]
void main(uint3 id : SV_DispatchThreadID) {
  if (any(id >= kFogVolumeSize)) return;
  int3 limit = int3(kFogVolumeSize) - 1;
  float4 sum = float4(0.0, 0.0, 0.0, 0.0);
  [unroll] for (int y = -1; y <= 1; ++y) {
    [unroll] for (int x = -1; x <= 1; ++x) {
      int3 texel = clamp(int3(id) + int3(x, y, 0), int3(0, 0, 0), limit);
      sum += injected.Load(int4(texel, 0)) * ((2 - abs(x)) * (2 - abs(y)));
    }
  }
  filtered[id] = sum / 16.0;
}
