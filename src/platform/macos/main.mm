// Kestrove on macOS: a menu-bar app that watches over and sets up the
// Kestrove collector.
#import <AppKit/AppKit.h>

#include <unistd.h>

#include <cstdio>

#include "app/app.h"
#include "base/process.h"
#include "platform/macos/keychain_store.h"
#include "platform/macos/mac_desktop.h"
#include "shell/bridge.h"
#include "shell/process_start.h"
#include "shell/startup.h"

int main() {
  kestrove::prepare_process();

  @autoreleasepool {
    // An uncaught Objective-C exception (in WebKit, a delegate) ends the app
    // with a crash report instead of being logged while the app goes on in
    // an unknown state. Info.plist says so too; registered here as well, so
    // that it holds however the executable is started.
    [[NSUserDefaults standardUserDefaults] registerDefaults:@{@"NSApplicationCrashOnExceptions" : @YES}];
    if ([NSApplication sharedApplication] == nil) {
      kestrove::end_abnormally("error while running the app", "no application object");
    }

    kestrove::KeychainStore secrets;
    kestrove::App* app_handle = nullptr;
    kestrove::MacDesktop desktop(kestrove::page_command_handler(&app_handle));
    kestrove::App app(desktop, secrets);
    app_handle = &app;

    kestrove::queue_startup_hook(app);
    const int code = desktop.run();

    // Every collector run still in flight is ended (at most a few seconds);
    // workers are not waited for, and nothing is saved at exit: every lasting
    // item was written when it changed. The app handle stays alive for them
    // until the process is gone.
    kestrove::end_every_run();
    std::fflush(nullptr);
    _exit(code);
  }
}
