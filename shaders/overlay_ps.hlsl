// Overlay quads: vertex colour times the batch's texture t0 (s0); a batch without a texture
// draws plain colour.
#include "Overlay.hlsli"

Texture2D overlayTexture : register(t0);
SamplerState overlaySampler : register(s0);

float4 main(OverlayOut i) : SV_Target {
  uint width, height;
  overlayTexture.GetDimensions(width, height);
  float4 texel = width > 0 ? overlayTexture.Sample(overlaySampler, i.uv) : float4(1.0, 1.0, 1.0, 1.0);
  return texel * i.color;
}
