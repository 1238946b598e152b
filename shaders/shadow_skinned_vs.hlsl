#define SKINNED
#include "Shadow.hlsli"
