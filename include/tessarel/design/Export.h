#pragma once

/// @file
/// Symbol visibility of libTessarelDesign: built with hidden visibility, it
/// exports only what carries TESSAREL_DESIGN_API.

/// @def TESSAREL_DESIGN_API
/// Marks what libTessarelDesign exports: the default visibility on ELF
/// platforms, dllexport while the library is built (TESSAREL_DESIGN_BUILDING)
/// and dllimport for its users on Windows.
#if defined(_WIN32)
#if defined(TESSAREL_DESIGN_BUILDING)
#define TESSAREL_DESIGN_API __declspec(dllexport)
#else
#define TESSAREL_DESIGN_API __declspec(dllimport)
#endif
#else
#define TESSAREL_DESIGN_API __attribute__((visibility("default")))
#endif
