// The exported tray menu as a status-bar host sees it over D-Bus
// (com.canonical.dbusmenu), on a private session bus.
#include "platform/gtk/tray_menu.h"

#include "base/display_text.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kestrove {
namespace {

constexpr const char* kPath = "/StatusNotifierItem/Menu";
constexpr const char* kInterface = "com.canonical.dbusmenu";

MenuEntry line(const std::string& text) { return {MenuEntry::Kind::kItem, "line-" + text, text, false}; }
MenuEntry action(const std::string& id, const std::string& text) { return {MenuEntry::Kind::kItem, id, text, true}; }
MenuEntry separator() { return {MenuEntry::Kind::kSeparator, "", "", true}; }

MenuModel status_menu(const std::vector<std::string>& services) {
  MenuModel menu = {line("● studio"), line("Last run  2026-12-15T09:12:44Z"), separator()};
  for (const auto& s : services) menu.push_back(line(s));
  for (MenuEntry e : {separator(), action("setup", "Open project setup…"), action("poll", "Poll now"),
                      action("refresh", "Refresh status"), separator(), action("quit", "Quit")}) {
    menu.push_back(e);
  }
  return menu;
}

struct Item {
  int id = 0;
  std::string type;   // "" or "separator"
  std::string label;  // as sent: mnemonic marks included
  bool enabled = true;
  bool visible = true;
};

struct Layout {
  guint revision = 0;
  std::vector<Item> items;
};

// A host on its own connection to the bus, counting the menu's signals.
class Host {
 public:
  explicit Host(const std::string& server_name) : server_name_(server_name) {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    EXPECT_NE(address, nullptr) << (error ? error->message : "");
    bus_ = g_dbus_connection_new_for_address_sync(
        address, static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    EXPECT_NE(bus_, nullptr) << (error ? error->message : "");
    subscription_ = g_dbus_connection_signal_subscribe(
        bus_, nullptr, kInterface, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
            gpointer data) { ++static_cast<Host*>(data)->signals[signal]; },
        this, nullptr);
  }
  ~Host() {
    g_dbus_connection_signal_unsubscribe(bus_, subscription_);
    g_object_unref(bus_);
  }

  // A method call on the menu, waited for while the main loop runs (the
  // server answers from it). Every signal the server sent before answering
  // has been counted when this returns.
  GVariant* call(const char* method, GVariant* args, const char* reply_type, bool must_answer = true) {
    // The server sends its signals from idle callbacks: let them go out
    // before the call, so they arrive before its answer.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    GVariant* reply = nullptr;
    bool done = false;
    struct Wait {
      GVariant** reply;
      bool* done;
      bool must_answer;
    } wait{&reply, &done, must_answer};
    g_dbus_connection_call(
        bus_, server_name_.c_str(), kPath, kInterface, method, args,
        reply_type ? G_VARIANT_TYPE(reply_type) : nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto* w = static_cast<Wait*>(data);
          GError* error = nullptr;
          *w->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
          if (w->must_answer) {
            EXPECT_EQ(error, nullptr) << error->message;
          }
          if (error) g_error_free(error);
          *w->done = true;
        },
        &wait);
    while (!done) g_main_context_iteration(nullptr, TRUE);
    // Signals queued just before the answer are dispatched in order, after it.
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
    return reply;
  }

  Layout layout() {
    GVariant* reply = call("GetLayout", g_variant_new("(iias)", 0, -1, nullptr), "(u(ia{sv}av))");
    Layout out;
    GVariant* root = nullptr;
    g_variant_get(reply, "(u@(ia{sv}av))", &out.revision, &root);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      Item item;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, nullptr);
      const gchar* text = nullptr;
      if (g_variant_lookup(props, "type", "&s", &text)) item.type = text;
      if (g_variant_lookup(props, "label", "&s", &text)) item.label = text;
      gboolean enabled = TRUE;
      if (g_variant_lookup(props, "enabled", "b", &enabled)) item.enabled = enabled;
      gboolean visible = TRUE;
      if (g_variant_lookup(props, "visible", "b", &visible)) item.visible = visible;
      out.items.push_back(item);
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return out;
  }

  void click(int id) { event(id, "clicked"); }

  void event(int id, const char* name) {
    GVariant* reply = call("Event", g_variant_new("(isvu)", id, name, g_variant_new_int32(0), 0u), nullptr);
    if (reply) g_variant_unref(reply);
    while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
  }

  std::map<std::string, int> signals;

 private:
  std::string server_name_;
  GDBusConnection* bus_ = nullptr;
  guint subscription_ = 0;
};

