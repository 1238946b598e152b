#define INSTANCED
#include "Geometry.hlsli"
