// Light constant blocks as the frame recording fills them. Define POINT_LIGHTS_REGISTER,
// SPOT_LIGHTS_REGISTER or AMBIENT_LIGHTS_REGISTER to declare a block.
#ifndef ORVO_LIGHTS_HLSLI
#define ORVO_LIGHTS_HLSLI

static const uint kMaxPointLights = 1024;
static const uint kMaxSpotLights = 1024;
static const uint kMaxDirectionalLights = 8;
static const int kMaxShadowSlots = 8;

struct PointLight {
  float4 color;
  float intensity;
  float range;
  float2 unused;
};

struct SpotLight {
  float4 direction;  // cone axis, world space, not normalised
  float4 color;
  float intensity;
  float range;
  float cosHalfAngle;
  int shadowSlot;    // -1: no shadow
};

struct DirectionalLight {
  float4 direction;  // the way the light travels, not normalised
  float4 color;
  float intensity;
  float3 unused;
};

struct ShadowSlot {
  float4x4 view;
  float4x4 projection;
  float4x4 viewProjection;
  float4x4 unused;
};

#ifdef POINT_LIGHTS_REGISTER
cbuffer PointLights : register(POINT_LIGHTS_REGISTER) {
  PointLight pointLights[1024];
  uint pointLightCount;  // byte 32768
};
#endif

#ifdef SPOT_LIGHTS_REGISTER
cbuffer SpotLights : register(SPOT_LIGHTS_REGISTER) {
  SpotLight spotLights[1024];
  uint spotLightCount;  // byte 49152
};
#endif

#ifdef AMBIENT_LIGHTS_REGISTER
cbuffer AmbientLights : register(AMBIENT_LIGHTS_REGISTER) {
  DirectionalLight directionalLights[8];
  float3 ambientColor;     // byte 384
  float directionalCount;  // byte 396, a float
};
#endif

// World position of a light from the world matrix of its volume (translation row).
float3 LightPosition(float4x4 volume) { return volume[3].xyz; }

#endif
