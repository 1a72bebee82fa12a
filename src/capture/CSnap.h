#pragma once
// TZARNSnapForm: the picture page. A form that is never shown itself: a host window takes
// over its folder drop-down (ListPicPath) and its base panel (file list, splitter and the
// picture) with AttachToMainWindow and shows or hides them with ShowPage / HidePage.
//
// The picture comes from a capture (SetPicture) or from a click on a file of the list;
// it can be panned with the mouse, stretched, cleared and saved as JPEG or BMP.

#include "capture/PicFolderList.h"
#include "ui/MainWindowPage.h"
#include "ui/PageForm.h"

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <string>

class QComboBox;
class QListWidget;
class QSplitter;
class TSettingsStore;
class TUserPrompt;

// Where a picture panned to (left, top) ends up: not past the panel's right and bottom
// edges, then never right of or below the panel's top-left corner, so a picture smaller
// than the panel stays at the corner.
[[nodiscard]] QPoint ClampSnapPosition(QPoint position, QSize panel, QSize picture);

// The picture control: draws its picture unscaled at its own size, or scaled over its
// whole area while stretching.
class TSnapImage : public QWidget {
public:
    explicit TSnapImage(QWidget* parent = nullptr);
    [[nodiscard]] const QImage& Picture() const { return FPicture; }
    void SetPicture(const QImage& picture);
    [[nodiscard]] bool Stretch() const { return FStretch; }
    void SetStretch(bool on);

    std::function<void(QPoint globalPos)> OnMouseDown;
    std::function<void(QPoint globalPos)> OnMouseMove;
    std::function<void()> OnMouseUp;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QImage FPicture;
    bool FStretch = false;
};

// What the save dialog was given and what the user chose.
struct TSnapSaveChoice {
    QString InitialFolder;
    int FilterIndex = 1;  // 1: JPEG, 2: BMP
    QString FileName;     // empty: cancelled
};

class TZARNSnapForm : public TPageForm {
public:
    // The mask list of the file list.
    static constexpr const char* PictureMasks = "*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf";
    // The save dialog's filters, in the order of TSnapSaveChoice::FilterIndex.
    static constexpr const char* JpegFilter = "JPEG Image File (*.jpg)";
    static constexpr const char* BmpFilter = "Bitmaps (*.bmp)";

    // FormCreate. The form keeps its own settings store on `settingsFile` (the user's
    // settings file when empty). Errors go to `prompt` (message boxes when null).
    explicit TZARNSnapForm(const std::string& settingsFile = {}, TUserPrompt* prompt = nullptr,
                           QWidget* parent = nullptr);
    ~TZARNSnapForm() override;

    // Page operations of the host window: the host becomes the parent of ListPicPath and
    // then of BasePanel, which keep their positions.
    void AttachToMainWindow(QWidget* host) override;
    void ShowPage() override;
    void HidePage() override;

    // Reads "Save Format" and "Save Path" for the save dialog; the setup page calls it
    // after changing a picture setting.
    void LoadSnapSettings();

    // The skin commands of the page.
    void Label1Click();  // BTN_UPC: the file list one folder up
    void Label2Click();  // BTN_SAVEPIC: save the picture (a failed write is reported)
    void Label3Click();  // BTN_VIEW: stretching on / off
    void Label4Click();  // BTN_CLEAR: clear the picture
    // The same, by skin button name; unknown names do nothing.
    void RunCommand(const QString& id) override;

    // A new picture (a capture), shown from the top-left corner.
    void SetPicture(const QImage& picture);
    [[nodiscard]] const QImage& Picture() const;

    // A click on the file list's entry `row`: a picture file is loaded (an unreadable one
    // is ignored, the old picture stays); a folder changes nothing.
    void ListPicFileClick(int row);
    // Opening an entry (double-click, Enter): folders are entered.
    void ListPicFileOpen(int row);
    // Shows `folder` in the file list ("" for the top level).
    void ShowFolder(const QString& folder);
    [[nodiscard]] const TPicFolderList& Files() const { return FFiles; }

    // Saves the picture to `fileName` encoded by the filter (1 JPEG, 2 BMP), through a
    // temporary file renamed into place. Raises the error the user is shown.
    void SavePicture(const QString& fileName, int filterIndex) const;

    // The panning handlers of the picture (global screen positions).
    void SnapImgMouseDown(QPoint globalPos);
    void SnapImgMouseMove(QPoint globalPos);
    void SnapImgMouseUp();

    // Runs the save dialog; false when cancelled. A file dialog by default; tests answer
    // here without one.
    std::function<bool(TSnapSaveChoice&)> RunSaveDialog;

    [[nodiscard]] int SaveFilterIndex() const { return FFilterIndex; }
    [[nodiscard]] const QString& SaveFolder() const { return FSaveFolder; }

    QListWidget* ListPicFile = nullptr;
    QSplitter* Splitter1 = nullptr;
    QWidget* Panel4 = nullptr;
    TSnapImage* SnapImg = nullptr;
    QComboBox* ListPicPath = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlacePicture(QPoint position);
    void CreateControls();
    void FillFileList();
    void FillPathCombo();
    void ListPicPathChange(int index);
    bool DefaultSaveDialog(TSnapSaveChoice& choice);

    std::unique_ptr<TSettingsStore> FSettings;
    QString FProgramFolder;
    TPicFolderList FFiles;
    int FFilterIndex = 1;
    QString FSaveFolder;
    bool FDragging = false;
    QPoint FDragStart;
    QPoint FImageStart;
    bool FFillingPath = false;
    TLentControls FLent;  // last: the lent controls go first
};
