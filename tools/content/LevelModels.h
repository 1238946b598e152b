#pragma once

// The level's static models, with tangent frames that follow their texture coordinates (+x of
// the tangent along increasing u, the bitangent along increasing v) so normal maps read right.

#include "tools/content/ModelWriter.h"

namespace orvo::content {

// Box with corners at (±1, ±1, ±1); every face carries the whole texture.
ModelDesc BuildLevelBox();
// Wedge over x, z in [-1, 1]: the floor at y = 0, the slope rising from y = 0 at z = -1 to
// y = 1 at z = 1, a back wall at z = 1 and two triangular sides.
ModelDesc BuildRamp();
// Closed cylinder of radius 1 around +Y from y = 0 to y = 1.
ModelDesc BuildColumn(uint32_t slices = 24);

}  // namespace orvo::content
