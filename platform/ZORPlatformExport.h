// Export macro of the component platform library.
#pragma once

#if defined(_WIN32)
#if defined(ZORPLATFORM_BUILDING)
#define ZORPLATFORM_API __declspec(dllexport)
#else
#define ZORPLATFORM_API __declspec(dllimport)
#endif
#else
#define ZORPLATFORM_API __attribute__((visibility("default")))
#endif
