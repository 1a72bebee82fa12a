#include "skin/SkinModel.h"

#include "core/Exceptions.h"

#include <QFileInfo>
#include <QImageReader>

QImage LoadSkinBitmap(const QString& fileName)
{
    QImageReader reader(fileName);
    QImage image = reader.read();
    if (image.isNull())
        throw CannotOpenFile(fileName.toStdString(), reader.errorString().toStdString());
    // Straight (not premultiplied) channels first, so dropping alpha keeps the colours.
    if (image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_ARGB32);
    return image.convertToFormat(QImage::Format_RGB32);
}

void TSkinModel::LoadSkinImages(const QString& fileName)
{
    HoverEnabled = true;
    Ini = std::make_unique<TIniFile>(fileName.toStdString());
    const TSkinBitmapNames names = ReadBitmapNames(*Ini);
    if (!names.HoverEnabled()) HoverEnabled = false;
    const QString folder = QFileInfo(fileName).absolutePath();
    // A count the file cannot have is refused before anything is replaced.
    static_cast<void>(ReadHotAreaCount(*Ini));
    // WorkImage is not touched in this half, so the previous face remains until LoadHotAreas
    // resets it.
    MaskImage = LoadSkinBitmap(SkinFilePath(folder, names.Mask));
    NormalImage = LoadSkinBitmap(SkinFilePath(folder, names.Normal));
    HoverImage = LoadSkinBitmap(SkinFilePath(folder, names.Hover));
    DownImage = LoadSkinBitmap(SkinFilePath(folder, names.Down));
    DisabledImage = LoadSkinBitmap(SkinFilePath(folder, names.Disabled));
}

void TSkinModel::LoadHotAreas()
{
    ResetWork();
    if (!Ini) {
        FHotAreas.clear();
        return;
    }
    const int count = ReadHotAreaCount(*Ini);
    // The list gets its full length before reading. If area 3 of 5 raises, areas 4 and 5 still
    // exist with default values.
    FHotAreas.assign(static_cast<size_t>(count), HotAreaInfoRec{});
    for (int i = 1; i <= count; ++i) ReadHotArea(*Ini, i, FHotAreas[static_cast<size_t>(i - 1)]);
}

void TSkinModel::LoadSkin(const QString& fileName)
{
    LoadSkinImages(fileName);
    LoadHotAreas();
    ComposeSkin();
}

void TSkinModel::ComposeSkin()
{
    for (const HotAreaInfoRec& area : FHotAreas) {
        // The order matters: a toggle that is both down and disabled ends up with the disabled
        // look.
        if (area.Toggle && area.Down) PatchArea(area, DownImage);
        if (area.Disabled) PatchArea(area, DisabledImage);
    }
}

int TSkinModel::HitTest(int x, int y, bool enabledOnly) const
{
    // Where areas overlap, the lowest index wins; skipping disabled ones lets an enabled area
    // further down the list take the hit.
    for (size_t i = 0; i < FHotAreas.size(); ++i) {
        const HotAreaInfoRec& area = FHotAreas[i];
        if (enabledOnly && area.Disabled) continue;
        if (PolygonContains(area.Points, x, y)) return static_cast<int>(i);
    }
    return -1;
}

bool TSkinModel::MouseDown(TMouseButton button, int x, int y)
{
    Pressed = true;
    FCurrentID.clear();
    if (button != mbLeft) return false;
    const int hit = HitTest(x, y, true);
    if (hit < 0) return true;
    HotAreaInfoRec& area = FHotAreas[static_cast<size_t>(hit)];
    ResetWork();
    PatchArea(area, DownImage);
    ComposeSkin();
    FCurrentID = area.Name;
    if (area.Toggle) {
        // Down must flip before the rebuild because ComposeSkin reads it: going from true to
        // false, the toggle no longer receives DownImage.
        area.Down = !area.Down;
        ResetWork();
        PatchArea(area, area.Down ? DownImage : NormalImage);
        ComposeSkin();
    }
    return false;
}

bool TSkinModel::MouseMove(int x, int y)
{
    // Leaving before the clear keeps the pressed area's ID during a drag.
    if (Pressed) return false;
    FCurrentID.clear();
    FButtonCursor = false;
    FShowHint = false;
    ResetWork();
    ComposeSkin();
    // Disabled areas are searched too, so their name is reported although they get no hover look,
    // cursor or hint.
    const int hit = HitTest(x, y, false);
    if (hit >= 0) {
        const HotAreaInfoRec& area = FHotAreas[static_cast<size_t>(hit)];
        FCurrentID = area.Name;
        if (HoverEnabled && !area.Disabled) {
            FButtonCursor = true;
            FShowHint = !area.Hint.isEmpty();
            if (FShowHint) FHintText = area.Hint;
            ResetWork();
            PatchArea(area, HoverImage);
            ComposeSkin();
        }
    }
    return true;
}

// The ID comes from the release position: pressing on one area and releasing on another reports
// the second.
void TSkinModel::MouseUp(int x, int y)
{
    Pressed = false;
    FCurrentID.clear();
    const int hit = HitTest(x, y, true);
    if (hit < 0) return;
    const HotAreaInfoRec& area = FHotAreas[static_cast<size_t>(hit)];
    FCurrentID = area.Name;
    ResetWork();
    PatchArea(area, HoverImage);
    ComposeSkin();
}

bool TSkinModel::SetHotAreaDown(const QString& name, bool down)
{
    for (HotAreaInfoRec& area : FHotAreas) {
        if (area.Name != name) continue;
        if (!area.Toggle) return false;
        area.Down = down;
        ResetWork();
        ComposeSkin();
        return true;
    }
    return false;
}

bool TSkinModel::SetHotAreaEnabled(const QString& name, bool enabled)
{
    for (HotAreaInfoRec& area : FHotAreas) {
        if (area.Name != name) continue;
        area.Disabled = !enabled;
        ResetWork();
        ComposeSkin();
        return true;
    }
    return false;
}
