// UTF-8 text between the core's std::string and Foundation's NSString.
// Objective-C++ only.
#pragma once

#import <Foundation/Foundation.h>

#include <string>
#include <string_view>

namespace kestrove {

// The text as an NSString, or nil when it is not valid UTF-8.
inline NSString* ns_string_or_nil(std::string_view text) {
  return [[NSString alloc] initWithBytes:text.data() length:text.size() encoding:NSUTF8StringEncoding];
}

// The text as an NSString; "" when it is not valid UTF-8. For texts that are
// only shown (the core bounds and cleans them first).
inline NSString* ns_string(std::string_view text) {
  NSString* string = ns_string_or_nil(text);
  return string != nil ? string : @"";
}

// The string's UTF-8 bytes; "" for nil.
inline std::string std_string(NSString* string) {
  if (string == nil) return std::string();
  const char* bytes = [string UTF8String];
  return bytes != nullptr ? std::string(bytes) : std::string();
}

}  // namespace kestrove
