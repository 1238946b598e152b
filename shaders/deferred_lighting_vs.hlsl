// Light volumes (stencil marking and lighting), one instance per light: the volumes' world
// matrices at b0, the frame block at b1. The instance picks the light's entry in the pixel
// shader too.
#define FRAME_REGISTER b1
#include "Common.hlsli"

cbuffer LightVolumes : register(b0) { float4x4 lightVolumes[1024]; };

struct LightVolumeOut {
  float4 position : SV_Position;
  nointerpolation uint light : LIGHT_INDEX;
};

LightVolumeOut main(MeshVertex v, uint instance : SV_InstanceID) {
  LightVolumeOut o;
  float4 world = mul(float4(v.position, 1.0), lightVolumes[instance]);
  o.position = mul(mul(world, frameView), frameProjection);
  o.light = instance;
  return o;
}
