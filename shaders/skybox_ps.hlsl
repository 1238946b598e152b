// Sky box colour from the camera's cube map t0 (sRGB-encoded, linearised) with s0.
#include "Common.hlsli"

TextureCube skybox : register(t0);
SamplerState skyboxSampler : register(s0);

struct SkyboxOut {
  float4 position : SV_Position;
  float3 direction : TEXCOORD0;
};

float4 main(SkyboxOut i) : SV_Target {
  return float4(SrgbToLinear(skybox.Sample(skyboxSampler, i.direction).rgb), 1.0);
}
