// GNUstep's AppKit plus the AppKit API of macOS 11 that GNUstep lacks and the
// backend uses (NSApplication.h, NSStatusItem.h, NSStatusBarButton.h,
// NSImage.h, NSEvent.h of Apple's SDK).
#pragma once
#include_next <AppKit/AppKit.h>

#pragma clang assume_nonnull begin

@interface NSApplication (KestroveMacOSDeclarations)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end

@interface NSStatusItem (KestroveMacOSDeclarations)
@property(readonly, strong, nullable) NSStatusBarButton* button;
@end

@interface NSImage (KestroveMacOSDeclarations)
- (BOOL)isTemplate;
- (void)setTemplate:(BOOL)isTemplate;
@end

// On macOS, NSRect is Core Graphics' CGRect under another name.
typedef NSRect CGRect;

// GNUstep still uses the older name of the same event type.
#define NSEventTypeApplicationDefined NSApplicationDefined

#pragma clang assume_nonnull end
