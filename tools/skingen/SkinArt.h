#pragma once
// Paints the images of a skin: the mask and one face per look, every button of the face
// drawn in that look.

#include "SkinLayout.h"

#include <QImage>

enum class TLook { Normal, Hover, Down, Disabled };

// Black where the window is, white where it is cut away.
[[nodiscard]] QImage PaintMask();

[[nodiscard]] QImage PaintFace(const TSkinDef& skin, TLook look);
