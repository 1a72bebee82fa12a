#pragma once
// The state and rules behind a skinned window, without the window: the skin's images and
// hot areas, the composed face (`WorkImage`), and what a press, a move and a release do
// to them. `TSkinMap` forwards its mouse events here and shows `WorkImage`.

#include "skin/SkinFile.h"
#include "skin/SkinRaster.h"

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QString>

#include <memory>

enum TMouseButton { mbLeft, mbRight, mbMiddle };

class TSkinModel {
public:
    // Lowest colour that counts as transparent in the mask, and the per-channel width of
    // the range above it. Take effect at the next load.
    QColor KeyColor = QColor(255, 255, 255);
    QColor Tolerance = QColor(0, 0, 0);

    // Reads the skin file and its five bitmaps (the first half of loading). A bitmap that
    // cannot be loaded raises EFOpenError naming the file; images loaded before it stay,
    // hot areas are untouched.
    void LoadSkinImages(const QString& fileName);
    // The second half: resets the face and reads the hot areas. A bad corner raises
    // EConvertError; the hot areas read so far stay.
    void LoadHotAreas();
    // Both halves and the composition, for callers without a window.
    void LoadSkin(const QString& fileName);

    // The window outline from the mask with KeyColor and Tolerance.
    [[nodiscard]] QRegion Outline() const { return MaskToRegion(MaskImage, KeyColor, Tolerance); }
    [[nodiscard]] QSize SkinSize() const { return MaskImage.size(); }

    // Composition: reset the face from the normal image, patch one area from an image,
    // and lay the toggles that are down and the disabled areas over it (list order).
    void ResetWork() { WorkImage = NormalImage; }
    void PatchArea(const HotAreaInfoRec& area, const QImage& source) { PatchPolygon(source, WorkImage, area.Points); }
    void ComposeSkin();

    // The first hot area containing (x, y), optionally skipping disabled ones; -1 for none.
    [[nodiscard]] int HitTest(int x, int y, bool enabledOnly) const;

    // Mouse press. Returns true when the press should move the window (left button on no
    // enabled hot area); the caller ends the move with EndMove.
    [[nodiscard]] bool MouseDown(TMouseButton button, int x, int y);
    void EndMove() { Pressed = false; }
    // Mouse move; false (and nothing changes) while a button is held.
    bool MouseMove(int x, int y);
    void MouseUp(int x, int y);

    // Enables or disables the first hot area named exactly `name`; false when none is.
    bool SetHotAreaEnabled(const QString& name, bool enabled);
    // Puts the first toggle named exactly `name` down or up; false when no toggle is.
    bool SetHotAreaDown(const QString& name, bool down);

    [[nodiscard]] const QImage& Work() const { return WorkImage; }
    [[nodiscard]] const QString& CurrentID() const { return FCurrentID; }
    [[nodiscard]] bool IsPressed() const { return Pressed; }
    [[nodiscard]] bool IsHoverEnabled() const { return HoverEnabled; }
    [[nodiscard]] const THotAreaInfoArray& HotAreas() const { return FHotAreas; }
    // Pointer feedback after the last move: the button cursor, and the hint when shown.
    [[nodiscard]] bool ButtonCursor() const { return FButtonCursor; }
    [[nodiscard]] bool ShowHint() const { return FShowHint; }
    [[nodiscard]] const QString& HintText() const { return FHintText; }

    [[nodiscard]] const QImage& Mask() const { return MaskImage; }
    [[nodiscard]] const QImage& Normal() const { return NormalImage; }
    [[nodiscard]] const QImage& Hover() const { return HoverImage; }
    [[nodiscard]] const QImage& DownLook() const { return DownImage; }
    [[nodiscard]] const QImage& DisabledLook() const { return DisabledImage; }

private:
    QImage MaskImage;
    QImage NormalImage;
    QImage WorkImage;
    QImage HoverImage;
    QImage DownImage;
    QImage DisabledImage;
    bool Pressed = false;
    bool HoverEnabled = true;
    QString FCurrentID;
    THotAreaInfoArray FHotAreas;
    bool FButtonCursor = false;
    bool FShowHint = false;
    QString FHintText;
    std::unique_ptr<TIniFile> Ini;  // the skin file last loaded
};

// Loads an image as 24-bit RGB (alpha dropped). Raises EFOpenError naming the file.
[[nodiscard]] QImage LoadSkinBitmap(const QString& fileName);
