// ACLs as macOS declares them (acl_get(3), acl_free(3)): only what the
// backend uses.
#pragma once
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct _acl* acl_t;
typedef enum {
  ACL_TYPE_EXTENDED = 0x00000100,
} acl_type_t;

acl_t acl_get_fd_np(int fd, acl_type_t type);
int acl_free(void* obj_p);

#ifdef __cplusplus
}
#endif
