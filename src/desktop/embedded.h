// Files compiled into the program (see cmake/Embed.cmake).
#pragma once

extern "C" {
extern const unsigned char kestrove_index_html[];
extern const unsigned long kestrove_index_html_size;
extern const unsigned char kestrove_tray_png[];
extern const unsigned long kestrove_tray_png_size;
extern const unsigned char kestrove_tray_svg[];
extern const unsigned long kestrove_tray_svg_size;
extern const unsigned char kestrove_tray_attention_svg[];
extern const unsigned long kestrove_tray_attention_svg_size;
extern const unsigned char kestrove_tray_small_svg[];
extern const unsigned long kestrove_tray_small_svg_size;
extern const unsigned char kestrove_tray_attention_small_svg[];
extern const unsigned long kestrove_tray_attention_small_svg_size;
extern const unsigned char kestrove_app_png[];
extern const unsigned long kestrove_app_png_size;
}
