#pragma once
// The tree's image list, drawn here: 1 and 2 the help book (closed, open), 3 and 4 a
// guide book (closed, open), 9 the globe of the web resources.

#include <QIcon>
#include <QPixmap>

[[nodiscard]] QPixmap GuideImage(int index);
// An icon that shows `image` normally and `selectedImage` when its entry is selected.
[[nodiscard]] QIcon GuideIcon(int image, int selectedImage);
