// Asks the Wayland compositor for an xdg-activation token and prints it, as
// a launcher or a notification server hands one to the program it starts or
// the window it raises. Tests use it to play that launcher. The token is
// asked for without an input event, which compositors may refuse; then this
// prints nothing and exits with 1.
#include <stdio.h>
#include <string.h>

#include <wayland-client.h>

#include "xdg-activation-v1-client-protocol.h"

static struct xdg_activation_v1* activation;
static char token[4097];
static int done;

static void global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                   uint32_t version) {
  (void)data;
  (void)version;
  if (strcmp(interface, xdg_activation_v1_interface.name) == 0) {
    activation = wl_registry_bind(registry, name, &xdg_activation_v1_interface, 1);
  }
}

static void global_remove(void* data, struct wl_registry* registry, uint32_t name) {
  (void)data;
  (void)registry;
  (void)name;
}

static const struct wl_registry_listener registry_listener = {global, global_remove};

static void token_done(void* data, struct xdg_activation_token_v1* t, const char* text) {
  (void)data;
  (void)t;
  snprintf(token, sizeof token, "%s", text);
  done = 1;
}

static const struct xdg_activation_token_v1_listener token_listener = {token_done};

int main(int argc, char** argv) {
  struct wl_display* display = wl_display_connect(NULL);
  if (display == NULL) {
    fputs("activation-token: no Wayland display\n", stderr);
    return 1;
  }
  struct wl_registry* registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &registry_listener, NULL);
  wl_display_roundtrip(display);
  if (activation == NULL) {
    fputs("activation-token: the compositor has no xdg-activation\n", stderr);
    return 1;
  }
  struct xdg_activation_token_v1* request = xdg_activation_v1_get_activation_token(activation);
  xdg_activation_token_v1_add_listener(request, &token_listener, NULL);
  if (argc > 1) xdg_activation_token_v1_set_app_id(request, argv[1]);
  xdg_activation_token_v1_commit(request);
  while (!done && wl_display_roundtrip(display) != -1) {
  }
  xdg_activation_token_v1_destroy(request);
  wl_display_disconnect(display);
  if (!done || token[0] == '\0') return 1;
  puts(token);
  return 0;
}
