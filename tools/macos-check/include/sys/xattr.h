// Extended attributes as macOS declares them (listxattr(2), getxattr(2),
// setxattr(2)): only what the backend and its tests use. macOS's calls take
// position and options arguments that glibc's lack, so this header stands in
// for glibc's.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

// From macOS's errno.h: "attribute not found".
#ifndef ENOATTR
#define ENOATTR 93
#endif

ssize_t flistxattr(int fd, char* namebuf, size_t size, int options);
ssize_t getxattr(const char* path, const char* name, void* value, size_t size, uint32_t position, int options);
int setxattr(const char* path, const char* name, const void* value, size_t size, uint32_t position, int options);

#ifdef __cplusplus
}
#endif
