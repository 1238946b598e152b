#pragma once

// The archer's texture atlas: one square image split into 4 x 4 cells, one per surface kind.
// The model maps each part into its cell; the textures paint and emboss each cell.

#include <cstdint>

#include <glm/vec2.hpp>

namespace orvo::content {

enum ArcherCell : uint32_t {
  kCellSkin = 0,
  kCellTunic,
  kCellLeather,
  kCellTrousers,
  kCellHood,
  kCellWood,
  kCellString,
  kCellMetal,
  kCellFeather,
  kCellBoots,
  kArcherCellCount
};

constexpr uint32_t kArcherAtlasCells = 4;  // per side
// A part's coordinates stay this fraction of a cell away from its edges, so filtering and the
// smaller mip levels do not pull in the neighbouring cell's colour.
constexpr float kArcherCellMargin = 0.08f;

// Atlas coordinates of (u, v) in [0, 1]^2 inside `cell`.
inline glm::vec2 ArcherCellUv(ArcherCell cell, glm::vec2 uv) {
  const float size = 1.0f / kArcherAtlasCells;
  const float inner = size * (1.0f - 2.0f * kArcherCellMargin);
  const glm::vec2 origin(static_cast<float>(cell % kArcherAtlasCells) * size,
                         static_cast<float>(cell / kArcherAtlasCells) * size);
  return origin + glm::vec2(size * kArcherCellMargin) + uv * inner;
}

}  // namespace orvo::content
