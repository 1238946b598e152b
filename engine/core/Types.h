#pragma once

#include <cstddef>
#include <cstdint>

// For the few small functions of inner loops that the compiler's size limit would otherwise
// call, passing their results through memory.
#if defined(__GNUC__)
#define ORVO_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ORVO_ALWAYS_INLINE inline
#endif

// For an inner loop made of many small calls: every call inside the function is inlined.
#if defined(__GNUC__)
#define ORVO_FLATTEN __attribute__((flatten))
#else
#define ORVO_FLATTEN
#endif

namespace orvo {

using i8 = int8_t;
using i16 = int16_t;
using i32 = int32_t;
using i64 = int64_t;
using u8 = uint8_t;
using u16 = uint16_t;
using u32 = uint32_t;
using u64 = uint64_t;
using f32 = float;
using f64 = double;

}  // namespace orvo
