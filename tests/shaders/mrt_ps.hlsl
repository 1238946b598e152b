// Writes the vertex colour to target 0 and its inverse to target 1.
struct PSIn {
  float4 pos : SV_Position;
  float4 color : COLOR0;
  float2 uv : TEXCOORD0;
};
struct PSOut {
  float4 c0 : SV_Target0;
  float4 c1 : SV_Target1;
};
PSOut main(PSIn i) {
  PSOut o;
  o.c0 = i.color;
  o.c1 = 1 - i.color;
  return o;
}
