// Output of the full-screen quad's vertex shader, read by every full-screen pixel shader.
#ifndef ORVO_FULL_SCREEN_HLSLI
#define ORVO_FULL_SCREEN_HLSLI
struct FullScreenOut {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;  // (0, 0) top left
};
#endif
