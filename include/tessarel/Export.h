#pragma once

/// @file
/// Symbol visibility of libTessarel. The library is built with hidden
/// visibility; only what carries TESSAREL_API is exported. TESSAREL_STATIC is
/// set for the in-tree static build that tests and benchmarks link.

/// @def TESSAREL_API
/// Marks what libTessarel exports: the default visibility on ELF platforms,
/// dllexport while the library is built (TESSAREL_BUILDING) and dllimport for its
/// users on Windows, nothing for the static build (TESSAREL_STATIC).
#if defined(TESSAREL_STATIC)
#define TESSAREL_API
#elif defined(_WIN32)
#if defined(TESSAREL_BUILDING)
#define TESSAREL_API __declspec(dllexport)
#else
#define TESSAREL_API __declspec(dllimport)
#endif
#else
#define TESSAREL_API __attribute__((visibility("default")))
#endif
