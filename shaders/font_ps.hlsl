// Text: the glyph atlas t0 (one coverage byte per texel) with s0 scales the colour's alpha.
#include "Overlay.hlsli"

Texture2D<float> glyphAtlas : register(t0);
SamplerState atlasSampler : register(s0);

float4 main(OverlayOut i) : SV_Target {
  return float4(i.color.rgb, i.color.a * glyphAtlas.Sample(atlasSampler, i.uv));
}
