// What the G-buffer and transparent vertex shaders hand to their pixel shaders; one definition
// keeps the two stages' signatures the same.
#ifndef ORVO_GEOMETRY_OUT_HLSLI
#define ORVO_GEOMETRY_OUT_HLSLI

struct GeometryOut {
  float4 position : SV_Position;
  float3 normal : NORMAL;
  float4 tangent : TANGENT;
  float2 uv : TEXCOORD0;
  float depth : TEXCOORD1;  // linear view depth / zFar
};

#endif
