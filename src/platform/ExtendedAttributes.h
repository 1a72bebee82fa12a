#pragma once
// What a file carries beside its owner and mode: its access control list and its extended
// attributes. A save that replaces a file by a new one copies them onto the new file,
// since a plain write would have kept them.

#include <string>
#include <sys/stat.h>

namespace platform {

// Gives `to` (a new file of the caller's, open for writing, not yet in the target's place)
// the access ACL and the extended attributes of the regular file `from`, whose identity
// `expected` was taken before: the ACL exactly as it is (its group entry stays apart from
// its mask), no ACL where `from` has none (one inherited from the folder goes). File
// capabilities are not copied (a write drops them too). False when `from` changed or
// anything could not be read or set: the caller then writes `from` in place instead.
[[nodiscard]] bool CopyExtendedAttributes(const std::string& from, const struct stat& expected, int to);

}  // namespace platform
