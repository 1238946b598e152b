// Mesh layout; positions are already in clip space. b0.xy moves every vertex, b0.z moves each
// instance along x. The tangent carries the colour.
cbuffer Offsets : register(b0) { float4 offset; };
struct VSIn {
  float3 pos : POSITION;
  float3 normal : NORMAL;
  float4 tangent : TANGENT;
  float2 uv : TEXCOORD;
};
struct VSOut {
  float4 pos : SV_Position;
  float4 color : COLOR0;
  float2 uv : TEXCOORD0;
};
VSOut main(VSIn i, uint instance : SV_InstanceID) {
  VSOut o;
  o.pos = float4(i.pos.xy + offset.xy + float2(offset.z * instance, 0), i.pos.z, 1);
  o.color = i.tangent;
  o.uv = i.uv;
  return o;
}
