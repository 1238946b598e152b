#pragma once

// The game's character: a skinned archer built from smooth rigid parts (ellipsoids and tubes),
// each bound to one bone, with the two looping clips the game plays, "idle" and "walk".
//
// Units are centimetres (the game scales the entity by 0.01). The feet stand on y = 0, the body
// is centred on x = z = 0 and faces local -Z; +X is the archer's left. Bones are listed parents
// first and each bone's index is its position. The texture coordinates address the cells of the
// archer's texture atlas (ArcherTextures.h).

#include "tools/content/ModelWriter.h"

namespace orvo::content {

// Bone positions in the archer's skeleton.
enum ArcherBone : uint16_t {
  kArcherRoot = 0,
  kArcherHips,
  kArcherSpine,
  kArcherChest,
  kArcherNeck,
  kArcherHead,
  kArcherShoulderL,
  kArcherUpperArmL,
  kArcherForearmL,
  kArcherHandL,
  kArcherShoulderR,
  kArcherUpperArmR,
  kArcherForearmR,
  kArcherHandR,
  kArcherThighL,
  kArcherShinL,
  kArcherFootL,
  kArcherThighR,
  kArcherShinR,
  kArcherFootR,
  kArcherBoneCount
};

constexpr float kArcherIdleTicks = 60.0f;
constexpr float kArcherWalkTicks = 24.0f;
constexpr float kArcherTicksPerSecond = 30.0f;

ModelDesc BuildArcher();

}  // namespace orvo::content
