cbuffer Frame : register(b1) { float4x4 viewProj; };
struct VSIn { float3 pos : POSITION; float2 uv : TEXCOORD; };
struct VSOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VSOut main(VSIn i) { VSOut o; o.pos = mul(float4(i.pos, 1), viewProj); o.uv = i.uv; return o; }
