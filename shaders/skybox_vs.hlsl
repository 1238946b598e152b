// Sky box: the cube around the camera, rotation only, pushed to the far plane (depth 1, drawn
// with LESS_EQUAL where nothing else is). The frame block is at b0 here.
#define FRAME_REGISTER b0
#include "Common.hlsli"

struct SkyboxOut {
  float4 position : SV_Position;
  float3 direction : TEXCOORD0;
};

SkyboxOut main(MeshVertex v) {
  SkyboxOut o;
  float3 view = mul(float4(v.position, 0.0), frameView).xyz;
  float4 clip = mul(float4(view, 1.0), frameProjection);
  o.position = clip.xyww;
  o.direction = v.position;
  return o;
}
