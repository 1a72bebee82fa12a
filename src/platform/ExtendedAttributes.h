#pragma once
// What a file carries beside its content: its owner and mode, its access control list and
// its extended attributes. A save that replaces a file by a new one copies them onto the new
// file, since a plain write would have kept them.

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

enum class TAttributeCopy {
    Done,
    NotGiven,  // the owner, the ACL or the attributes could not be given: a rename would change the file
    Failed     // the mode could not be set
};

// What a new file `to` (the caller's, open for writing) needs to stand in for the regular
// file `from` (identity `existing`): its owner and group, its ACL and extended attributes
// (CopyExtendedAttributes), then its mode. The mode comes last: with an ACL its group bits
// are the ACL's mask, and chmod sets the mask from them, never the group entry. `error`
// says why when it is not Done.
[[nodiscard]] TAttributeCopy CopyFileAttributes(const std::string& from, const struct stat& existing, int to,
                                                std::string* error);

}  // namespace platform