// What a host shows for `menu` (its visible items): labels with "_"
// doubled, status lines disabled, separators typed.
void expect_shows(const Layout& layout, const MenuModel& menu) {
  std::vector<Item> shown;
  for (const Item& item : layout.items) {
    if (item.visible) shown.push_back(item);
  }
  ASSERT_EQ(shown.size(), menu.size());
  for (std::size_t i = 0; i < menu.size(); ++i) {
    SCOPED_TRACE(i);
    const Item& item = shown[i];
    if (menu[i].kind == MenuEntry::Kind::kSeparator) {
      EXPECT_EQ(item.type, "separator");
      continue;
    }
    std::string label;
    for (char c : menu[i].text) label += c == '_' ? std::string("__") : std::string(1, c);
    EXPECT_EQ(item.type, "");
    EXPECT_EQ(item.label, label);
    EXPECT_EQ(item.enabled, menu[i].enabled);
  }
}

std::vector<int> ids(const Layout& layout) {
  std::vector<int> out;
  for (const Item& item : layout.items) out.push_back(item.id);
  return out;
}

class TrayMenuOverDBus : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(bus_, nullptr) << "run this on a session bus (tests/integration/with-keyring.sh)";
    menu_ = std::make_unique<TrayMenu>(kPath, [this](const std::string& id) { chosen_.push_back(id); });
    host_ = std::make_unique<Host>(g_dbus_connection_get_unique_name(bus_));
    // The server puts its object on the bus once it has the connection.
    // Not a blocking iteration between the calls: the export may have
    // happened while the last call was waited for, and then no event would
    // ever wake it.
    for (int attempt = 0;; ++attempt) {
      GVariant* reply = host_->call("GetLayout", g_variant_new("(iias)", 0, 0, nullptr), "(u(ia{sv}av))", false);
      if (reply != nullptr) {
        g_variant_unref(reply);
        break;
      }
      ASSERT_LT(attempt, 2000) << "the menu never appeared on the bus";
      g_usleep(5000);
    }
  }
  void TearDown() override {
    host_.reset();
    menu_.reset();
    if (bus_) g_object_unref(bus_);
  }

  // Runs the main loop until the host reads `menu` (a large one is built in
  // slices between other work).
  Layout wait_for(const MenuModel& menu) {
    for (int round = 0; round < 100000; ++round) {
      Layout layout = host_->layout();
      if (layout.items.size() == menu.size() &&
          (menu.empty() || layout.items.back().label == host_label(menu.back()))) {
        return layout;
      }
      // Not blocking: the last slice may have gone out after this layout
      // was read, leaving nothing to wake a blocking iteration.
      g_main_context_iteration(nullptr, FALSE);
    }
    ADD_FAILURE() << "the menu never arrived";
    return {};
  }

  static std::string host_label(const MenuEntry& e) { return e.kind == MenuEntry::Kind::kSeparator ? "" : e.text; }

  GDBusConnection* bus_ = nullptr;
  std::unique_ptr<TrayMenu> menu_;
  std::unique_ptr<Host> host_;
  std::vector<std::string> chosen_;
};

TEST_F(TrayMenuOverDBus, AnEqualMenuSendsNothing) {
  const MenuModel menu = status_menu({"… Atlas · usage", "✓ Atlas · billing", "… KESTROVE_X_TOKEN set"});
  menu_->show(menu);
  const Layout before = host_->layout();
  expect_shows(before, menu);
  host_->signals.clear();

  menu_->show(menu);
  const Layout after = host_->layout();
  EXPECT_TRUE(host_->signals.empty());
  EXPECT_EQ(after.revision, before.revision);
  EXPECT_EQ(ids(after), ids(before));
}

