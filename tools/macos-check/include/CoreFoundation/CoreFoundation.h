// Core Foundation: only the types the Keychain calls take.
#pragma once
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t OSStatus;
typedef const void* CFTypeRef;
typedef const struct __CFString* CFStringRef;
typedef const struct __CFDictionary* CFDictionaryRef;
typedef const struct __CFBoolean* CFBooleanRef;

extern const CFBooleanRef kCFBooleanTrue;

#ifdef __cplusplus
}
#endif

#ifdef __OBJC__
// Hands a Core Foundation object that the caller owns to ARC.
#ifndef CFBridgingRelease
static inline id CFBridgingRelease(CFTypeRef X) { return (__bridge_transfer id)X; }
#endif
#endif
