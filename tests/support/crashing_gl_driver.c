/* Stands in, for the broken-graphics test, for a GPU driver that crashes
   the web engine's process as it starts: preloaded (LD_PRELOAD) into every
   process of the app, it acts in the engine's web process alone, as that
   process loads.

   KESTROVE_TEST_GL_CRASH=hardware  it aborts unless software GL is asked
                                    for (LIBGL_ALWAYS_SOFTWARE=1)
   KESTROVE_TEST_GL_CRASH=always    it aborts whatever the process draws with
   KESTROVE_TEST_GL_CRASH=hang, hang-hardware
                                    the same, but it hangs instead: the
                                    process never shows the page

   Engines from 2.54 on draw without the GPU on their own when EGL is missing
   or fails, so a broken installation no longer stops them; a driver that
   crashes still does. */
#define _GNU_SOURCE
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static int is(const char* variable, const char* value) {
  const char* set = getenv(variable);
  return set != NULL && strcmp(set, value) == 0;
}

__attribute__((constructor)) static void at_start(void) {
  if (strcmp(program_invocation_short_name, "WebKitWebProcess") != 0) return;
  if (is("KESTROVE_TEST_GL_CRASH", "always") ||
      (is("KESTROVE_TEST_GL_CRASH", "hardware") && !is("LIBGL_ALWAYS_SOFTWARE", "1"))) {
    fprintf(stderr, "EGL driver (test stand-in): crashed as the process started. Aborting...\n");
    fflush(stderr);
    abort();
  }
  if (is("KESTROVE_TEST_GL_CRASH", "hang") ||
      (is("KESTROVE_TEST_GL_CRASH", "hang-hardware") && !is("LIBGL_ALWAYS_SOFTWARE", "1"))) {
    fprintf(stderr, "EGL driver (test stand-in): hangs as the process starts\n");
    fflush(stderr);
    for (;;) pause();
  }
}
