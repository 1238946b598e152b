// Element 1 of a structured buffer in pixel-stage slot 3.
struct Element {
  float4 color;
  float weight;
};
StructuredBuffer<Element> elements : register(t3);
struct PSIn {
  float4 pos : SV_Position;
  float4 color : COLOR0;
  float2 uv : TEXCOORD0;
};
float4 main(PSIn i) : SV_Target { return elements[1].color * elements[1].weight; }
