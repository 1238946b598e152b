#pragma once

// The split-sum table of the image-based specular term: for a view angle and a roughness, the
// scale A and bias B such that the pre-filtered radiance is weighted by F0 * A + B. GGX
// distribution, importance-sampled; Smith height-uncorrelated geometry term with k = a / 2,
// a = roughness^2 (the image-lighting form). Texel (x, y) holds N.V = (x + 0.5) / size and
// roughness = (y + 0.5) / size, so row 0 is the smoothest.

#include <cstdint>
#include <vector>

namespace orvo::content {

struct BrdfSample {
  float scale;
  float bias;
};

// One entry of the table, integrated with `samples` GGX samples (Hammersley points).
BrdfSample IntegrateBrdf(float nDotV, float roughness, uint32_t samples);

// size * size entries, row by row; the rows are shared out over the machine's threads.
std::vector<BrdfSample> ComputeBrdfLut(uint32_t size, uint32_t samples);

// IEEE half from a float, rounded to nearest even (finite inputs; overflow gives infinity).
uint16_t FloatToHalf(float value);

// A DDS image of one 2-D texture in R16G16_FLOAT (extended header, DXGI format 34).
std::vector<uint8_t> EncodeBrdfLutDds(const std::vector<BrdfSample>& lut, uint32_t size);

}  // namespace orvo::content
