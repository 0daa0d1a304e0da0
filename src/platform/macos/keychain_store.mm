#include "platform/macos/keychain_store.h"

#import <Foundation/Foundation.h>
#import <Security/Security.h>

#include "platform/macos/ns_text.h"

namespace kestrove {
namespace {

// The status with the system's own text for it, when it has one.
SecretStatus status_of(OSStatus code) {
  if (code == errSecSuccess) return {};
  SecretStatus status{static_cast<int>(code), {}, "OSStatus"};
  NSString* text = CFBridgingRelease(SecCopyErrorMessageString(code, nullptr));
  status.message = std_string(text);
  return status;
}

// The three-entry query of one item, in the order class, service, account;
// nil when a name is not valid UTF-8.
NSMutableDictionary* item_query(const std::string& service, const std::string& account) {
  NSString* service_name = ns_string_or_nil(service);
  NSString* account_name = ns_string_or_nil(account);
  if (service_name == nil || account_name == nil) return nil;
  NSMutableDictionary* query = [NSMutableDictionary dictionaryWithCapacity:4];
  query[(__bridge id)kSecClass] = (__bridge id)kSecClassGenericPassword;
  query[(__bridge id)kSecAttrService] = service_name;
  query[(__bridge id)kSecAttrAccount] = account_name;
  return query;
}

}  // namespace

SecretStatus KeychainStore::write(const std::string& service, const std::string& account,
                                  const std::string& secret) {
  @autoreleasepool {
    NSMutableDictionary* query = item_query(service, account);
    if (query == nil) return status_of(errSecParam);
    NSData* value = [NSData dataWithBytes:secret.data() length:secret.size()];

    NSMutableDictionary* item = [query mutableCopy];
    item[(__bridge id)kSecValueData] = value;
    OSStatus code = SecItemAdd((__bridge CFDictionaryRef)item, nullptr);
    if (code == errSecDuplicateItem) {
      NSDictionary* changes = @{(__bridge id)kSecValueData : value};
      code = SecItemUpdate((__bridge CFDictionaryRef)query, (__bridge CFDictionaryRef)changes);
    }
    return status_of(code);
  }
}

SecretStatus KeychainStore::remove(const std::string& service, const std::string& account) {
  @autoreleasepool {
    NSMutableDictionary* query = item_query(service, account);
    if (query == nil) return status_of(errSecParam);
    const OSStatus code = SecItemDelete((__bridge CFDictionaryRef)query);
    return status_of(code == errSecItemNotFound ? errSecSuccess : code);
  }
}

SecretStore::ReadResult KeychainStore::read(const std::string& service, const std::string& account) {
  @autoreleasepool {
    NSMutableDictionary* query = item_query(service, account);
    if (query == nil) return {status_of(errSecParam), {}};
    query[(__bridge id)kSecReturnData] = (__bridge id)kCFBooleanTrue;

    CFTypeRef found = nullptr;
    const OSStatus code = SecItemCopyMatching((__bridge CFDictionaryRef)query, &found);
    id object = CFBridgingRelease(found);
    if (code != errSecSuccess) return {status_of(code), {}};
    if (![object isKindOfClass:[NSData class]]) return {status_of(errSecParam), {}};
    NSData* data = object;
    if (data.length == 0) return {{}, std::string()};  // an empty value is a value
    return {{}, std::string(static_cast<const char*>(data.bytes), data.length)};
  }
}

SecretStatus KeychainStore::find(const std::string& service, const std::string& account) {
  @autoreleasepool {
    NSMutableDictionary* query = item_query(service, account);
    if (query == nil) return status_of(errSecParam);
    query[(__bridge id)kSecReturnAttributes] = (__bridge id)kCFBooleanTrue;

    CFTypeRef found = nullptr;
    const OSStatus code = SecItemCopyMatching((__bridge CFDictionaryRef)query, &found);
    id object = CFBridgingRelease(found);
    if (code != errSecSuccess) return status_of(code);
    if (![object isKindOfClass:[NSDictionary class]]) return status_of(errSecParam);
    return {};
  }
}

}  // namespace kestrove
