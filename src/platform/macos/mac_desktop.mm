#include "platform/macos/mac_desktop.h"

#import <AppKit/AppKit.h>
#include <dispatch/dispatch.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "base/detached_process.h"
#include "base/display_text.h"
#include "base/os_error.h"
#include "collector/ready_services.h"
#include "desktop/embedded.h"
#include "desktop/menu_edits.h"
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

// The application's delegate: a second start, and the end of the app asked
// for from outside.
@interface KestroveAppDelegate : NSObject <NSApplicationDelegate>
- (instancetype)initWithReopen:(std::function<void()>)reopen terminate:(std::function<void()>)terminate;
@end

@implementation KestroveAppDelegate {
  std::function<void()> _reopen;
  std::function<void()> _terminate;
}

- (instancetype)initWithReopen:(std::function<void()>)reopen terminate:(std::function<void()>)terminate {
  if ((self = [super init])) {
    _reopen = std::move(reopen);
    _terminate = std::move(terminate);
  }
  return self;
}

// The running app started again (Finder, `open`): it shows its window, as a
// second start does on Linux. AppKit then does nothing more.
- (BOOL)applicationShouldHandleReopen:(NSApplication*)sender hasVisibleWindows:(BOOL)flag {
  if (_reopen) _reopen();
  return NO;
}

// Every request to end the app from outside (a quit Apple event at logout,
// from Activity Monitor or a script) comes here through -terminate:, which
// would end the process with exit(): exit handlers and static destructors
// would then run under workers that still use them. `_terminate` ends the
// app the way its own Quit does and does not return.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  if (_terminate) _terminate();
  return NSTerminateNow;
}

@end

namespace kestrove {
namespace {

// Found through PATH, as the collector's bare name is.
constexpr const char* kOpenProgram = "open";
constexpr const char* kOsascriptProgram = "osascript";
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

NSMenuItem* menu_item(NSString* title, SEL action, NSString* key, NSEventModifierFlags modifiers) {
  NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:title action:action keyEquivalent:key];
  item.keyEquivalentModifierMask = modifiers;
  return item;  // no target: the action goes to the first responder
}

// The main menu. A menu-bar-only app never shows it, but AppKit finds key
// equivalents there: without it Cmd-Q, Cmd-V, Cmd-C, Cmd-X, Cmd-A, Cmd-Z and
// Cmd-W would do nothing in the setup window. Its items act on the first
// responder (the page's field, the window, at last the application, whose
// -terminate: ends the app through its delegate as Quit does).
NSMenu* main_menu() {
  constexpr NSEventModifierFlags kCommand = NSEventModifierFlagCommand;
  NSMenu* app = [[NSMenu alloc] initWithTitle:@"Kestrove"];
  [app addItem:menu_item(@"Quit Kestrove", @selector(terminate:), @"q", kCommand)];
  NSMenu* edit = [[NSMenu alloc] initWithTitle:@"Edit"];
  // AppKit declares undo: and redo: on no public class; the responder chain
  // (the web view, a text field) answers them.
  [edit addItem:menu_item(@"Undo", NSSelectorFromString(@"undo:"), @"z", kCommand)];
  [edit addItem:menu_item(@"Redo", NSSelectorFromString(@"redo:"), @"z", kCommand | NSEventModifierFlagShift)];
  [edit addItem:[NSMenuItem separatorItem]];
  [edit addItem:menu_item(@"Cut", @selector(cut:), @"x", kCommand)];
  [edit addItem:menu_item(@"Copy", @selector(copy:), @"c", kCommand)];
  [edit addItem:menu_item(@"Paste", @selector(paste:), @"v", kCommand)];
  [edit addItem:menu_item(@"Select All", @selector(selectAll:), @"a", kCommand)];
  NSMenu* window = [[NSMenu alloc] initWithTitle:@"Window"];
  [window addItem:menu_item(@"Close Window", @selector(performClose:), @"w", kCommand)];

  NSMenu* bar = [[NSMenu alloc] initWithTitle:@""];
  // The first item is the application menu.
  NSArray<NSMenu*>* menus = @[ app, edit, window ];
  for (NSMenu* menu in menus) {
    NSMenuItem* holder = [[NSMenuItem alloc] initWithTitle:menu.title action:nil keyEquivalent:@""];
    holder.submenu = menu;
    [bar addItem:holder];
  }
  return bar;
}

// Ends the process at once with `code`, as main() does after the loop: no
// exit handlers, no static destructors, workers not waited for.
[[noreturn]] void end_process(int code) {
  std::fflush(nullptr);
  _exit(code);
}

// A status-menu item showing `entry` (not a separator), its choice sent to
// `target`. No key equivalent; the text is shown as it is.
NSMenuItem* status_menu_item(const MenuEntry& entry, KestroveMenuTarget* target) {
  NSMenuItem* item = [[NSMenuItem alloc] initWithTitle:ns_string(entry.text)
                                                action:@selector(choose:)
                                         keyEquivalent:@""];
  item.target = target;
  item.representedObject = ns_string(entry.id);
  item.enabled = entry.enabled;
  return item;
}

}  // namespace

