// Texel (x, y) of t0 for pixel (x, y).
Texture2D<float4> tex : register(t0);
struct PSIn {
  float4 pos : SV_Position;
  float4 color : COLOR0;
  float2 uv : TEXCOORD0;
};
float4 main(PSIn i) : SV_Target { return tex.Load(int3(int2(i.pos.xy), 0)); }
