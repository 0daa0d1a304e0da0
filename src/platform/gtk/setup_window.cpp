#include "platform/gtk/setup_window.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif

#include "base/platform_words.h"
#include "desktop/embedded.h"
#include "desktop/page_restarts.h"
#include "desktop/safe_rendering.h"
#include "desktop/window_raise.h"
#include "shell/page_bridge.h"

namespace kestrove {
namespace {

using nlohmann::json;

bool is_app_uri(const char* uri) { return uri != nullptr && kestrove::is_app_uri(uri); }

void serve_app_scheme(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (!is_app_uri(webkit_uri_scheme_request_get_uri(request)) || path == nullptr ||
      std::string_view(path) != kPagePath) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(kestrove_index_html, kestrove_index_html_size, nullptr);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(kestrove_index_html_size));
  webkit_uri_scheme_response_set_content_type(response, "text/html; charset=utf-8");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// One web context for the life of the process: the app's scheme is
// registered once. Tuned for one small page served from memory (measured in
// docs/performance.md): nothing is kept on disk (an ephemeral data manager:
// no caches, no cookies or storage between windows; the page keeps none),
// and the smallest cache model.
WebKitWebContext* app_web_context() {
  static WebKitWebContext* context = [] {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    auto* c = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, nullptr));
    g_object_unref(data);
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(c, kAppScheme, serve_app_scheme, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(c);
    webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
    return c;
  }();
  return context;
}

struct Private {
  PageCommandHandler page_commands;
  SetupWindowHooks hooks;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* stopped_message = nullptr;  // shown in place of the view once it gives up
  WebKitUserContentManager* content = nullptr;
  PageRestarts restarts;  // a page that keeps ending is not reloaded in a loop
  std::chrono::seconds show_limit{20};  // for each web process to show the page
  unsigned show_timer = 0;
  bool destroyed = false;

  // Loads the page, which its web process has show_limit to show.
  void load() {
    stop_show_timer();
    show_timer = g_timeout_add_seconds(static_cast<guint>(show_limit.count()), on_show_limit, this);
    webkit_web_view_load_uri(view, kPageUri);
  }

  void stop_show_timer() {
    if (show_timer != 0) g_source_remove(show_timer);
    show_timer = 0;
  }

  // A web process that never shows the page (a graphics stack that hangs as
  // it comes up) is ended, and counts as one that could not start.
  static gboolean on_show_limit(gpointer data) {
    auto* self = static_cast<Private*>(data);
    self->show_timer = 0;
    if (std::optional<PageEndStep> step = self->restarts.after_show_limit(PageRestarts::Clock::now())) {
      std::fprintf(stderr, "kestrove-setup-window: the page's web process did not show the page within %d seconds\n",
                   static_cast<int>(self->show_limit.count()));
      // Its end is one asked for: the terminated signal leaves it alone.
      webkit_web_view_terminate_web_process(self->view);
      self->follow(*step);
    }
    return G_SOURCE_REMOVE;
  }

