#include "desktop/status_item.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>

namespace kestrove {
namespace {

// The icon name itself follows the attention state (hosts that redraw only
// on a new icon name see it), the status says the same, and the tooltip is
// the title and nothing else.
TEST(StatusItem, TheIconNameFollowsTheAttentionState) {
  EXPECT_EQ(status_item_look({false, "Kestrove — ● studio"}),
            (StatusItemLook{"kestrove-tray-symbolic", "Active", "Kestrove — ● studio"}));
  EXPECT_EQ(status_item_look({true, "Kestrove — Collector not reachable"}),
            (StatusItemLook{"kestrove-tray-attention-symbolic", "NeedsAttention",
                            "Kestrove — Collector not reachable"}));
}

TEST(StatusItem, TheTitleIsValidUtf8AndBounded) {
  EXPECT_EQ(status_item_look({false, "bad \xff byte"}).title, "bad \xEF\xBF\xBD byte");
  const std::string title = status_item_look({true, std::string(100000, 'x')}).title;
  EXPECT_LE(title.size(), kStatusTitleLimit);
  EXPECT_EQ(title.rfind("xxxx", 0), 0u);
}

TEST(NoTrayNotice, ShortEnoughForABannerWithTheWholeAdviceOnStandardError) {
  const std::string gnome_body =
      "Start Kestrove again to open it. For the icon: install gnome-shell-extension-appindicator.";
  const std::string other_body = "Start Kestrove again to open it. For the icon: add a tray to your panel.";
  struct Case {
    const char* desktop;
    const std::string& body;
  } cases[] = {
      {"GNOME", gnome_body},         {"ubuntu:GNOME", gnome_body}, {"gnome", gnome_body},
      {"GNOME-Flashback:GNOME", gnome_body}, {"XFCE", other_body}, {"KDE", other_body},
      {"GNOMEISH", other_body},      {"", other_body},             {nullptr, other_body},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.desktop ? c.desktop : "(unset)");
    const NoTrayNotice notice = no_tray_notice(c.desktop);
    EXPECT_EQ(notice.title, "Kestrove has no tray icon here");
    EXPECT_EQ(notice.body, c.body);
    // The way back to the app comes first, within what a one-line banner shows.
    EXPECT_EQ(notice.body.rfind("Start Kestrove again to open it.", 0), 0u);
    EXPECT_NE(notice.full.find("start Kestrove again to open its window"), std::string::npos);
    EXPECT_NE(notice.full.find("gnome-shell-extension-appindicator"), std::string::npos);
  }
}

TEST(NoTrayNotice, WaitsHalfAMinuteUnlessToldOtherwise) {
  struct Case {
    const char* value;
    unsigned seconds;
  } cases[] = {{nullptr, 30}, {"8", 8}, {"1", 1}, {"600", 600}, {"0", 30}, {"601", 30},
               {"-5", 30},    {"5s", 30}, {"", 30}, {" 5", 30}, {"99999999999999999999", 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(no_tray_notice_seconds(c.value), c.seconds);
  }
}

// The tray holds a display only where GTK would pick X11: under Wayland
// (GTK's first choice when both are named) it holds none.
TEST(TrayDisplay, OnlyWhereGtkWouldPickX11) {
  struct Case {
    const char* display;
    const char* wayland;
    const char* backend;
    bool wanted;
  } cases[] = {
      {":0", nullptr, nullptr, true},        {":0", "", nullptr, true},
      {":0", "wayland-0", nullptr, false},   {":0", "wayland-0", "x11", true},
      {":0", "wayland-0", "x11,wayland", true}, {":0", "wayland-0", " x11 ", true},
      {":0", nullptr, "wayland", false},     {":0", "wayland-0", "wayland,x11", false},
      {":0", "wayland-0", "*", false},       {":0", nullptr, "*", true},
      {":0", nullptr, "broadway", false},    {":0", nullptr, "", true},
      {nullptr, nullptr, nullptr, false},    {"", nullptr, "x11", false},
      {nullptr, "wayland-0", "x11", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.display ? c.display : "(unset)") + " | " + (c.wayland ? c.wayland : "(unset)") +
                 " | " + (c.backend ? c.backend : "(unset)"));
    EXPECT_EQ(tray_x11_display_wanted(c.display, c.wayland, c.backend), c.wanted);
  }
}

// A watcher whose name is owned before its object answers is asked again;
// one that refuses the item, or has gone, is not.
TEST(WatcherRegistration, OnlyANotReadyWatcherIsAskedAgain) {
  struct Case {
    const char* error;
    bool again;
  } cases[] = {
      {"org.freedesktop.DBus.Error.UnknownObject", true},  // Plasma's kded before it loads the watcher
      {"org.freedesktop.DBus.Error.UnknownMethod", true},  // GLib's answer for a path with nothing there
      {"org.freedesktop.DBus.Error.UnknownInterface", true},
      {"org.freedesktop.DBus.Error.NoReply", true},
      {"org.freedesktop.DBus.Error.Timeout", true},
      {kRegisterTimedOut, true},
      {"org.freedesktop.DBus.Error.Failed", false},
      {"org.freedesktop.DBus.Error.AccessDenied", false},
      {"org.freedesktop.DBus.Error.InvalidArgs", false},
      {"org.freedesktop.DBus.Error.ServiceUnknown", false},  // gone: its successor is asked anew
      {"org.freedesktop.DBus.Error.NameHasNoOwner", false},
      {"org.kde.StatusNotifierWatcher.Error.Refused", false},
      {"org.freedesktop.DBus.Error.UnknownObjectX", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(watcher_not_ready(c.error), c.again);
  }
}

TEST(WatcherRegistration, AsksLessOftenAndThenNoMore) {
  const unsigned first[] = {500, 1000, 2000, 4000, 8000, 8000};
  unsigned total_ms = 0;
  for (unsigned retries = 0; retries < kWatcherRetries; ++retries) {
    SCOPED_TRACE(retries);
    const std::optional<unsigned> wait = watcher_retry_ms(retries);
    ASSERT_TRUE(wait.has_value());
    if (retries < std::size(first)) {
      EXPECT_EQ(*wait, first[retries]);
    }
    EXPECT_LE(*wait, 8000u);
    total_ms += *wait;
  }
  // About five minutes, then no more.
  EXPECT_GE(total_ms, 270000u);
  EXPECT_LE(total_ms, 330000u);
  EXPECT_EQ(watcher_retry_ms(kWatcherRetries), std::nullopt);
  EXPECT_EQ(watcher_retry_ms(1000), std::nullopt);
  EXPECT_EQ(watcher_retry_ms(~0u), std::nullopt);
}

TEST(WatcherRegistration, AHostOrAnotherItemSaysTheWatcherIsReady) {
  struct Case {
    const char* member;
    bool ready;
  } cases[] = {
      {"StatusNotifierHostRegistered", true},    {"StatusNotifierItemRegistered", true},
      {"StatusNotifierHostUnregistered", false}, {"StatusNotifierItemUnregistered", false},
      {"PropertiesChanged", false},              {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    EXPECT_EQ(watcher_signal_says_ready(c.member), c.ready);
  }
}

}  // namespace
}  // namespace kestrove
