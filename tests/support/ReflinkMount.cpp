#include "support/ReflinkMount.h"

#include <cstdlib>
#include <unistd.h>

TReflinkMount::TReflinkMount()
{
    if (::geteuid() != 0) {
        FWhy = "loop mounts need root";
        return;
    }
    char name[] = "/tmp/zarn-reflink-XXXXXX";
    if (!::mkdtemp(name)) {
        FWhy = "no mount point";
        return;
    }
    FPath = name;
    FImage = FPath + ".img";
    // 512 MiB is above xfs's smallest size; the image is sparse.
    const std::string make = "truncate -s 512M '" + FImage + "' && mkfs.xfs -q -m reflink=1 '" + FImage +
                             "' >/dev/null 2>&1 && mount -o loop '" + FImage + "' '" + FPath + "' 2>/dev/null";
    FMounted = std::system(make.c_str()) == 0;
    if (!FMounted) FWhy = "no xfs with reflinks could be loop-mounted here (mkfs.xfs from xfsprogs, a loop device)";
}

TReflinkMount::~TReflinkMount()
{
    if (FMounted) (void)std::system(("umount '" + FPath + "'").c_str());
    if (!FImage.empty()) ::unlink(FImage.c_str());
    if (!FPath.empty()) ::rmdir(FPath.c_str());
}
