// GNUstep's AppKit plus the AppKit API of macOS 11 to 14 that GNUstep lacks
// and the backend uses (NSApplication.h, NSStatusItem.h, NSStatusBarButton.h,
// NSImage.h, NSEvent.h, NSTextField.h, NSAccessibilityProtocols.h of Apple's
// SDK).
#pragma once
#include_next <AppKit/AppKit.h>

#pragma clang assume_nonnull begin

@interface NSApplication (KestroveMacOSDeclarations)
- (BOOL)setActivationPolicy:(NSApplicationActivationPolicy)activationPolicy;
@end

@interface NSTextField (KestroveMacOSDeclarations)
// macOS 10.12 and later: a non-editable, non-selectable label that wraps.
+ (instancetype)wrappingLabelWithString:(NSString*)stringValue;
@end

// NSView's side of the NSAccessibility protocol.
@interface NSView (KestroveMacOSDeclarations)
- (void)setAccessibilityLabel:(nullable NSString*)accessibilityLabel;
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

// GNUstep still uses the older names of the same event type and modifier
// flags.
#define NSEventTypeApplicationDefined NSApplicationDefined
#define NSEventModifierFlagCommand NSCommandKeyMask
#define NSEventModifierFlagShift NSShiftKeyMask

#pragma clang assume_nonnull end
