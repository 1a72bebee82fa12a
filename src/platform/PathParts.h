#pragma once
// A path's folder and file name, as the file services split them. Only the platform
// library includes this.

#include <string>

namespace platform {

// The folder of `path`, ending with "/" ("./" for a bare name).
inline std::string FolderOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

// The name of `path` without its folder.
inline std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace platform
