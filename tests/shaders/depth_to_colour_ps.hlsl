// Test helper: copies a depth texture (read through its R24_UNORM_X8 view) into a colour target.
Texture2D<float> depth : register(t0);
struct FullScreenOut { float4 position : SV_Position; float2 uv : TEXCOORD0; };
float4 main(FullScreenOut i) : SV_Target { return float4(depth.Load(int3(i.position.xy, 0)), 0.0, 0.0, 1.0); }
