#include "desktop/color_scheme.h"

namespace kestrove {

ColorScheme color_scheme_from_portal(std::optional<uint32_t> value) {
  if (value == 1u) return ColorScheme::kDark;
  if (value == 2u) return ColorScheme::kLight;
  return ColorScheme::kNoPreference;
}

bool use_dark_variant(ColorScheme scheme, bool user_dark) {
  switch (scheme) {
    case ColorScheme::kDark: return true;
    case ColorScheme::kLight: return false;
    case ColorScheme::kNoPreference: break;
  }
  return user_dark;
}

}  // namespace kestrove
