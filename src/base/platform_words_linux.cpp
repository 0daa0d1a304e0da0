/*
 * platform_words() hands callers whatever linux_words() answers, by const reference.
 */
#include "base/platform_words.h"

namespace kestrove {

const PlatformWords& platform_words() { return linux_words(); }

}  // namespace kestrove
