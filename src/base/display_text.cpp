#include "base/display_text.h"

namespace kestrove {

std::string display_text(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  constexpr std::string_view kEllipsis = "\u2026";
  size_t keep = limit - kEllipsis.size();
  // Back off over continuation bytes to the start of a character.
  while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
  std::string shown(text.substr(0, keep));
  shown += kEllipsis;
  return shown;
}

}  // namespace kestrove
