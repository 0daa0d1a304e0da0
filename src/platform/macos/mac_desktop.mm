#include "platform/macos/mac_desktop.h"

#import <AppKit/AppKit.h>
#include <dispatch/dispatch.h>
#include <unistd.h>

#include <cstdio>

#include "base/detached_process.h"
#include "base/display_text.h"
#include "base/os_error.h"
#include "collector/ready_services.h"
#include "desktop/embedded.h"
#include "platform/macos/ns_text.h"
#include "platform/macos/setup_window.h"

// Sends the identifier of a chosen menu item to the desktop's handler.
@interface KestroveMenuTarget : NSObject
- (instancetype)initWithHandler:(std::function<void(const std::string&)>*)handler;
- (void)choose:(NSMenuItem*)item;
@end

@implementation KestroveMenuTarget {
  std::function<void(const std::string&)>* _handler;
}

- (instancetype)initWithHandler:(std::function<void(const std::string&)>*)handler {
  if ((self = [super init])) _handler = handler;
  return self;
}

- (void)choose:(NSMenuItem*)item {
  NSString* identifier = item.representedObject;
  if (identifier != nil && *_handler) (*_handler)(kestrove::std_string(identifier));
}

@end

namespace kestrove {
namespace {

constexpr const char* kOpenProgram = "/usr/bin/open";
constexpr const char* kOsascriptProgram = "/usr/bin/osascript";
// The image is 44 x 44 pixels: drawn at 22 x 22 points, it is sharp on a
// Retina menu bar and fills the bar's height.
constexpr CGFloat kTrayImagePoints = 22;
constexpr NSInteger kTrayImagePixels = 44;

// The tray image compiled into the app, checked and marked as a template
// (macOS recolours it for a light or dark menu bar); nil with `failure` set
// when it does not decode as a 44 x 44 picture.
NSImage* tray_image(std::string& failure) {
  NSData* png = [NSData dataWithBytes:kestrove_tray_png length:kestrove_tray_png_size];
  NSBitmapImageRep* bitmap = [NSBitmapImageRep imageRepWithData:png];
  if (bitmap == nil) {
    failure = "the status-bar image could not be decoded";
    return nil;
  }
  if (bitmap.pixelsWide != kTrayImagePixels || bitmap.pixelsHigh != kTrayImagePixels) {
    failure = "the status-bar image is not 44 x 44 pixels";
    return nil;
  }
  NSImage* image = [[NSImage alloc] initWithSize:NSMakeSize(kTrayImagePoints, kTrayImagePoints)];
  [image addRepresentation:bitmap];
  // Not `image.template = YES`: `template` is a C++ keyword.
  [image setTemplate:YES];
  return image;
}

}  // namespace

struct MacDesktop::Native {
  NSStatusItem* status_item = nil;
  KestroveMenuTarget* menu_target = nil;
  std::unique_ptr<SetupWindow> setup_window;
};

MacDesktop::MacDesktop(PageCommandHandler page_commands)
    : page_commands_(std::move(page_commands)), native_(std::make_unique<Native>()) {}

MacDesktop::~MacDesktop() {
  native_->setup_window.reset();
  if (native_->status_item != nil) [[NSStatusBar systemStatusBar] removeStatusItem:native_->status_item];
}

bool MacDesktop::run_on_main(std::function<void()> task) {
  if (loop_ended_.load(std::memory_order_acquire)) return false;
  // The main queue is served by the main run loop, also for tasks queued
  // before it starts; they run in the order they were queued.
  std::function<void()> queued = std::move(task);
  dispatch_async(dispatch_get_main_queue(), ^{
    queued();
  });
  return true;
}

std::optional<std::string> MacDesktop::create_tray_icon(const std::string& id,
                                                        std::function<void(const std::string&)> on_menu_action) {
  // Menu-bar only: no Dock icon and no app menu; windows can still be shown
  // and focused.
  [NSApp setActivationPolicy:NSApplicationActivationPolicyAccessory];

  std::string failure;
  NSImage* image = tray_image(failure);
  if (image == nil) return failure;
  NSStatusItem* item = [[NSStatusBar systemStatusBar] statusItemWithLength:NSSquareStatusItemLength];
  if (item == nil || item.button == nil) return std::string("the status-bar icon could not be created");
  item.button.image = image;

  on_menu_action_ = std::move(on_menu_action);
  tray_id_ = id;
  native_->status_item = item;
  native_->menu_target = [[KestroveMenuTarget alloc] initWithHandler:&on_menu_action_];
  apply_menu({});
  return std::nullopt;
}

void MacDesktop::set_tray_menu(const std::string& id, MenuModel menu) {
  run_on_main([this, id, menu = std::move(menu)] {
    if (native_->status_item == nil || id != tray_id_) return;  // no such icon: dropped
    apply_menu(menu);
  });
}

void MacDesktop::apply_menu(const MenuModel& model) {
  @autoreleasepool {
    NSMenu* menu = [[NSMenu alloc] initWithTitle:@""];
    // Items are enabled as the model says, not by AppKit's validation.
    menu.autoenablesItems = NO;
    for (const MenuEntry& entry : model) {
      if (entry.kind == MenuEntry::Kind::kSeparator) {
        [menu addItem:[NSMenuItem separatorItem]];
        continue;
      }
      // No key equivalents; the text is shown as it is.
      NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:ns_string(display_text(entry.text))
                                                    action:@selector(choose:)
                                             keyEquivalent:@""];
      item.target = native_->menu_target;
      item.representedObject = ns_string(entry.id);
      item.enabled = entry.enabled;
      [menu addItem:item];
    }
    native_->status_item.menu = menu;
  }
}

void MacDesktop::show_setup_window() {
  if (!native_->setup_window) {
    // The setup window is the app's only window: closing it ends the app.
    native_->setup_window = create_setup_window(
        page_commands_, [this](const std::string& url) { open_link(url); }, [this] { quit(0); });
    if (!native_->setup_window) return;  // creation failed; the next request tries again
  }
  native_->setup_window->present();
}

void MacDesktop::quit(int code) {
  exit_code_ = code;
  loop_ended_.store(true, std::memory_order_release);
  if (![NSApp isRunning]) {
    std::fflush(nullptr);
    _exit(code);
  }
  [NSApp stop:nil];
  // -stop: takes effect after the next event: post one so the loop ends now.
  NSEvent* wake = [NSEvent otherEventWithType:NSEventTypeApplicationDefined
                                     location:NSZeroPoint
                                modifierFlags:0
                                    timestamp:0
                                 windowNumber:0
                                      context:nil
                                      subtype:0
                                        data1:0
                                        data2:0];
  [NSApp postEvent:wake atStart:YES];
}

std::optional<std::string> MacDesktop::open_link(const std::string& url) {
  // Not waited for (it may live as long as the browser's start).
  if (int error = start_detached(kOpenProgram, {url})) return os_error_text(error);
  return std::nullopt;
}

void MacDesktop::set_tray_state(const std::string&, const TrayState&) {}

void MacDesktop::notify(const std::string& title, const std::string& message, std::function<void()>) {
  // Not waited for; a failure to start is ignored.
  start_detached(kOsascriptProgram, {"-e", notification_script(title, display_text(message))});
}

int MacDesktop::run() {
  [NSApp run];
  loop_ended_.store(true, std::memory_order_release);
  return exit_code_;
}

}  // namespace kestrove
