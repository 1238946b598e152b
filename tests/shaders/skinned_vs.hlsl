// Skinned layout; the bone indices pick a colour channel to show they arrive.
struct VSIn {
  float3 pos : POSITION;
  float3 normal : NORMAL;
  float4 tangent : TANGENT;
  uint4 bones : BLENDINDICES;
  float4 weights : BLENDWEIGHT;
  float2 uv : TEXCOORD;
};
struct VSOut {
  float4 pos : SV_Position;
  float4 color : COLOR0;
  float2 uv : TEXCOORD0;
};
VSOut main(VSIn i) {
  VSOut o;
  o.pos = float4(i.pos, 1);
  o.color = float4(i.weights.xyz, i.bones.x / 255.0);
  o.uv = i.uv;
  return o;
}
