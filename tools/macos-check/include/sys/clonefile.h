// clonefile(2): only what the backend uses.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int fclonefileat(int srcfd, int dst_dirfd, const char* dst, uint32_t flags);

#ifdef __cplusplus
}
#endif
