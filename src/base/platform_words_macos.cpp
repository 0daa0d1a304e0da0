/*
 * platform_words() hands callers whatever macos_words() answers, by const reference.
 */
#include "base/platform_words.h"

namespace kestrove {

const PlatformWords& platform_words() { return macos_words(); }

}  // namespace kestrove
