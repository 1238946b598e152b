#define INSTANCED
#include "Shadow.hlsli"
