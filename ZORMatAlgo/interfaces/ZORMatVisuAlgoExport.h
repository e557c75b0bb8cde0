// Export macro of the ZORMatVisuAlgo library, and its marker for the
// platform.
#pragma once

#if defined(_WIN32)
#if defined(ZORMATVISUALGO_BUILDING)
#define ZORMATVISUALGO_API __declspec(dllexport)
#else
#define ZORMATVISUALGO_API __declspec(dllimport)
#endif
#else
#define ZORMATVISUALGO_API __attribute__((visibility("default")))
#endif

/// The library's marker, by which the platform recognises one of its
/// internal modules: always 1.
extern "C" ZORMATVISUALGO_API int VELDRANE_PYX2_INTERNAL_ZORMatVisuAlgo();