  // The page's web process ended (a crash, or the system ended it to free
  // memory): load the page afresh, unless it keeps ending.
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* self = static_cast<Private*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->view != view) return;
    self->follow(self->restarts.after_end(PageRestarts::Clock::now()));
  }

  void follow(PageEndStep step) {
    switch (step) {
      case PageEndStep::kReload:
        break;
      case PageEndStep::kReloadSafely:
        use_safe_rendering();
        if (hooks.on_safe_rendering) hooks.on_safe_rendering();
        break;
      case PageEndStep::kGiveUp:
        stop_show_timer();
        give_up();
        return;
    }
    load();
  }

  void give_up() {
    if (restarts.stop_reason() == PageStopReason::kGraphics) {
      const std::string output = hooks.engine_output ? hooks.engine_output() : std::string();
      const std::string message = graphics_stopped_message(engine_failure_line(output));
      gtk_label_set_text(GTK_LABEL(stopped_message), message.c_str());
      std::fprintf(stderr, "kestrove-setup-window: %s\n", std::string(platform_words().page_graphics_failed).c_str());
    }
    gtk_widget_hide(GTK_WIDGET(view));
    gtk_widget_show(stopped_message);
  }

  // The page's process is up: a later end is not a failure to start.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* self = static_cast<Private*>(data);
    self->restarts.page_shown();
    self->stop_show_timer();
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (!is_app_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
    }
    return FALSE;  // WebKit's default for everything else
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* self = static_cast<Private*>(data);
    // Only the app's own page may call native commands.
    if (self->view == nullptr || !is_app_uri(webkit_web_view_get_uri(self->view))) {
      webkit_script_message_reply_return_error_message(reply, kForeignPageRefusal);
      return TRUE;
    }
    char* text = jsc_value_to_json(value, 0);
    std::optional<PageCall> call = parse_page_call(text ? text : "");
    g_free(text);
    if (!call) {
      webkit_script_message_reply_return_error_message(reply, kMalformedCall);
      return TRUE;
    }
    const std::string name = call->command;
    const json& args = call->args;

    JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    webkit_script_message_reply_ref(reply);
    auto answer = [context, reply](bool ok, const json& result) {
      if (ok) {
        std::string encoded = result.dump(-1, ' ', false, json::error_handler_t::replace);
        JSCValue* js = jsc_value_new_from_json(context, encoded.c_str());
        webkit_script_message_reply_return_value(reply, js);
        g_object_unref(js);
      } else {
        std::string message = result.is_string() ? result.get<std::string>() : result.dump();
        webkit_script_message_reply_return_error_message(reply, message.c_str());
      }
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (!self->page_commands(name, args, answer)) answer(false, json("Command " + name + " not found"));
    return TRUE;
  }

  // The window has the user's attention: it no longer asks for it.
  static gboolean on_focus_in(GtkWidget* window, GdkEvent*, gpointer) {
    gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
    return FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<Private*>(data);
    self->destroyed = true;
    self->stop_show_timer();
    self->window = nullptr;
    self->view = nullptr;
    if (self->hooks.on_destroyed) self->hooks.on_destroyed();
  }
};

class WebSetupWindow : public SetupWindow {
 public:
  explicit WebSetupWindow(std::unique_ptr<Private> p) : p_(std::move(p)) {}

  ~WebSetupWindow() override {
    if (!p_->destroyed && p_->window != nullptr) {
      p_->hooks.on_destroyed = nullptr;
      gtk_widget_destroy(p_->window);
    }
    p_->stop_show_timer();
    g_signal_handlers_disconnect_by_data(p_->content, p_.get());
    g_object_unref(p_->content);
  }

  void present(const std::string& activation_token) override {
    if (p_->window == nullptr) return;
    GtkWindow* window = GTK_WINDOW(p_->window);
    GdkDisplay* display = gtk_widget_get_display(p_->window);
    bool wayland = false;
#ifdef GDK_WINDOWING_WAYLAND
    wayland = GDK_IS_WAYLAND_DISPLAY(display);
#endif
    const WindowRaise raise =
        plan_window_raise(wayland ? WindowSystem::kWayland : WindowSystem::kX11, activation_token);
    if (raise.hand_token) {
#ifdef GDK_WINDOWING_WAYLAND
      // GTK 3 activates with the display's token when it has one, and
      // otherwise asks the compositor for one of its own (which is refused).
      if (wayland) gdk_wayland_display_set_startup_notification_id(display, activation_token.c_str());
#endif
      // On X11 the token carries the time of the user's action.
      if (!wayland) gtk_window_set_startup_id(window, activation_token.c_str());
    }
    if (raise.present) gtk_window_present(window);
    if (raise.remap && !gtk_window_is_active(window)) {
      // A window mapped afresh comes up where the user is; the widgets, the
      // web view and its page stay as they were. One the user has in front
      // of them already stays as it is.
      gtk_widget_hide(p_->window);
      gtk_widget_show(p_->window);
    }
    if (raise.ask_attention && !gtk_window_is_active(window)) gtk_window_set_urgency_hint(window, TRUE);
  }

 private:
  std::unique_ptr<Private> p_;
};

}  // namespace

