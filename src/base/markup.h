// Texts for receivers that read markup (notification bodies on servers that
// advertise "body-markup").
#pragma once

#include <string>
#include <string_view>

namespace kestrove {

// `text` with the five characters markup gives meaning to written as
// entities: & < > ' " become &amp; &lt; &gt; &#39; &quot;. Everything else,
// including bytes that are not UTF-8, is copied unchanged.
std::string escape_markup(std::string_view text);

}  // namespace kestrove
