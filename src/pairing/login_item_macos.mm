#include "pairing/login_item_macos.h"

#import <Foundation/Foundation.h>
#import <ServiceManagement/ServiceManagement.h>

#include <string>

namespace kestrove {

std::optional<Status> register_login_item() {
  if (@available(macOS 13.0, *)) {
    @autoreleasepool {
      // Only an app bundle can be a login item; a program that is none (a
      // test) is left to the launch agent under its HOME.
      if ([NSBundle mainBundle].bundleIdentifier == nil) return std::nullopt;
      SMAppService* service = [SMAppService mainAppService];
      const SMAppServiceStatus status = service.status;
      if (status == SMAppServiceStatusEnabled || status == SMAppServiceStatusRequiresApproval) {
        return Status::success();
      }
      NSError* error = nil;
      if ([service registerAndReturnError:&error]) return Status::success();
      const char* text = error != nil ? error.localizedDescription.UTF8String : nullptr;
      return Status(Failure{std::string("Kestrove could not be added to your login items: ") +
                            (text != nullptr ? text : "no reason was given.")});
    }
  }
  return std::nullopt;
}

}  // namespace kestrove
