struct PSIn {
  float4 pos : SV_Position;
  float4 color : COLOR0;
  float2 uv : TEXCOORD0;
};
float4 main(PSIn i) : SV_Target { return i.color; }
