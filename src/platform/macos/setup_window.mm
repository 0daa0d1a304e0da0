#include "platform/macos/setup_window.h"

#import <AppKit/AppKit.h>
#import <WebKit/WebKit.h>

#include <nlohmann/json.hpp>

#include "base/platform_words.h"
#include "base/process.h"
#include "desktop/embedded.h"
#include "desktop/page_restarts.h"
#include "platform/macos/ns_text.h"

using nlohmann::json;

namespace kestrove {
namespace {

constexpr CGFloat kWidth = 720;
constexpr CGFloat kHeight = 680;
constexpr CGFloat kMinWidth = 560;
constexpr CGFloat kMinHeight = 520;
constexpr CGFloat kMessageMargin = 24;

// The JSON text of a value WebKit handed over (a dictionary for a call from
// the injected script), or "" when it has no JSON form.
std::string json_text(id body) {
  if (body == nil || ![NSJSONSerialization isValidJSONObject:body]) return std::string();
  NSData* data = [NSJSONSerialization dataWithJSONObject:body options:0 error:nil];
  if (data == nil || data.length == 0) return std::string();
  return std::string(static_cast<const char*>(data.bytes), data.length);
}

// A request for the app's page.
NSURLRequest* page_request() { return [NSURLRequest requestWithURL:[NSURL URLWithString:@(kPageUri)]]; }

// Puts the plain message of a page that kept stopping in place of the web
// view: a wrapping label with centred lines and a margin.
void show_page_stopped(NSWindow* window) {
  NSView* view = window.contentView;
  NSView* content = [[NSView alloc] initWithFrame:view.frame];
  NSTextField* message = [NSTextField wrappingLabelWithString:ns_string(platform_words().page_stopped)];
  message.alignment = NSTextAlignmentCenter;
  message.frame = NSInsetRect(content.bounds, kMessageMargin, kMessageMargin);
  message.autoresizingMask = NSViewWidthSizable | NSViewHeightSizable;
  [content addSubview:message];
  window.contentView = content;
}

// The Foundation form of a JSON value, for a reply to the page (JSON null
// becomes NSNull, which the page sees as null); nil when it has none.
id foundation_value(const json& value) {
  const std::string text = value.dump(-1, ' ', false, json::error_handler_t::replace);
  NSData* data = [NSData dataWithBytes:text.data() length:text.size()];
  return [NSJSONSerialization JSONObjectWithData:data options:NSJSONReadingAllowFragments error:nil];
}

}  // namespace
}  // namespace kestrove

// Serves the page compiled into the app under kestrove://app/index.html, and
// nothing else.
@interface KestroveSchemeHandler : NSObject <WKURLSchemeHandler>
@end

@implementation KestroveSchemeHandler

- (void)webView:(WKWebView*)webView startURLSchemeTask:(id<WKURLSchemeTask>)task {
  NSURL* url = task.request.URL;
  if (url == nil || !kestrove::is_page_document(kestrove::std_string(url.absoluteString))) {
    [task didFailWithError:[NSError errorWithDomain:NSURLErrorDomain code:NSURLErrorFileDoesNotExist userInfo:nil]];
    return;
  }
  NSDictionary* headers = @{
    @"Content-Type" : @"text/html; charset=utf-8",
    @"Content-Length" : [NSString stringWithFormat:@"%lu", kestrove_index_html_size],
    @"Content-Security-Policy" : @(kestrove::kContentSecurityPolicy),
  };
  NSHTTPURLResponse* response = [[NSHTTPURLResponse alloc] initWithURL:url
                                                            statusCode:200
                                                           HTTPVersion:@"HTTP/1.1"
                                                          headerFields:headers];
  [task didReceiveResponse:response];
  [task didReceiveData:[NSData dataWithBytes:kestrove_index_html length:kestrove_index_html_size]];
  [task didFinish];
}

- (void)webView:(WKWebView*)webView stopURLSchemeTask:(id<WKURLSchemeTask>)task {
  // Every task is answered at once in -webView:startURLSchemeTask:.
}

@end

// Hands the page's calls to the core's dispatcher and its answers back.
@interface KestroveBridge : NSObject <WKScriptMessageHandlerWithReply>
- (instancetype)initWithCommands:(const kestrove::PageCommandHandler&)commands
                            runs:(std::shared_ptr<kestrove::RunStop>)runs;
@end

@implementation KestroveBridge {
  kestrove::PageCommandHandler _commands;
  std::shared_ptr<kestrove::RunStop> _runs;  // stopped when the window goes
}

