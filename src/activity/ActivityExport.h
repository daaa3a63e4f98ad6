#pragma once

/// @file
/// Symbol visibility of libTessarelActivity: built with hidden visibility, it
/// exports only what carries TESSAREL_ACTIVITY_API.

#if defined(_WIN32)
#if defined(TESSAREL_ACTIVITY_BUILDING)
#define TESSAREL_ACTIVITY_API __declspec(dllexport)
#else
#define TESSAREL_ACTIVITY_API __declspec(dllimport)
#endif
#else
#define TESSAREL_ACTIVITY_API __attribute__((visibility("default")))
#endif
