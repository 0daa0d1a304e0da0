// copyfile(3): only what the backend uses.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _copyfile_state* copyfile_state_t;
typedef uint32_t copyfile_flags_t;

#define COPYFILE_DATA (1 << 3)

int fcopyfile(int from, int to, copyfile_state_t state, copyfile_flags_t flags);

#ifdef __cplusplus
}
#endif