- (instancetype)initWithCommands:(const kestrove::PageCommandHandler&)commands
                            runs:(std::shared_ptr<kestrove::RunStop>)runs {
  if ((self = [super init])) {
    _commands = commands;
    _runs = std::move(runs);
  }
  return self;
}

- (void)userContentController:(WKUserContentController*)controller
      didReceiveScriptMessage:(WKScriptMessage*)message
                 replyHandler:(void (^)(id _Nullable reply, NSString* _Nullable errorMessage))replyHandler {
  // Only the main frame of the app's own page may call native commands.
  WKFrameInfo* frame = message.frameInfo;
  WKSecurityOrigin* origin = frame.securityOrigin;
  if (!frame.isMainFrame || ![origin.protocol isEqualToString:@(kestrove::kAppScheme)] ||
      ![origin.host isEqualToString:@"app"] ||
      !kestrove::is_app_uri(kestrove::std_string(message.webView.URL.absoluteString))) {
    replyHandler(nil, @(kestrove::kForeignPageRefusal));
    return;
  }
  std::optional<kestrove::PageCall> call = kestrove::parse_page_call(kestrove::json_text(message.body));
  if (!call) {
    replyHandler(nil, @(kestrove::kMalformedCall));
    return;
  }
  const std::string name = call->command;
  void (^reply)(id, NSString*) = [replyHandler copy];
  // Called once, on the main thread.
  auto answer = [reply](bool ok, const json& result) {
    if (!ok) {
      reply(nil, kestrove::ns_string(result.is_string() ? result.get<std::string>() : result.dump()));
      return;
    }
    id value = kestrove::foundation_value(result);
    if (value == nil) {
      reply(nil, @"The answer could not be passed to the page.");
      return;
    }
    reply(value, nil);
  };
  // The command's collector runs belong to this window (shell/bridge.h).
  kestrove::ScopedRunStop owned_by_window(_runs);
  if (!_commands(name, call->args, answer)) answer(false, json("Command " + name + " not found"));
}

@end

// Window and view delegate: keeps the view on the app's page, sends followed
// links to the browser, loads the page again when its web process ended, and
// reports the window's closing.
@interface KestroveSetupDelegate : NSObject <WKNavigationDelegate, WKUIDelegate, NSWindowDelegate>
- (instancetype)initWithOpenOutside:(std::function<void(const std::string&)>)openOutside
                           onClosed:(std::function<void()>)onClosed;
@end

@implementation KestroveSetupDelegate {
  std::function<void(const std::string&)> _openOutside;
  std::function<void()> _onClosed;
  kestrove::PageRestarts _restarts;  // a page that keeps ending is not reloaded in a loop
}

- (instancetype)initWithOpenOutside:(std::function<void(const std::string&)>)openOutside
                           onClosed:(std::function<void()>)onClosed {
  if ((self = [super init])) {
    _openOutside = std::move(openOutside);
    _onClosed = std::move(onClosed);
  }
  return self;
}

- (void)webView:(WKWebView*)webView
    decidePolicyForNavigationAction:(WKNavigationAction*)action
                    decisionHandler:(void (^)(WKNavigationActionPolicy))decisionHandler {
  const std::string url = kestrove::std_string(action.request.URL.absoluteString);
  kestrove::NavigationTarget target = kestrove::NavigationTarget::kNewWindow;
  if (action.targetFrame != nil) {
    target = action.targetFrame.isMainFrame ? kestrove::NavigationTarget::kMainFrame
                                            : kestrove::NavigationTarget::kSubframe;
  }
  const bool followed = action.navigationType == WKNavigationTypeLinkActivated;
  switch (kestrove::decide_navigation(url, target, followed)) {
    case kestrove::NavigationDecision::kAllow:
      decisionHandler(WKNavigationActionPolicyAllow);
      return;
    case kestrove::NavigationDecision::kOpenOutside:
      decisionHandler(WKNavigationActionPolicyCancel);
      if (_openOutside) _openOutside(url);
      return;
    case kestrove::NavigationDecision::kRefuse:
      decisionHandler(WKNavigationActionPolicyCancel);
      return;
  }
}

// The page's web process ended (a crash, or the system ended it to free
// memory): load the page afresh, unless it keeps ending. The window lets go
// of this delegate before it closes the view, so its own end is not seen.
- (void)webViewWebContentProcessDidTerminate:(WKWebView*)webView {
  if (_restarts.reload_after_end(kestrove::PageRestarts::Clock::now())) {
    [webView loadRequest:kestrove::page_request()];
    return;
  }
  if (webView.window != nil) kestrove::show_page_stopped(webView.window);
}

