// glibc's spawn.h plus the two Apple additions the core uses (spawn.h on
// macOS; posix_spawnattr_setflags(3), posix_spawn_file_actions_addclose(3)).
#pragma once
#include_next <spawn.h>

#ifdef __cplusplus
extern "C" {
#endif

// Close every descriptor in the child that no file action names.
#define POSIX_SPAWN_CLOEXEC_DEFAULT 0x4000

// Keep `filedes` open in the child (with POSIX_SPAWN_CLOEXEC_DEFAULT).
int posix_spawn_file_actions_addinherit_np(posix_spawn_file_actions_t* file_actions, int filedes);

#ifdef __cplusplus
}
#endif
