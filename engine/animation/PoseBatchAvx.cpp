// The pose kernel built with AVX (this file alone is compiled with -mavx).
#if !defined(__AVX__)
#error "PoseBatchAvx.cpp must be compiled with AVX enabled"
#endif
#include "engine/animation/PoseBatchKernel.h"
