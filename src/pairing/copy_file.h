// Copying the collector into a new file: a copy-on-write clone where the
// file system can make one, else a full copy. The two systems differ here
// only; the rules around it live in install.cpp.
#pragma once

#include <string>

namespace kestrove {

// A new file made by copy_to_new_file: open for writing, close-on-exec.
struct NewFile {
  int fd = -1;
  std::string path;
};

// Creates a new file from `path_template` (a path ending in "XXXXXX", which
// is replaced to give a name no file has yet) holding all of the open regular
// file `from`, read from its start. Answers 0 and fills `made`, or answers an
// errno and leaves no new file behind.
int copy_to_new_file(int from, const std::string& path_template, NewFile& made);

}  // namespace kestrove
