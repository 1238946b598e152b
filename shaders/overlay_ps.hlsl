// Overlay quads: vertex colour times the batch's texture t0 (s0). A batch for plain colour binds
// a white texture: an empty slot reads 0 on Windows but not under every driver.
#include "Overlay.hlsli"

Texture2D overlayTexture : register(t0);
SamplerState overlaySampler : register(s0);

float4 main(OverlayOut i) : SV_Target { return overlayTexture.Sample(overlaySampler, i.uv) * i.color; }
