#pragma once
// TTesselorForm, the save-file editor window: a file (read page by page as it is shown,
// edited pages kept in memory), shown by the hex editor frame, edited byte by byte in the grid or as typed values in the edit panel,
// searched for byte patterns and saved back whole.
//
// A save runs on a thread of its own while the window stays live: it writes what the
// stream held when the save began (TPagedSave: the worker only reads that; the window
// alone touches the stream), shows its progress in the status bar and stops at 取消.

#include "ui/UserPrompt.h"
#include "search/PagedFileStream.h"
#include "search/uSearch.h"

#include <QDialog>
#include <QMainWindow>

#include <functional>
#include <memory>

class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QToolButton;
class THexEditor;

// The modeless find dialog: one text, searching forward; it keeps its text.
class TFindDialog : public QDialog {
    Q_OBJECT

public:
    explicit TFindDialog(QWidget* parent);

    QLineEdit* FindEdit;
    QPushButton* FindButton;

signals:
    void Find();
};

class TTesselorForm : public QMainWindow {
    Q_OBJECT

public:
    // `prompt` answers the window's questions (a message-box user when null);
    // `args` are the command-line parameters: the first one names the file to load.
    explicit TTesselorForm(TUserPrompt* prompt = nullptr, const QStringList& args = {}, QWidget* parent = nullptr);
    ~TTesselorForm() override;

    // Opens the file without reading it whole; "Cannot open file %s" leaves the data and
    // FileName as they were.
    void OpenFile(const QString& name);

    // Command handlers; they raise our exceptions, which their callers show.
    void actFileNewExecute();
    void actFileOpenExecute();
    void actFileSaveExecute();
    void actFileSaveAsExecute();
    void actFileExitExecute();
    void actViewToolBarExecute();
    void actViewStatusBarExecute();
    void actViewAsByteExecute();
    void actViewEditPanelExecute();
    void actViewNextPageExecute();
    void actViewPrevPageExecute();
    void actSearchFindExecute();
    void actSearchFindNextExecute();
    void actSearchFindPrevExecute();
    void FindDlgFind();
    void AddrEditChange();
    bool HexEditorEditorSelectCell(int col, int row);
    void ByteEditChange();
    void WordEditChange();
    void DWordEditChange();
    void SingleEditChange();
    void DoubleEditChange();
    void HexNumEditChange();
    void DecNumEditChange();

    [[nodiscard]] bool Modified() const;
    // A save is running (its worker has not ended).
    [[nodiscard]] bool Saving() const { return FSave != nullptr; }
    // Called on the saving thread at every step of a save with the bytes of work done;
    // tests hold the save there to look at the window meanwhile.
    std::function<void(uint64_t done, uint64_t total)> OnSaveStep;
    // Where the window placement is kept between runs.
    [[nodiscard]] static QString PlacementFile();

    QString FileName;
    std::unique_ptr<TPagedFileStream> Stream;
    std::unique_ptr<TStreamSearcher> Searcher;
    int ResultIndex = 0;

    QWidget* ToolBar;
    QToolButton* SpeedButton4;  // open
    QToolButton* SpeedButton5;  // save
    QToolButton* SpeedButton7;  // find
    QLabel* Label1;
    QLineEdit* AddrEdit;
    QToolButton* SpeedButton1;  // previous page
    QToolButton* SpeedButton2;  // next page
    THexEditor* HexEditor;
    QWidget* EditPanel;
    QLineEdit* ByteEdit;
    QLineEdit* WordEdit;
    QLineEdit* DWordEdit;
    QLineEdit* SingleEdit;
    QLineEdit* DoubleEdit;
    QLineEdit* HexNumEdit;
    QLineEdit* DecNumEdit;
    QStatusBar* StatusBar;
    QProgressBar* SaveProgress;  // in the status bar while a save runs
    QPushButton* SaveCancel;     // 取消: stops the running save
    TFindDialog* FindDlg;

    QAction* actFileNew;
    QAction* actFileOpen;
    QAction* actFileSave;
    QAction* actFileSaveAs;
    QAction* actFileCompare;
    QAction* actFileClose;
    QAction* actFileExit;
    QAction* actEditUndo;
    QAction* actEditRedo;
    QAction* actEditCut;
    QAction* actEditCopy;
    QAction* actEditPaste;
    QAction* actEditDelete;
    QAction* actEditSelectAll;
    QAction* actEditWordWrap;
    QAction* actEditInsDateTime;
    QAction* actViewToolBar;
    QAction* actViewStatusBar;
    QAction* actViewAsByte;
    QAction* actViewAsWord;
    QAction* actViewAsDWord;
    QAction* actViewDispHex;
    QAction* actViewDispDec;
    QAction* actViewDispChar;
    QAction* actViewEditPanel;
    QAction* actViewNextPage;
    QAction* actViewPrevPage;
    QAction* actSearchGoto;
    QAction* actSearchFind;
    QAction* actSearchFindNext;
    QAction* actSearchFindPrev;
    QAction* actSearchReplace;
    QAction* actSearchMarkup;
    QAction* actToolsCompare;

    QMenu* FileMenu;
    QMenu* EditMenu;
    QMenu* ViewMenu;
    QMenu* SearchMenu;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    using THandler = void (TTesselorForm::*)();
    QAction* MakeAction(const char* name, const QString& caption, const QKeySequence& key, THandler handler,
                        const QString& category);
    void CreateActions();
    void CreateMenus();
    void CreateControls();
    void ConnectHandlers();
    void DisableSharedShortcuts();
    template <typename Fn>
    void Guarded(Fn&& fn);

    // Asks about unsaved changes; false when the user cancels (or saving did not happen).
    bool QuerySaveChanges();
    // Writes the stream to `name` on the worker and serves the window until it ends;
    // raises "Cannot create file %s" on failure and EAbort when the user stopped it.
    void SaveTo(const QString& name);
    void ShowSaving(bool saving);
    void ShowResult(int index);
    void Inform(const QString& text);
    // Fills the typed value fields from the bytes at `offset`, except the one being typed in.
    void ShowValues(int64_t offset, const QLineEdit* except);
    // Writes `size` bytes of a typed value at the address field's offset; the file counts
    // as changed only when its bytes did.
    void TypedWrite(const QLineEdit* field, const void* value, int size);
    [[nodiscard]] int64_t AddrEditOffset() const;
    void ReadPlacement();
    void WritePlacement() const;

    struct TSaveJob;
    std::shared_ptr<TSaveJob> FSave;  // the running save
    bool FStatusBarShownForSave = false;

    std::unique_ptr<TUserPrompt> FOwnPrompt;
    TUserPrompt* FPrompt;
    QActionGroup* FEditAsGroup = nullptr;
    bool FTypingAddress = false;  // the address field's own change is moving the view
};
