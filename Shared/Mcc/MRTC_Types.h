// Basic fixed-size types of the engine. "long" in the engine's stored formats means
// 32 bits; these names make the width explicit on a 64-bit build.
#ifndef MRTC_TYPES_H
#define MRTC_TYPES_H

#include <cstddef>
#include <cstdint>

typedef int8_t int8;
typedef uint8_t uint8;
typedef int16_t int16;
typedef uint16_t uint16;
typedef int32_t int32;
typedef uint32_t uint32;
typedef int64_t int64;
typedef uint64_t uint64;
typedef float fp32;
typedef double fp64;

// Pointer-sized integers.
typedef intptr_t mint;
typedef uintptr_t umint;

// 16-bit text character (never wchar_t, which is 32 bits on Linux).
typedef char16_t wchar;

#endif
