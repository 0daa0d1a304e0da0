// File-system helpers shared by the configuration file and the installer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

// The value of HOME, unchanged (it may be empty or relative), or nothing when
// the variable is not set.
std::optional<std::string> home_folder();

// A base folder of the XDG layout: the value of `variable` when it is an
// absolute path, otherwise `default_under_home` under HOME (a relative or
// empty value is ignored, as the XDG layout asks). Nothing when it falls back
// to HOME and HOME is not set.
std::optional<std::string> xdg_folder(const char* variable, const char* default_under_home);

// `base` joined with the relative path `tail`: no separator is added after an
// empty base or one that already ends in '/'.
std::string join_path(std::string_view base, std::string_view tail);

// The folder part of `path` (everything before its last '/', or "/" for a
// file in the root), or nothing for a bare name.
std::optional<std::string> parent_folder(const std::string& path);

// Creates `path` and any missing ancestors with mode 0777 reduced by the
// file-creation mask. An existing folder is fine. Answers 0 or an errno.
int create_folders(const std::string& path);

// Creates the file `path` (mode 0644 reduced by the file-creation mask), with
// any missing folders, holding `bytes`, unless something is there already
// (also a dangling link): that is left as it is. Answers 0 when the file was
// written, EEXIST when it was left alone, or another errno; a file written in
// part is removed again.
int create_file_once(const std::string& path, std::string_view bytes);

// Writes all of `bytes` to `fd`, continuing after short writes and retrying
// interrupted calls. Answers 0 or an errno.
int write_all(int fd, std::string_view bytes);

}  // namespace kestrove
