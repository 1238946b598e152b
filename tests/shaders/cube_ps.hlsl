// Samples face +X (index 0) of a cube map at its centre.
TextureCube<float4> cube : register(t0);
SamplerState samp : register(s0);
struct PSIn {
  float4 pos : SV_Position;
  float4 color : COLOR0;
  float2 uv : TEXCOORD0;
};
float4 main(PSIn i) : SV_Target { return cube.Sample(samp, float3(1, 0, 0)); }
