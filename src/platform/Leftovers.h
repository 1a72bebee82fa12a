#pragma once
// Files of ours that should live only while their process does: the new content of an
// atomic save beside its target, a download, a staged guide page, a snapshot. A killed
// process leaves them behind; the next start removes them, and nothing else:
// - a temporary file is named ".NAME.zarn-PID-RANDOM" (NAME, the file it is made for, cut
//   to keep the whole within the file system's limit, 255 bytes mostly) and locked (flock)
//   by its writer for as long as it has that name;
// - a snapshot file is locked by the instance that uses it.
// A file goes only when it is a regular file of the caller's, no process holds its lock
// and, for a temporary file, the process named in it is not running.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// The longest file name (without folder) most file systems take.
constexpr size_t kMaxFileNameBytes = 255;

// Creates a new file in the folder of `target` under a temporary name made for it, open
// for reading and writing with `mode` (less the umask), and locks it for as long as the
// descriptor stays open. Returns the descriptor and the path in `path`; -1 with errno set
// when it cannot be made.
int CreateTemporaryFor(const std::string& target, uint32_t mode, std::string& path);

// Whether `name` (without folder) has the form of our temporary names; with `forName`,
// one made for the file of that name.
[[nodiscard]] bool IsTemporaryName(const std::string& name, const std::string& forName = {});

// Removes the temporary files of ours in `folder` whose writer is gone; with `forName`
// only those made for that file. Returns how many went.
size_t RemoveDeadTemporaries(const std::string& folder, const std::string& forName = {});

enum class TUnheldFile { Keep, Empty, Remove };
// For each file in `folder` that `decide` (given its name) does not keep: when it is a
// regular file of the caller's that no process holds locked, cuts it to 0 bytes (Empty)
// or removes it (Remove). Returns how many were changed.
size_t SweepUnheldFiles(const std::string& folder, const std::function<TUnheldFile(const std::string&)>& decide);

}  // namespace platform
