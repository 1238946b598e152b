// Text overlay vertices: positions in pixels from the top left of the frame buffer, colours as
// they should appear on screen (the overlay is drawn after tone mapping, into the back buffer).
// The frame block is at b0 here.
#define FRAME_REGISTER b0
#include "Common.hlsli"

struct OverlayOut {
  float4 position : SV_Position;
  float4 color : COLOR;
  float2 uv : TEXCOORD0;
};

OverlayOut OverlayVertexMain(OverlayVertex v) {
  OverlayOut o;
  float2 ndc = v.position.xy / frameScreenSize.xy * float2(2.0, -2.0) + float2(-1.0, 1.0);
  o.position = float4(ndc, v.position.z, 1.0);
  o.color = v.color;
  o.uv = v.uv;
  return o;
}