// New windows are never made: a followed link was already handed to the
// browser by the navigation decision above.
- (WKWebView*)webView:(WKWebView*)webView
    createWebViewWithConfiguration:(WKWebViewConfiguration*)configuration
               forNavigationAction:(WKNavigationAction*)action
                    windowFeatures:(WKWindowFeatures*)features {
  return nil;
}

- (void)windowWillClose:(NSNotification*)notification {
  if (_onClosed) _onClosed();
}

@end

namespace kestrove {
namespace {

class WebSetupWindow : public SetupWindow {
 public:
  WebSetupWindow(NSWindow* window, WKWebView* view, KestroveSetupDelegate* delegate,
                 std::shared_ptr<RunStop> runs)
      : window_(window), view_(view), delegate_(delegate), runs_(std::move(runs)) {}

  ~WebSetupWindow() override {
    // The collector runs of the page's calls still in flight end with it.
    runs_->stop();
    // The content controller keeps its handlers: let them go with the window.
    [view_.configuration.userContentController removeAllScriptMessageHandlers];
    window_.delegate = nil;
    view_.navigationDelegate = nil;
    view_.UIDelegate = nil;
    delegate_ = nil;  // held here: the window and view only point to it weakly
    [window_ close];
  }

  void present() override {
    // An accessory app is not active by itself, and a window it shows from
    // its status menu may stay behind the active app's windows. From macOS
    // 14, -activate only asks for activation ("doesn't guarantee app
    // activation"), so it is not used: -activateIgnoringOtherApps: activates
    // "regardless" on every version, -makeKeyAndOrderFront: makes the window
    // key, and -orderFrontRegardless moves it to the front "even if its
    // application isn't active", should activation still be refused.
    [NSApp activateIgnoringOtherApps:YES];
    [window_ makeKeyAndOrderFront:nil];
    [window_ orderFrontRegardless];
  }

 private:
  NSWindow* window_;
  WKWebView* view_;
  KestroveSetupDelegate* delegate_;
  std::shared_ptr<RunStop> runs_;
};

}  // namespace

std::unique_ptr<SetupWindow> create_setup_window(const PageCommandHandler& page_commands,
                                                 std::function<void(const std::string&)> open_outside,
                                                 std::function<void()> on_closed) {
  @autoreleasepool {
    WKWebViewConfiguration* configuration = [[WKWebViewConfiguration alloc] init];
    [configuration setURLSchemeHandler:[[KestroveSchemeHandler alloc] init] forURLScheme:@(kAppScheme)];
    configuration.preferences.javaScriptCanOpenWindowsAutomatically = NO;

    WKUserContentController* content = configuration.userContentController;
    WKUserScript* script = [[WKUserScript alloc] initWithSource:@(kBridgeScript)
                                                  injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                               forMainFrameOnly:YES];
    [content addUserScript:script];
    WKUserScript* words = [[WKUserScript alloc] initWithSource:ns_string(platform_script(platform_words().page_words))
                                                 injectionTime:WKUserScriptInjectionTimeAtDocumentStart
                                              forMainFrameOnly:YES];
    [content addUserScript:words];
    auto runs = std::make_shared<RunStop>();
    [content addScriptMessageHandlerWithReply:[[KestroveBridge alloc] initWithCommands:page_commands runs:runs]
                                 contentWorld:[WKContentWorld pageWorld]
                                         name:@(kBridgeHandlerName)];

    NSWindow* window = [[NSWindow alloc]
        initWithContentRect:NSMakeRect(0, 0, kWidth, kHeight)
                  styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                            NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable
                    backing:NSBackingStoreBuffered
                      defer:NO];
    if (window == nil) return nullptr;
    // Owned here, not released by AppKit when closed.
    window.releasedWhenClosed = NO;
    window.title = @"Kestrove setup";
    window.contentMinSize = NSMakeSize(kMinWidth, kMinHeight);

    WKWebView* view = [[WKWebView alloc] initWithFrame:NSMakeRect(0, 0, kWidth, kHeight)
                                         configuration:configuration];
    if (view == nil) return nullptr;
    view.autoresizingMask = NSViewWidthSizable | NSViewHeightSizable;
    KestroveSetupDelegate* delegate = [[KestroveSetupDelegate alloc] initWithOpenOutside:std::move(open_outside)
                                                                                onClosed:std::move(on_closed)];
    view.navigationDelegate = delegate;
    view.UIDelegate = delegate;
    window.contentView = view;
    window.delegate = delegate;
    [window center];

    [view loadRequest:page_request()];
    return std::make_unique<WebSetupWindow>(window, view, delegate, std::move(runs));
  }
}

}  // namespace kestrove