// Each change keeps the ids of the items it does not touch, and a relabel
// is a property change, not a new layout.
TEST_F(TrayMenuOverDBus, ChangesAreMadeInPlace) {
  const MenuModel start = status_menu({"… Atlas · usage", "… Atlas · billing"});
  menu_->show(start);
  const Layout first = host_->layout();

  struct Step {
    const char* name;
    MenuModel menu;
    bool layout_changes;
  };
  const std::vector<Step> steps = {
      {"a service relabelled", status_menu({"✓ Atlas · usage", "… Atlas · billing"}), false},
      {"a service added", status_menu({"✓ Atlas · usage", "… Atlas · billing", "… Borealis · usage"}), true},
      // Lines that go are hidden, and come back in the same item: no new
      // layout, which some hosts answer by closing an open menu.
      {"a service removed", status_menu({"✓ Atlas · usage", "… Borealis · usage"}), false},
      {"the service back", status_menu({"✓ Atlas · usage", "… Atlas · billing", "… Borealis · usage"}), false},
  };
  Layout previous = first;
  MenuModel previous_menu = start;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    host_->signals.clear();
    menu_->show(step.menu);
    const Layout now = host_->layout();
    expect_shows(now, step.menu);
    EXPECT_EQ(host_->signals["LayoutUpdated"] > 0, step.layout_changes);
    EXPECT_EQ(now.revision != previous.revision, step.layout_changes);
    // Items equal in both menus (the header, the actions, Quit) keep their ids.
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(now.items[i].id, previous.items[i].id);
    for (std::size_t k = 1; k <= 6; ++k) {
      EXPECT_EQ(now.items[now.items.size() - k].id, previous.items[previous.items.size() - k].id);
    }
    previous = now;
    previous_menu = step.menu;
  }
  // The relabelled line is still the item it was at the start.
  EXPECT_EQ(previous.items[3].id, first.items[3].id);
}

// While a host has the menu open, the menu takes what that host redraws in
// an open menu, and the rest when it closes. This host is not one the menu
// knows: it gets relabels no wider than the menu, and lines that come or
// go wait (they would change the open menu's size).
TEST_F(TrayMenuOverDBus, AnOpenMenuTakesWhatItsHostDrawsAndTheRestWhenItCloses) {
  menu_->show(status_menu({"… Atlas · usage", "… Atlas · billing"}));
  const Layout before = host_->layout();
  host_->event(0, "opened");
  host_->signals.clear();

  // A service connected and a new one: the first now, the second later.
  const MenuModel added = status_menu({"✓ Atlas · usage", "… Atlas · billing", "… Borealis · usage"});
  menu_->show(added);
  const Layout open = host_->layout();
  expect_shows(open, status_menu({"✓ Atlas · usage", "… Atlas · billing"}));
  EXPECT_EQ(open.revision, before.revision);
  EXPECT_EQ(host_->signals["LayoutUpdated"], 0);
  EXPECT_EQ(ids(open), ids(before));

  // A line that goes waits as well; a later status wins over the one held.
  const MenuModel removed = status_menu({"✓ Atlas · usage"});
  menu_->show(removed);
  expect_shows(host_->layout(), status_menu({"✓ Atlas · usage", "… Atlas · billing"}));
  EXPECT_EQ(host_->signals["LayoutUpdated"], 0);

  host_->event(0, "closed");
  expect_shows(host_->layout(), removed);
  menu_->show(added);
  const Layout after = host_->layout();
  expect_shows(after, added);
  EXPECT_NE(after.revision, before.revision);
}

// GTK hosts (xfce4-panel, waybar) only ask AboutToShow as they open the
// menu and never say "opened" or "closed": the menu counts as open then too.
TEST_F(TrayMenuOverDBus, AboutToShowAloneOpensTheMenu) {
  menu_->show(status_menu({"… Atlas · usage"}));
  const Layout before = host_->layout();
  GVariant* reply = host_->call("AboutToShow", g_variant_new("(i)", 0), "(b)");
  g_variant_unref(reply);

  const MenuModel added = status_menu({"✓ Atlas · usage", "… Borealis · usage"});
  menu_->show(added);
  const Layout open = host_->layout();
  expect_shows(open, status_menu({"✓ Atlas · usage"}));
  EXPECT_EQ(open.revision, before.revision);

  host_->event(0, "closed");
  expect_shows(host_->layout(), added);
}

