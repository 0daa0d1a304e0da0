// dyld(3): only what the backend uses.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// 0 on success; -1 when `buf` is too small, with the size needed in *bufsize.
int _NSGetExecutablePath(char* buf, uint32_t* bufsize);

#ifdef __cplusplus
}
#endif
