/* Stands in, for the supervision test, for a setup window that hangs (as on
   a graphics stack that never comes up) and will not end when asked:
   preloaded (LD_PRELOAD) into every process of the app, with
   KESTROVE_TEST_WINDOW_HANG=<a file's path> it makes the window program and the web
   engine's processes ignore SIGTERM, and the window program's main loop
   stop for good once its web process has started: it no longer sees its
   channel close; the file is created when it has. The app and its collector runs are left as they are. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

typedef int (*SourceFunc)(void*);
typedef unsigned (*TimeoutAdd)(unsigned, SourceFunc, void*);
typedef void (*LoadUri)(void*, const char*);

static int asked(void) {
  const char* set = getenv("KESTROVE_TEST_WINDOW_HANG");
  return set != NULL && set[0] != '\0';
}

static int is_window_program(void) { return strcmp(program_invocation_short_name, "kestrove-setup-window") == 0; }

/* Whether this process has started a child yet (its web process), from
   whichever of its threads. */
static int has_child(void) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == NULL) return 0;
  int found = 0;
  struct dirent* task;
  while (!found && (task = readdir(tasks)) != NULL) {
    if (task->d_name[0] == '.') continue;
    char path[300];
    snprintf(path, sizeof path, "/proc/self/task/%s/children", task->d_name);
    FILE* f = fopen(path, "r");
    if (f == NULL) continue;
    found = fgetc(f) != EOF;
    fclose(f);
  }
  closedir(tasks);
  return found;
}

static int ticks;

static int hang_once_started(void* unused) {
  (void)unused;
  if (!has_child() && ++ticks < 100) return 1; /* looks again in 0.1 s */
  FILE* mark = fopen(getenv("KESTROVE_TEST_WINDOW_HANG"), "w");
  if (mark != NULL) fclose(mark);
  for (;;) pause();
  return 0;
}

void webkit_web_view_load_uri(void* view, const char* uri) {
  LoadUri real = NULL;
  void* found = dlsym(RTLD_NEXT, "webkit_web_view_load_uri");
  memcpy(&real, &found, sizeof real);
  if (real != NULL) real(view, uri);
  if (asked() && is_window_program()) {
    TimeoutAdd timeout_add = NULL;
    found = dlsym(RTLD_DEFAULT, "g_timeout_add");
    memcpy(&timeout_add, &found, sizeof timeout_add);
    if (timeout_add != NULL) timeout_add(100, hang_once_started, NULL);
  }
}

__attribute__((constructor)) static void at_start(void) {
  if (!asked()) return;
  if (is_window_program() || strncmp(program_invocation_short_name, "WebKit", 6) == 0) signal(SIGTERM, SIG_IGN);
}
