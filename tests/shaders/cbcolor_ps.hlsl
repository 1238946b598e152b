// The colour comes from constant buffer b0 (slot 0 of the pixel stage).
cbuffer Color : register(b0) { float4 color; };
struct PSIn {
  float4 pos : SV_Position;
  float4 vcolor : COLOR0;
  float2 uv : TEXCOORD0;
};
float4 main(PSIn i) : SV_Target { return color; }
