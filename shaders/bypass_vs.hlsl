// Full-screen passes: the built-in quad is already in clip space.
#include "Common.hlsli"
#include "FullScreen.hlsli"

FullScreenOut main(MeshVertex v) {
  FullScreenOut o;
  o.position = float4(v.position.xy, 0.0, 1.0);
  o.uv = v.uv;
  return o;
}
