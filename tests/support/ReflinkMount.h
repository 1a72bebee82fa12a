#pragma once
// A small xfs filesystem with reflinks, made in an image file and loop-mounted for one
// test; it needs root, xfsprogs and a free loop device. Unmounted and removed at the end.

#include <string>

class TReflinkMount {
public:
    TReflinkMount();
    ~TReflinkMount();
    TReflinkMount(const TReflinkMount&) = delete;
    TReflinkMount& operator=(const TReflinkMount&) = delete;

    [[nodiscard]] bool Mounted() const { return FMounted; }
    // Why it could not be mounted.
    [[nodiscard]] const std::string& Why() const { return FWhy; }
    [[nodiscard]] const std::string& Path() const { return FPath; }
    [[nodiscard]] std::string File(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
    std::string FImage;
    std::string FWhy;
    bool FMounted = false;
};
