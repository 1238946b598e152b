#include "Shadow.hlsli"
