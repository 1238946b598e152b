#include "Geometry.hlsli"