// waybar asks AboutToShowGroup at every opening and says nothing when the
// menu closes; a chosen item closes it (GTK hides the menu before it sends
// "clicked"). What waited goes out then, so the next opening shows it, and
// that opening holds back again.
TEST_F(TrayMenuOverDBus, AChosenItemClosesAMenuItsHostNeverSaysClosed) {
  const auto open_like_waybar = [&] {
    GVariant* reply = host_->call("AboutToShowGroup", g_variant_new_parsed("([0],)"), "(aiai)");
    g_variant_unref(reply);
  };
  const MenuModel first = status_menu({"… Atlas · usage"});
  menu_->show(first);
  open_like_waybar();
  const MenuModel added = status_menu({"✓ Atlas · usage", "… Borealis · usage"});
  menu_->show(added);  // the relabel now, the new line waits
  expect_shows(host_->layout(), status_menu({"✓ Atlas · usage"}));

  host_->click(host_->layout().items[first.size() - 3].id);  // Refresh status
  EXPECT_EQ(chosen_, std::vector<std::string>{"refresh"});
  expect_shows(host_->layout(), added);

  // Opened again: a host not known takes the relabel, the new line waits.
  open_like_waybar();
  menu_->show(status_menu({"✓ Atlas · usage", "✓ Borealis · usage", "… Cirrus · usage"}));
  expect_shows(host_->layout(), status_menu({"✓ Atlas · usage", "✓ Borealis · usage"}));
}

TEST_F(TrayMenuOverDBus, ChoicesReportTheEntryShownNow) {
  menu_->show({line("Refreshing…"), separator(), action("quit", "Quit")});
  MenuModel menu = status_menu({"… a_b"});
  menu_->show(menu);
  const Layout layout = host_->layout();
  expect_shows(layout, menu);  // "a__b" on the bus
  host_->click(layout.items[menu.size() - 3].id);  // Refresh status
  host_->click(layout.items.back().id);
  host_->click(layout.items[3].id);  // a status line: its own id ("line-…")
  EXPECT_EQ(chosen_, (std::vector<std::string>{"refresh", "quit", "line-… a_b"}));
}

// Collector texts reach the menu as they are, except what D-Bus cannot
// carry: bytes that are not UTF-8 and texts of unbounded length.
TEST_F(TrayMenuOverDBus, LabelsAreValidUtf8AndBounded) {
  const std::string flood(100000, 'x');
  menu_->show({line("bad \xff byte"), line(flood), separator(), action("quit", "Quit")});
  const Layout layout = host_->layout();
  ASSERT_EQ(layout.items.size(), 4u);
  EXPECT_EQ(layout.items[0].label, "bad \xEF\xBF\xBD byte");
  EXPECT_LE(layout.items[1].label.size(), kDisplayTextLimit);
  EXPECT_EQ(layout.items[1].label.rfind("xxxx", 0), 0u);
  EXPECT_EQ(layout.items[3].label, "Quit");
}

TEST_F(TrayMenuOverDBus, ALargeMenuIsBuiltAsideThenShownWhole) {
  std::vector<std::string> many;
  for (int i = 0; i < 5000; ++i) many.push_back("… P" + std::to_string(i / 10) + " · s" + std::to_string(i));
  const MenuModel big = status_menu(many);
  menu_->show(status_menu({"… Atlas · usage"}));
  menu_->show(big);
  // Whenever the host looks, it sees the old menu or the new one, never a
  // part of it.
  Layout layout;
  for (;;) {
    layout = host_->layout();
    ASSERT_TRUE(layout.items.size() == big.size() || layout.items.size() == 10u) << layout.items.size();
    if (layout.items.size() == big.size()) break;
    g_main_context_iteration(nullptr, FALSE);  // not blocking, as in wait_for
  }
  expect_shows(layout, big);

  // A later menu wins over one still being built.
  std::vector<std::string> other = many;
  other.resize(3000);
  menu_->show(status_menu(other));
  const MenuModel small = status_menu({"✓ Atlas · usage"});
  menu_->show(small);
  expect_shows(wait_for(small), small);
  host_->click(host_->layout().items.back().id);
  EXPECT_EQ(chosen_, std::vector<std::string>{"quit"});
}

}  // namespace
}  // namespace kestrove
