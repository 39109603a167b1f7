// atomic_file.h: a file replaced whole or not at all, for every tool that
// writes one: written to a temporary file beside it, synced, and renamed
// over it.
#ifndef KOHALF_TOOLS_COMMON_ATOMIC_FILE_H_
#define KOHALF_TOOLS_COMMON_ATOMIC_FILE_H_

#include <cstdio>
#include <functional>
#include <string>

namespace kohalf_tools {

struct ReplaceOptions {
  int mode = -1;           // the result's permissions; -1: those of any new file (0666 less the umask)
  bool keepOwner = false;  // keep the owner and group of the file replaced, where this user may
};

// The step a replacement failed at, for tools that word their own messages.
enum class ReplaceStep { kCreate, kWrite, kReplace };

// Writes a file through a temporary file in the same folder, renamed over
// `path` only when `write` succeeded and the data reached the disk (the
// folder is synced after the rename); on any failure the temporary file is
// removed and `path` is left as it was. `write` gets the open stream and
// returns false with *error set on failure. On failure *failedStep (when
// given) says where, and errno holds the system's reason.
bool WriteFileAtomically(const std::string &path,
                         const std::function<bool(std::FILE *, std::string *)> &write,
                         std::string *error, const ReplaceOptions &options = {},
                         ReplaceStep *failedStep = nullptr);

// Makes the renames and removals done in `folder` durable (best effort).
void SyncFolder(const std::string &folder);

}  // namespace kohalf_tools

#endif  // KOHALF_TOOLS_COMMON_ATOMIC_FILE_H_
