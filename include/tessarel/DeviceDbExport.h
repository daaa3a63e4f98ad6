#pragma once

/// @file
/// Symbol visibility of libTessarelDeviceDb. The library is built with hidden
/// visibility; only what carries TESSAREL_DEVDB_API is exported. TESSAREL_STATIC is
/// set for the in-tree static build that tests and benchmarks link.

/// @def TESSAREL_DEVDB_API
/// Marks what libTessarelDeviceDb exports: the default visibility on ELF platforms,
/// dllexport while the library is built (TESSAREL_DEVDB_BUILDING) and dllimport for its
/// users on Windows, nothing for the static build (TESSAREL_STATIC).
#if defined(TESSAREL_STATIC)
#define TESSAREL_DEVDB_API
#elif defined(_WIN32)
#if defined(TESSAREL_DEVDB_BUILDING)
#define TESSAREL_DEVDB_API __declspec(dllexport)
#else
#define TESSAREL_DEVDB_API __declspec(dllimport)
#endif
#else
#define TESSAREL_DEVDB_API __attribute__((visibility("default")))
#endif
