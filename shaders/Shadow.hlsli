// Depth-only vertex shader of the shadow-map passes: the shadow slot's matrices at b1.
// Variants: INSTANCED, SKINNED (bones at b2).
#include "Common.hlsli"

cbuffer ObjectSlots : register(b0) { ObjectSlot objects[256]; };
cbuffer ShadowSlot : register(b1) {
  float4x4 shadowView;
  float4x4 shadowProjection;
  float4x4 shadowViewProjection;
};

#ifdef SKINNED
cbuffer Bones : register(b2) { float4x4 bones[256]; };
#define VERTEX SkinnedVertex
#else
#define VERTEX MeshVertex
#endif

float4 main(VERTEX v, uint instance : SV_InstanceID) : SV_Position {
#ifdef INSTANCED
  float4x4 world = objects[instance].world;
#else
  float4x4 world = objects[0].world;
#endif
  float4 position = float4(v.position, 1.0);
#ifdef SKINNED
  float4x4 skin = bones[v.boneIndices.x] * v.boneWeights.x + bones[v.boneIndices.y] * v.boneWeights.y +
                  bones[v.boneIndices.z] * v.boneWeights.z + bones[v.boneIndices.w] * v.boneWeights.w;
  position = mul(position, skin);
#endif
  return mul(mul(position, world), shadowViewProjection);
}
