// Replacing a file's whole content so that a reader or a crash sees either
// the old file or the new one, never a part of it.
#pragma once

#include <string>
#include <sys/types.h>

namespace platform {

// Writes `text` to "<path>.tmp" with permissions exactly `mode`, syncs it
// and renames it over `path`, then syncs the folder. Whatever is left at the
// temporary name (by a killed writer, or anyone) is removed first, so the
// temporary file is always a new regular file of ours. The temporary name
// is fixed: callers make sure only one of them replaces `path` at a time.
// False with errno set when the file could not be replaced; `path` then
// keeps what it held and no temporary file remains.
bool ReplaceFile(const std::string& path, const std::string& text, mode_t mode);

} // namespace platform
