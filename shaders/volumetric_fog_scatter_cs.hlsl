// Fog scattering: one thread per column walks its 128 slices front to back (volume 1, t0) and
// stores into volume 2 (u0) the light scattered towards the camera and the transmittance from
// the camera to the far side of each slice.
#include "Fog.hlsli"

Texture3D<float4> filtered : register(t0);
RWTexture3D<float4> scattered : register(u0);

[numthreads(16, 9, 1)]
void main(uint3 id : SV_DispatchThreadID) {
  if (any(id.xy >= kFogVolumeSize.xy)) return;
  float3 light = float3(0.0, 0.0, 0.0);
  float transmittance = 1.0;
  for (uint z = 0; z < kFogVolumeSize.z; ++z) {
    uint3 texel = uint3(id.xy, z);
    float4 slice = filtered[texel];
    float opticalThickness = max(slice.a, 0.0);
    float sliceTransmittance = exp(-opticalThickness);
    // Light scattered inside the slice, attenuated by the slice itself on the way out.
    float3 inScattered = opticalThickness > 1e-6
                             ? slice.rgb * (1.0 - sliceTransmittance) / opticalThickness
                             : slice.rgb;
    light += transmittance * inScattered;
    transmittance *= sliceTransmittance;
    scattered[texel] = float4(light, transmittance);
  }
}
