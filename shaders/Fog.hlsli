// Volumetric fog: the fog block and how the 160 x 90 x 128 volumes map onto the view.
// Volume x, y follow the screen (0, 0 top left); slice w in [0, 1] covers view depth from zNear
// to min(fogRange, zFar), quadratically, so near slices are thinner.
#ifndef ORVO_FOG_HLSLI
#define ORVO_FOG_HLSLI

static const uint3 kFogVolumeSize = uint3(160, 90, 128);

#ifdef FOG_REGISTER
cbuffer FogParams : register(FOG_REGISTER) {
  float4 fogDensity;       // x density scale; y, z, w unused
  float3 fogWind;          // world units per second the density pattern drifts
  float fogTime;           // seconds since the main loop began
  float fogAnisotropy;     // Henyey-Greenstein g
  float fogBaseHeight;     // density is full below this height
  float fogHeightFalloff;  // and falls by e every this many units above it
  float fogLightScale;     // in-scattered light multiplier
  float fogRange;          // view depth the volume covers
  float fogDepthFraction;  // (min(fogRange, zFar) - zNear) / (zFar - zNear)
};

// View depth of a slice coordinate, and back. Needs the frame block for zNear and zFar.
float FogSliceDepth(float w) {
  float span = fogDepthFraction * (frameCamera.w - frameCamera.z);
  return frameCamera.z + w * w * span;
}

float FogSliceCoordinate(float viewDepth) {
  float span = max(fogDepthFraction * (frameCamera.w - frameCamera.z), 1e-6);
  return sqrt(saturate((viewDepth - frameCamera.z) / span));
}
#endif

#endif