void use_safe_rendering() {
  for (const EnvironmentSetting& setting : safe_rendering_environment()) {
    g_setenv(std::string(setting.name).c_str(), std::string(setting.value).c_str(), TRUE);
  }
}

std::unique_ptr<SetupWindow> create_setup_window(const PageCommandHandler& page_commands, SetupWindowHooks hooks) {
  auto p = std::make_unique<Private>();
  p->page_commands = page_commands;
  p->restarts = PageRestarts(hooks.safe_rendering);
  const PageShowLimit show_limit = page_show_limit(std::getenv(kPageShowLimitVariable));
  if (show_limit.problem) std::fprintf(stderr, "kestrove-setup-window: %s\n", show_limit.problem->c_str());
  p->show_limit = show_limit.limit;
  if (hooks.safe_rendering) use_safe_rendering();
  p->hooks = std::move(hooks);

  p->content = webkit_user_content_manager_new();
  WebKitUserScript* words = webkit_user_script_new(platform_script(platform_words().page_words).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(p->content, words);
  webkit_user_script_unref(words);
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(p->content, script);
  webkit_user_script_unref(script);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(p->content, kBridgeHandlerName, nullptr)) {
    g_object_unref(p->content);
    return nullptr;
  }
  g_signal_connect(p->content, "script-message-with-reply-received::kestrove", G_CALLBACK(Private::on_message),
                   p.get());

  // The window is shown first and the web engine set up after: it comes up
  // while the view is made, and the page follows into it.
  p->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(p->window), "Kestrove setup");
  gtk_window_set_default_size(GTK_WINDOW(p->window), 720, 680);
  GdkGeometry minimum{};
  minimum.min_width = 560;
  minimum.min_height = 520;
  gtk_window_set_geometry_hints(GTK_WINDOW(p->window), nullptr, &minimum, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(GTK_WINDOW(p->window), GTK_WIN_POS_CENTER);
  // A window like any other: the app's icon (the default one, see
  // setup_window_main.cpp), a taskbar entry, a place in Alt-Tab, so that it
  // is found again after a trip to the browser.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  p->stopped_message = gtk_label_new(std::string(platform_words().page_stopped).c_str());
  gtk_label_set_line_wrap(GTK_LABEL(p->stopped_message), TRUE);
  gtk_label_set_justify(GTK_LABEL(p->stopped_message), GTK_JUSTIFY_CENTER);
  gtk_widget_set_margin_start(p->stopped_message, 24);
  gtk_widget_set_margin_end(p->stopped_message, 24);
  gtk_box_pack_start(GTK_BOX(box), p->stopped_message, TRUE, TRUE, 0);
  gtk_widget_set_no_show_all(p->stopped_message, TRUE);
  gtk_container_add(GTK_CONTAINER(p->window), box);
  g_signal_connect(p->window, "destroy", G_CALLBACK(Private::on_destroy), p.get());
  g_signal_connect(p->window, "focus-in-event", G_CALLBACK(Private::on_focus_in), nullptr);
  gtk_widget_show_all(p->window);
  gdk_display_flush(gtk_widget_get_display(p->window));

  p->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app_web_context(),
                                         "user-content-manager", p->content, nullptr));
  if (p->view == nullptr) {
    g_signal_handlers_disconnect_by_data(p->window, p.get());
    gtk_widget_destroy(p->window);
    g_object_unref(p->content);
    return nullptr;
  }
  WebKitSettings* settings = webkit_web_view_get_settings(p->view);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Accelerated compositing "on demand" cost 87 MB more for this page.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(p->view, "decide-policy", G_CALLBACK(Private::on_decide_policy), nullptr);
  g_signal_connect(p->view, "web-process-terminated", G_CALLBACK(Private::on_web_process_terminated), p.get());
  g_signal_connect(p->view, "load-changed", G_CALLBACK(Private::on_load_changed), p.get());
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(p->view), TRUE, TRUE, 0);
  gtk_box_reorder_child(GTK_BOX(box), GTK_WIDGET(p->view), 0);
  p->load();
  gtk_widget_show(GTK_WIDGET(p->view));
  return std::make_unique<WebSetupWindow>(std::move(p));
}

}  // namespace kestrove
