// Vertex shader of the G-buffer and transparent passes. Variants: INSTANCED (slot by
// SV_InstanceID), SKINNED (bone matrices at b2, skinned vertex format).
#define FRAME_REGISTER b1
#include "Common.hlsli"

cbuffer ObjectSlots : register(b0) { ObjectSlot objects[256]; };

#ifdef SKINNED
cbuffer Bones : register(b2) { float4x4 bones[256]; };
#define VERTEX SkinnedVertex
#else
#define VERTEX MeshVertex
#endif

#include "GeometryOut.hlsli"

GeometryOut main(VERTEX v, uint instance : SV_InstanceID) {
#ifdef INSTANCED
  ObjectSlot slot = objects[instance];
#else
  ObjectSlot slot = objects[0];  // a plain draw binds exactly its own slot
#endif
  float4 position = float4(v.position, 1.0);
  float3 normal = v.normal;
  float3 tangent = v.tangent.xyz;
#ifdef SKINNED
  float4x4 skin = bones[v.boneIndices.x] * v.boneWeights.x + bones[v.boneIndices.y] * v.boneWeights.y +
                  bones[v.boneIndices.z] * v.boneWeights.z + bones[v.boneIndices.w] * v.boneWeights.w;
  position = mul(position, skin);
  normal = mul(float4(normal, 0.0), skin).xyz;
  tangent = mul(float4(tangent, 0.0), skin).xyz;
#endif
  float4 world = mul(position, slot.world);
  float4 view = mul(world, frameView);
  GeometryOut o;
  o.position = mul(view, frameProjection);
  o.normal = mul(float4(normal, 0.0), slot.normalMatrix).xyz;
  o.tangent = float4(mul(float4(tangent, 0.0), slot.world).xyz, v.tangent.w);
  o.uv = v.uv;
  o.depth = view.z / frameCamera.w;
  return o;
}
