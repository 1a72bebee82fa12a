#pragma once
// TZARNDedaRudForm: the walkthrough guide page. A form that is never shown itself: a host
// window takes over its search label, search box and base panel (tree, splitter, HTML
// view) with AttachToMainWindow and shows or hides them with ShowPage / HidePage.
//
// Selecting an entry renders its section to "showtmp.htm" in the program folder and shows
// it; the search box finds entries by a part of their caption; UpdateBtnClick fetches new
// guides on a worker thread while the window stays live, with progress and a cancel button.

#include "guide/GuideIndex.h"
#include "guide/GuideSearch.h"
#include "guide/GuideUpdate.h"
#include "ui/MainWindowPage.h"
#include "ui/PageForm.h"
#include "ui/OwnedThread.h"

#include <QPointer>
#include <QTextBrowser>
#include <QWidget>

#include <functional>
#include <memory>
#include <unordered_map>

class QComboBox;
class QFrame;
class QLabel;
class QProgressDialog;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;
class TGuideSettings;
class TUserPrompt;

// The HTML view: shows local pages, whose text is read as UTF-8 or GB18030 whatever they
// declare; links to local files open here, web links in the user's browser.
//
// Pages may come from the network, so the view loads nothing but regular files of at most
// ResourceLimitBytes inside the guide folder ("gam/" of the program folder) and the two
// files of the program folder a page uses (the page itself and its background picture):
// no other local path, no device, no remote resource.
class TGuideBrowser : public QTextBrowser {
public:
    explicit TGuideBrowser(QWidget* parent = nullptr);
    // The folders holding guides (the shipped one and the user's, each ending with "/").
    // Until they are set nothing is loaded.
    void SetProgramFolder(const QString& programFolder, const QString& userFolder = QString());
    static constexpr qint64 ResourceLimitBytes = 16 << 20;
    // Shows the local file, reading it again when it is the page already shown.
    void ShowFile(const QString& fileName);
    // A clicked link: http and https go to the user's browser, local files open here,
    // anything else is not followed (false).
    bool FollowLink(const QUrl& link);
    // Who opens web links; the desktop's browser when unset (tests replace it).
    std::function<void(const QUrl&)> OnOpenWebLink;

protected:
    QVariant loadResource(int type, const QUrl& name) override;

private:
    // The file a resource names when the view may load it; empty otherwise.
    [[nodiscard]] QString AllowedFile(const QUrl& name) const;

    QStringList FGuideFolders;          // canonical, each ends with "/"
    QStringList FProgramFiles;          // canonical
};

class TZARNDedaRudForm : public TPageForm {
    Q_OBJECT
public:
    // `settings` must outlive the form. Messages and errors go to `prompt` (message boxes
    // over the host window when null). `programFolder` ends with "/"; empty means the
    // program's own folder. Creation reads "zarn.ini" and the index; a failure there is
    // reported and leaves the tree empty.
    explicit TZARNDedaRudForm(TGuideSettings& settings, TUserPrompt* prompt = nullptr,
                              QString programFolder = QString(), QWidget* parent = nullptr);
    ~TZARNDedaRudForm() override;

    // Page operations of the host window.
    void AttachToMainWindow(QWidget* host) override;
    // The window the update's progress box belongs to, also before the page was first
    // attached (an update started from the settings page). AttachToMainWindow sets it too.
    void SetHostWindow(QWidget* host) { FHost = host; }
    // The update's progress box while it is shown, for hosts and tests.
    [[nodiscard]] QProgressDialog* ProgressBox() const { return FProgress; }
    // The first ShowPage starts a quiet update when "Check Update" is on: it tells only
    // about guides installed or a page that failed.
    void ShowPage() override;
    void HidePage() override;
    // BTN_GO: the next entry found.
    void RunCommand(const QString& id) override;

    // Rebuilds the tree from "gam/zarngam.idx"; raises EFOpenError (tree empty).
    void LoadGuideIndex();
    // Selects the next entry whose caption holds the search box's text.
    void FindNext();
    // Starts the update with its progress box; does nothing while one is running.
    void UpdateBtnClick();
    // Cancels a running update (as its cancel button does).
    void CancelUpdate();
    // Shows the selected entry's page (a top-level entry shows its first child).
    void trvDictChange();

    [[nodiscard]] bool UpdateRunning() const { return FThread != nullptr; }
    [[nodiscard]] const TGuideIndex& Index() const { return FIndex; }
    [[nodiscard]] const QString& PageTitle() const { return FPageTitle; }
    [[nodiscard]] const QString& DownloadUrl() const { return FDownloadUrl; }
    [[nodiscard]] const QString& ProgramFolder() const { return FProgramFolder; }
    // The tree item of an entry, for hosts and tests.
    [[nodiscard]] QTreeWidgetItem* ItemOf(const TGuideNode* node) const;

    QLabel* lblSearch = nullptr;
    QComboBox* cmbDictInput = nullptr;
    QTreeWidget* trvDict = nullptr;
    QSplitter* Splitter1 = nullptr;
    TGuideBrowser* WebBrwGame = nullptr;

signals:
    // After every update run, once its message (if any) was shown.
    void UpdateFinished(TGuideUpdateResult result);
    // After an entry's page was written and shown.
    void PageShown(const QString& fileName);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void BuildTree();
    void FitTreeColumn();
    void StartUpdate(bool quiet);
    void UpdateProgress(int file, int count, const QString& name);
    void UpdateDone();

    TGuideSettings& FSettings;
    QString FProgramFolder;  // the shipped guides
    QString FUserFolder;     // downloaded guides and the rendered page; they replace shipped ones
    QString FDownloadUrl;
    QString FPublisherUrl;
    QString FPageTitle;
    TGuideIndex FIndex;
    TGuideFinder FFinder;
    std::unordered_map<const TGuideNode*, QTreeWidgetItem*> FItems;
    bool FCheckUpdate = false;
    bool FShownOnce = false;

    std::unique_ptr<TGuideUpdater> FUpdater;
    TOwnedThread FThread;
    TGuideUpdateResult FUpdateResult = TGuideUpdateResult::Cancelled;  // written by the worker
    bool FQuietUpdate = false;
    QProgressDialog* FProgress = nullptr;
    QPointer<QWidget> FHost;
    TLentControls FLent;  // last: the lent controls go first
};
