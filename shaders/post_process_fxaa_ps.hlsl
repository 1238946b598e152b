// FXAA into the back buffer: the tone-mapped image t0 (luma in alpha) with the linear clamp
// sampler s0, the frame block at b0 for the screen size. Finds the local edge, walks along it to
// both ends and resamples across it by the pixel's place on the edge; thin features also get a
// sub-pixel blend.
#define FRAME_REGISTER b0
#include "Common.hlsli"
#include "FullScreen.hlsli"

Texture2D<float4> image : register(t0);
SamplerState imageSampler : register(s0);

static const float kEdgeThresholdMin = 0.0312;
static const float kEdgeThreshold = 0.125;
static const float kSubpixelQuality = 0.75;
static const int kSearchSteps = 12;

float LumaAt(float2 uv) { return image.SampleLevel(imageSampler, uv, 0.0).a; }

float4 main(FullScreenOut i) : SV_Target {
  float2 texel = 1.0 / frameScreenSize.xy;
  float2 uv = i.position.xy * texel;
  float4 centre = image.SampleLevel(imageSampler, uv, 0.0);
  float lumaM = centre.a;
  float lumaN = LumaAt(uv + float2(0.0, -texel.y));
  float lumaS = LumaAt(uv + float2(0.0, texel.y));
  float lumaE = LumaAt(uv + float2(texel.x, 0.0));
  float lumaW = LumaAt(uv + float2(-texel.x, 0.0));
  float lumaMin = min(lumaM, min(min(lumaN, lumaS), min(lumaE, lumaW)));
  float lumaMax = max(lumaM, max(max(lumaN, lumaS), max(lumaE, lumaW)));
  float range = lumaMax - lumaMin;
  if (range < max(kEdgeThresholdMin, lumaMax * kEdgeThreshold)) return float4(centre.rgb, 1.0);

  float lumaNW = LumaAt(uv + float2(-texel.x, -texel.y));
  float lumaNE = LumaAt(uv + float2(texel.x, -texel.y));
  float lumaSW = LumaAt(uv + float2(-texel.x, texel.y));
  float lumaSE = LumaAt(uv + float2(texel.x, texel.y));

  // Edge orientation from the second differences.
  float edgeH = abs(lumaNW + lumaSW - 2.0 * lumaW) + 2.0 * abs(lumaN + lumaS - 2.0 * lumaM) +
                abs(lumaNE + lumaSE - 2.0 * lumaE);
  float edgeV = abs(lumaNW + lumaNE - 2.0 * lumaN) + 2.0 * abs(lumaW + lumaE - 2.0 * lumaM) +
                abs(lumaSW + lumaSE - 2.0 * lumaS);
  bool horizontal = edgeH >= edgeV;

  // Which side of the pixel the edge lies on.
  float luma1 = horizontal ? lumaN : lumaW;
  float luma2 = horizontal ? lumaS : lumaE;
  float gradient1 = luma1 - lumaM;
  float gradient2 = luma2 - lumaM;
  bool side1 = abs(gradient1) >= abs(gradient2);
  float gradientScaled = 0.25 * max(abs(gradient1), abs(gradient2));
  float stepLength = horizontal ? texel.y : texel.x;
  float lumaLocal;
  if (side1) {
    stepLength = -stepLength;
    lumaLocal = 0.5 * (luma1 + lumaM);
  } else {
    lumaLocal = 0.5 * (luma2 + lumaM);
  }
  float2 edgeUv = uv;
  if (horizontal) edgeUv.y += stepLength * 0.5;
  else edgeUv.x += stepLength * 0.5;

  // Walk both ways along the edge until the luma leaves the edge's average.
  float2 step = horizontal ? float2(texel.x, 0.0) : float2(0.0, texel.y);
  float2 uv1 = edgeUv - step;
  float2 uv2 = edgeUv + step;
  float end1 = LumaAt(uv1) - lumaLocal;
  float end2 = LumaAt(uv2) - lumaLocal;
  bool done1 = abs(end1) >= gradientScaled;
  bool done2 = abs(end2) >= gradientScaled;
  const float stepScale[kSearchSteps] = {1.0, 1.0, 1.0, 1.0, 1.5, 2.0, 2.0, 2.0, 2.0, 4.0, 8.0, 8.0};
  [loop] for (int k = 0; k < kSearchSteps && !(done1 && done2); ++k) {
    if (!done1) {
      uv1 -= step * stepScale[k];
      end1 = LumaAt(uv1) - lumaLocal;
      done1 = abs(end1) >= gradientScaled;
    }
    if (!done2) {
      uv2 += step * stepScale[k];
      end2 = LumaAt(uv2) - lumaLocal;
      done2 = abs(end2) >= gradientScaled;
    }
  }
  float distance1 = horizontal ? uv.x - uv1.x : uv.y - uv1.y;
  float distance2 = horizontal ? uv2.x - uv.x : uv2.y - uv.y;
  bool nearer1 = distance1 < distance2;
  float distanceFinal = min(distance1, distance2);
  float edgeLength = distance1 + distance2;
  float pixelOffset = -distanceFinal / max(edgeLength, 1e-8) + 0.5;
  bool centreSmaller = lumaM < lumaLocal;
  bool rightVariation = ((nearer1 ? end1 : end2) < 0.0) != centreSmaller;
  float finalOffset = rightVariation ? pixelOffset : 0.0;

  // Sub-pixel aliasing: blend by how much the centre stands out of its neighbourhood.
  float lumaAverage = (2.0 * (lumaN + lumaS + lumaE + lumaW) + lumaNW + lumaNE + lumaSW + lumaSE) / 12.0;
  float subpixel = saturate(abs(lumaAverage - lumaM) / range);
  subpixel = (-2.0 * subpixel + 3.0) * subpixel * subpixel;
  finalOffset = max(finalOffset, subpixel * subpixel * kSubpixelQuality);

  float2 finalUv = uv;
  if (horizontal) finalUv.y += finalOffset * stepLength;
  else finalUv.x += finalOffset * stepLength;
  return float4(image.SampleLevel(imageSampler, finalUv, 0.0).rgb, 1.0);
}