struct MacDesktop::Native {
  NSStatusItem* status_item = nil;
  NSMenu* menu = nil;  // the status item's menu, edited in place
  KestroveMenuTarget* menu_target = nil;
  KestroveAppDelegate* app_delegate = nil;  // NSApp only points to it weakly
  dispatch_source_t sigterm = nil;
  std::unique_ptr<SetupWindow> setup_window;
};

MacDesktop::MacDesktop(PageCommandHandler page_commands)
    : page_commands_(std::move(page_commands)), native_(std::make_unique<Native>()) {
  native_->app_delegate = [[KestroveAppDelegate alloc] initWithReopen:[this] { show_setup_window(); }
                                                            terminate:[this] {
                                                              // Inside -terminate: the loop cannot be left.
                                                              loop_ended_.store(true, std::memory_order_release);
                                                              end_process(0);
                                                            }];
  NSApp.delegate = native_->app_delegate;
  NSApp.mainMenu = main_menu();

  // SIGTERM (a logout's last word, `kill`, a test) ends the app with status
  // 0: the signal is ignored and seen on the main queue instead, which is
  // served also while the status menu is open. The process ends there at
  // once, as after the loop: nothing is saved at exit, and an event posted
  // to stop the loop could wait in the open menu's own tracking loop.
  // Children get SIGTERM back at its default (base/process.cpp).
  std::signal(SIGTERM, SIG_IGN);
  native_->sigterm = dispatch_source_create(DISPATCH_SOURCE_TYPE_SIGNAL, SIGTERM, 0, dispatch_get_main_queue());
  if (native_->sigterm != nil) {
    dispatch_source_set_event_handler(native_->sigterm, ^{
      loop_ended_.store(true, std::memory_order_release);
      end_process(0);
    });
    dispatch_resume(native_->sigterm);
  }
}

MacDesktop::~MacDesktop() {
  if (native_->sigterm != nil) dispatch_source_cancel(native_->sigterm);
  NSApp.delegate = nil;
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
  // The image has no words of its own: VoiceOver reads this.
  [item.button setAccessibilityLabel:@"Kestrove"];

  on_menu_action_ = std::move(on_menu_action);
  tray_id_ = id;
  native_->status_item = item;
  native_->menu_target = [[KestroveMenuTarget alloc] initWithHandler:&on_menu_action_];
  native_->menu = [[NSMenu alloc] initWithTitle:@""];
  // Items are enabled as the model says, not by AppKit's validation.
  native_->menu.autoenablesItems = NO;
  item.menu = native_->menu;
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
    // The one menu is edited where it differs, never replaced: a menu the
    // user has open stays open and shows the new lines (AppKit redraws an
    // open menu whose items change).
    MenuModel menu = bounded_menu(model);
    for (const MenuEdit& edit : menu_edits(shown_menu_, menu)) {
      const auto index = static_cast<NSInteger>(edit.index);
      switch (edit.kind) {
        case MenuEdit::Kind::kChange: {
          if (edit.entry.kind == MenuEntry::Kind::kSeparator) break;  // nothing of a separator changes
          NSMenuItem* item = [native_->menu itemAtIndex:index];
          item.title = ns_string(edit.entry.text);
          item.representedObject = ns_string(edit.entry.id);
          item.enabled = edit.entry.enabled;
          break;
        }
        case MenuEdit::Kind::kInsert:
          if (edit.entry.kind == MenuEntry::Kind::kSeparator) {
            [native_->menu insertItem:[NSMenuItem separatorItem] atIndex:index];
          } else {
            [native_->menu insertItem:status_menu_item(edit.entry, native_->menu_target) atIndex:index];
          }
          break;
        case MenuEdit::Kind::kRemove:
          [native_->menu removeItemAtIndex:index];
          break;
      }
    }
    shown_menu_ = std::move(menu);
  }
}

void MacDesktop::show_setup_window() {
  if (!native_->setup_window) {
    native_->setup_window = create_setup_window(
        page_commands_, [this](const std::string& url) { open_link(url); }, [this] { release_setup_window(); });
    if (!native_->setup_window) return;  // creation failed; the next request tries again
  }
  native_->setup_window->present();
}

void MacDesktop::release_setup_window() {
  // Closing the window ends neither the app nor its status item. The window
  // and its web view go once AppKit has finished closing it, on the main
  // queue; a request meanwhile makes a fresh one.
  SetupWindow* closing = native_->setup_window.release();
  if (closing == nullptr) return;
  dispatch_async(dispatch_get_main_queue(), ^{
    delete closing;
  });
}

void MacDesktop::quit(int code) {
  exit_code_ = code;
  loop_ended_.store(true, std::memory_order_release);
  if (![NSApp isRunning]) end_process(code);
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

bool MacDesktop::placeholder_on_timed_refresh() const { return false; }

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
