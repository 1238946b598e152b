#define SKINNED
#include "Geometry.hlsli"
