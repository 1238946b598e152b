/*
 * Integrates a table of scale and bias pairs over view angle and roughness, then packs it into a
 * DDS image of half floats. ComputeBrdfLut shares the rows out over threads, and IntegrateBrdf
 * fills each texel by itself, with no shared state but the output array. EncodeBrdfLutDds then
 * puts a header in front and runs both values of every entry through FloatToHalf.
 */
#include "tools/content/BrdfLut.h"

#include "tools/content/DdsWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace orvo::content {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Mirrors the 32 bits about the binary point by swapping halves, then single bits, pairs, nibbles
// and bytes. Indices 1, 2 and 3 give 0.5, 0.25 and 0.75, so successive samples spread evenly over
// [0, 1).
double RadicalInverse(uint32_t bits) {
  bits = (bits << 16u) | (bits >> 16u);
  bits = ((bits & 0x55555555u) << 1u) | ((bits & 0xAAAAAAAAu) >> 1u);
  bits = ((bits & 0x33333333u) << 2u) | ((bits & 0xCCCCCCCCu) >> 2u);
  bits = ((bits & 0x0F0F0F0Fu) << 4u) | ((bits & 0xF0F0F0F0u) >> 4u);
  bits = ((bits & 0x00FF00FFu) << 8u) | ((bits & 0xFF00FF00u) >> 8u);
  return static_cast<double>(bits) * 2.3283064365386963e-10;  // / 2^32
}

double SmithG1(double nDotX, double k) { return nDotX / (nDotX * (1.0 - k) + k); }

}  // namespace

BrdfSample IntegrateBrdf(float nDotVf, float roughnessf, uint32_t samples) {
  // N.V divides the weight below, so it is kept above zero.
  const double nDotV = std::max(static_cast<double>(nDotVf), 1e-4);
  const double a = static_cast<double>(roughnessf) * roughnessf;
  const double k = a / 2.0;
  // View vector in the tangent frame, normal +Z.
  const double vx = std::sqrt(1.0 - nDotV * nDotV), vz = nDotV;
  double scale = 0.0, bias = 0.0;
  for (uint32_t i = 0; i < samples; ++i) {
    const double u1 = (i + 0.5) / samples, u2 = RadicalInverse(i);
    // GGX half vector.
    const double phi = 2.0 * kPi * u2;
    // The half offset in u1 keeps it strictly between 0 and 1. At roughness 0 this becomes (1 -
    // u1) / (1 - u1) = 1, a perfect mirror, rather than 0 / 0.
    const double cosTheta = std::sqrt((1.0 - u1) / (1.0 + (a * a - 1.0) * u1));
    const double sinTheta = std::sqrt(1.0 - cosTheta * cosTheta);
    const double hx = sinTheta * std::cos(phi), hz = cosTheta;
    const double vDotH = vx * hx + vz * hz;
    const double lz = 2.0 * vDotH * hz - vz;  // reflect v about h, z component = N.L
    // Directions below the horizon add nothing but still count in the final division by `samples`.
    if (lz <= 0.0) continue;
    const double nDotH = std::max(hz, 0.0);
    const double g = SmithG1(nDotV, k) * SmithG1(lz, k);
    // Dividing by the density of the GGX samples cancels the distribution term, which is why D
    // does not appear here.
    const double gVis = g * std::max(vDotH, 0.0) / (nDotH * nDotV);
    // Schlick's Fresnel F0 + (1 - F0) * fc regroups as F0 * (1 - fc) + fc, which gives the two
    // sums.
    const double fc = std::pow(1.0 - std::max(vDotH, 0.0), 5.0);
    scale += (1.0 - fc) * gVis;
    bias += fc * gVis;
  }
  return {static_cast<float>(scale / samples), static_cast<float>(bias / samples)};
}

std::vector<BrdfSample> ComputeBrdfLut(uint32_t size, uint32_t samples) {
  std::vector<BrdfSample> lut(size_t{size} * size);
  // hardware_concurrency may return 0, hence the floor of one thread.
  const uint32_t threads = std::max(1u, std::min(std::thread::hardware_concurrency(), size));
  std::vector<std::thread> pool;
  for (uint32_t t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      // Interleaved rows: with 8 threads, thread 3 takes rows 3, 11, 19 and so on. No texel has
      // two writers, so no lock is needed.
      for (uint32_t y = t; y < size; y += threads)
        for (uint32_t x = 0; x < size; ++x)
          lut[size_t{y} * size + x] =
              IntegrateBrdf((x + 0.5f) / size, (y + 0.5f) / size, samples);
    });
  }
  for (std::thread& thread : pool) thread.join();
  return lut;
}

uint16_t FloatToHalf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  const uint32_t sign = (bits >> 16) & 0x8000u;
  const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
  uint32_t mantissa = bits & 0x7FFFFFu;
  if (((bits >> 23) & 0xFF) == 0xFF) return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
  if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7C00u);
  if (exponent <= 0) {
    // Below 2^-25, half the smallest subnormal, everything rounds to a signed zero.
    if (exponent < -10) return static_cast<uint16_t>(sign);
    // Subnormal half: shift the mantissa (with its hidden bit) into place, rounding to even.
    mantissa |= 0x800000u;
    const uint32_t shift = static_cast<uint32_t>(14 - exponent);
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1u), halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
    return static_cast<uint16_t>(sign | half);
  }
  uint32_t half = (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13);
  const uint32_t rest = mantissa & 0x1FFFu;
  // 65520 lies halfway above the largest half, 65504, and its odd mantissa rounds up, so the carry
  // yields 0x7C00, infinity.
  if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into the exponent
  return static_cast<uint16_t>(sign | half);
}

// `lut` must hold size * size entries: the header is built from `size`, the texel data from the
// vector's length.
std::vector<uint8_t> EncodeBrdfLutDds(const std::vector<BrdfSample>& lut, uint32_t size) {
  DdsLayout layout;
  layout.dxgiFormat = 34;  // DXGI_FORMAT_R16G16_FLOAT
  layout.width = layout.height = size;
  std::vector<uint8_t> out = EncodeDdsHeader(layout);
  const size_t headerSize = out.size();
  out.resize(headerSize + lut.size() * 4);
  for (size_t i = 0; i < lut.size(); ++i) {
    const uint16_t r = FloatToHalf(lut[i].scale), g = FloatToHalf(lut[i].bias);
    std::memcpy(out.data() + headerSize + i * 4, &r, 2);
    std::memcpy(out.data() + headerSize + i * 4 + 2, &g, 2);
  }
  return out;
}

}  // namespace orvo::content
