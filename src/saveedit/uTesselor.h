#pragma once
// TTesselorForm, the save-file editor window: a file (read page by page as it is shown,
// edited pages kept in memory), shown by the hex editor frame, edited byte by byte in the grid or as typed values in the edit panel,
// searched for byte patterns and saved back whole.

#include "ui/UserPrompt.h"
#include "search/PagedFileStream.h"
#include "search/uSearch.h"

#include <QDialog>
#include <QMainWindow>

#include <memory>

class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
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
    void SaveTo(const QString& name);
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

    std::unique_ptr<TUserPrompt> FOwnPrompt;
    TUserPrompt* FPrompt;
    QActionGroup* FEditAsGroup = nullptr;
    bool FTypingAddress = false;  // the address field's own change is moving the view
};
