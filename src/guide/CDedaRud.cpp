/*
 * Shows a guide as a contents tree beside a page view, with a caption search and a background
 * update of the guide files. A change of the current tree item cuts that entry's section from its
 * page file, writes it as HTML to showtmp.htm and shows it; the search works by changing the
 * current item. The browser reads local content through loadResource, which serves what
 * AllowedFile accepts. Tree items hold addresses of FIndex nodes, so BuildTree must follow each
 * load of the index. The updater runs on FThread, and its reports are queued to the form's thread.
 */
#include "guide/CDedaRud.h"

#include "guide/GuideFiles.h"
#include "guide/GuideIcons.h"
#include "guide/GuideMarkup.h"
#include "guide/GuideSettings.h"
#include "ui/EventGuard.h"
#include "ui/LimeArrowCombo.h"
#include "ui/UserPrompt.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressDialog>
#include <QSplitter>
#include <QStyleOptionComboBox>
#include <QTextDocument>
#include <QThread>
#include <QTreeWidget>
#include <QUrl>

#include <functional>
#include <map>

namespace {

// The same colour as #66ff33 in the style sheets below; change them together.
const QColor GuideLime(0x66, 0xff, 0x33);
const QString Notice = QString::fromUtf8("提示");



}  // namespace

TGuideBrowser::TGuideBrowser(QWidget* parent) : QTextBrowser(parent)
{
    // Without this the view would open a clicked link by itself, and FollowLink could not decide
    // by scheme.
    setOpenLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) { FollowLink(link); });
}

// Returns true when the link was handled. The link is resolved against the page shown first, so a
// relative name in a page on disk becomes a file URL and takes the local branch.
bool TGuideBrowser::FollowLink(const QUrl& link)
{
    const QUrl target = source().resolved(link);
    const QString scheme = target.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (OnOpenWebLink)
            OnOpenWebLink(target);
        else
            QDesktopServices::openUrl(target);
        return true;
    }
    // A link such as "#part2" resolves to the shown page's own file URL, so the unresolved text is
    // what tells it apart. It only scrolls; another file goes through setSource and so through
    // loadResource and its checks.
    if (target.isLocalFile()) {
        if (link.toString().startsWith(u'#'))
            scrollToAnchor(link.fragment());
        else
            setSource(target);
        return true;
    }
    // Other schemes could start any program the desktop knows; guide pages may come
    // from the network, so they are not followed.
    return false;
}

// The form writes each entry to the same file name, so the URL is often the one already shown.
// setSource does not read an unchanged URL again, which would leave the previous entry on screen;
// reload does.
void TGuideBrowser::ShowFile(const QString& fileName)
{
    const QUrl url = QUrl::fromLocalFile(fileName);
    if (source() == url)
        reload();
    else
        setSource(url, QTextDocument::HtmlResource);
}

// Fills the two lists AllowedFile compares with: single files by full path, and guide folders by
// prefix. Until it is called, loadResource refuses everything. The paths are stored canonical
// because AllowedFile compares canonical paths.
void TGuideBrowser::SetProgramFolder(const QString& programFolder, const QString& userFolder)
{
    FGuideFolders.clear();
    FProgramFiles.clear();
    for (const QString& each : {programFolder, userFolder}) {
        const QString canonical = QDir(each).canonicalPath();
        // QDir takes an empty name as the working directory, so an empty folder must be skipped by
        // its name, not by its canonical path. A folder that does not exist has an empty canonical
        // path and adds nothing.
        if (each.isEmpty() || canonical.isEmpty()) continue;
        FProgramFiles << canonical + QStringLiteral("/showtmp.htm") << canonical + QStringLiteral("/backgnd.jpg");
        // The folder itself may be named in another letter case on disk.
        const QString gam = QFileInfo(GuidePath(canonical + u'/', QStringLiteral("gam"))).canonicalFilePath();
        // The closing slash keeps the prefix test to whole folder names: "/g/gam/" matches
        // "/g/gam/a.htm" but not "/g/gambit/a.htm". When gam is not there yet, its plain
        // lower-case path is kept, so files that arrive later can still match.
        FGuideFolders << (gam.isEmpty() ? canonical + QStringLiteral("/gam") : gam) + u'/';
    }
}

// Returns the canonical path of a file the view may read, or an empty string for a refusal.
// Callers must open the returned path, not the name they passed in, because the checks were made
// on the returned one.
QString TGuideBrowser::AllowedFile(const QUrl& name) const
{
    if (FGuideFolders.isEmpty()) return {};
    // Relative names (and plain paths) are taken against the page shown, as the view does.
    const QUrl url = name.isRelative() ? source().resolved(name) : name;
    // A file URL that names a host points at another machine and is refused, as is each scheme
    // other than file.
    if (!url.isLocalFile() || !url.host().isEmpty()) return {};
    const QFileInfo info(url.toLocalFile());
    // Links and ".." are resolved before the comparison, so "gam/../other.txt" is judged by where
    // it really lies and fails the prefix test.
    const QString canonical = info.canonicalFilePath();  // links followed; empty when missing
    if (canonical.isEmpty()) return {};
    const QFileInfo target(canonical);
    // isFile() holds for regular files only: no device, fifo or socket.
    if (!target.isFile() || target.size() > ResourceLimitBytes) return {};
    if (FProgramFiles.contains(canonical)) return canonical;
    for (const QString& folder : FGuideFolders)
        if (canonical.startsWith(folder)) return canonical;
    return {};
}

// The view calls this for pages, style sheets and images alike. A refusal returns an empty
// QVariant and does not fall back to the base class, which would read the local file without
// asking AllowedFile.
QVariant TGuideBrowser::loadResource(int type, const QUrl& name)
{
    const QString fileName = AllowedFile(name);
    if (fileName.isEmpty()) return {};
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Never more than the limit, whatever the file grew to since it was looked at.
    const QByteArray bytes = file.read(ResourceLimitBytes + 1);
    // The read asks for one byte more than the limit so that a full file can be told from an
    // oversized one: exactly ResourceLimitBytes passes, one byte more is refused rather than cut
    // short.
    if (bytes.size() > ResourceLimitBytes) return {};
    if (type == QTextDocument::HtmlResource || type == QTextDocument::StyleSheetResource) {
        // fromStdString reads its input as UTF-8, so DecodeText has to deliver UTF-8 whatever the
        // page's own encoding is. Other resource types, such as images, skip this and go out as
        // raw bytes.
        QString html = QString::fromStdString(platform::DecodeText(std::string_view(bytes.constData(), bytes.size())));
        // The view's HTML reader puts a rule's following text before the rule when lines
        // end in CR LF; the page on disk keeps its CR LF.
        html.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return html;
    }
    return bytes;
}

// With a programFolder given, that one folder serves for both reading and writing; with an empty
// one, the platform's program folder and user data folder are used. The order of the body matters:
// signals are connected once the widgets their handlers use exist, and FormCreate comes last
// because it fills the tree.
TZARNDedaRudForm::TZARNDedaRudForm(TGuideSettings& settings, TUserPrompt* prompt, QString programFolder,
                                   QWidget* parent)
    : TPageForm(prompt, parent), FSettings(settings),
      FProgramFolder(programFolder.isEmpty() ? QString::fromStdString(platform::ProgramFolder()) : programFolder)
{
    // File names are appended to the folder directly, as in FUserFolder + "showtmp.htm", so the
    // slash has to be there before FUserFolder may copy this value.
    if (!FProgramFolder.endsWith(u'/')) FProgramFolder += u'/';
    FUserFolder = programFolder.isEmpty() ? QString::fromStdString(platform::UserDataFolder()) : FProgramFolder;

    lblSearch = new QLabel(QString::fromUtf8("搜索:"), this);
    lblSearch->setObjectName(QStringLiteral("lblSearch"));
    lblSearch->setFont(PageFont(16, true));
    lblSearch->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    lblSearch->setAttribute(Qt::WA_TranslucentBackground);
    lblSearch->move(79, 85);
    lblSearch->adjustSize();
    lblSearch->hide();

    cmbDictInput = new TLimeArrowCombo(this, GuideLime);
    cmbDictInput->setObjectName(QStringLiteral("cmbDictInput"));
    cmbDictInput->setEditable(true);
    cmbDictInput->setAccessibleName(QString::fromUtf8("搜索攻略"));
    cmbDictInput->lineEdit()->setAccessibleName(QString::fromUtf8("搜索攻略"));
    // Enter must not add entries by itself; the list follows FFinder's history, which FindNext
    // extends.
    cmbDictInput->setInsertPolicy(QComboBox::NoInsert);
    cmbDictInput->setFont(PageFont(12));
    cmbDictInput->setStyleSheet(QStringLiteral(
        "QComboBox { background: black; color: #66ff33; border: 1px solid #3a7a2a; padding: 0 4px; }"
        "QComboBox::drop-down { border-left: 1px solid #3a7a2a; width: 16px; }"
        "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
        "QComboBox QAbstractItemView { background: black; color: #66ff33;"
        " selection-background-color: #245a1a; border: 1px solid #3a7a2a; }"));
    cmbDictInput->setGeometry(129, 84, 257, 21);
    cmbDictInput->lineEdit()->installEventFilter(this);
    cmbDictInput->hide();

    CreateBasePanel(QRect(85, 126, 462, 272), QString::fromUtf8("攻略"));
    BasePanel->setAutoFillBackground(true);
    QPalette black = BasePanel->palette();
    black.setColor(QPalette::Window, Qt::black);
    BasePanel->setPalette(black);

    Splitter1 = CreateSplitter(BasePanel, "#2b3a2b");
    Splitter1->setGeometry(BasePanel->rect());

    trvDict = new QTreeWidget(Splitter1);
    trvDict->setObjectName(QStringLiteral("trvDict"));
    trvDict->setAccessibleName(QString::fromUtf8("攻略目录"));
    trvDict->setHeaderHidden(true);
    trvDict->setColumnCount(1);
    trvDict->setRootIsDecorated(false);
    trvDict->setIndentation(19);
    trvDict->setIconSize(QSize(16, 16));
    trvDict->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Long captions scroll sideways instead of being cut short.
    trvDict->setTextElideMode(Qt::ElideNone);
    // FitTreeColumn sets the column's width by hand. A stretched last section would be forced to
    // the width of the view, and long captions could then not scroll sideways.
    trvDict->header()->setStretchLastSection(false);
    trvDict->header()->setSectionResizeMode(0, QHeaderView::Fixed);
    trvDict->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    trvDict->viewport()->installEventFilter(this);
    // Only now: the filter looks at the tree.
    cmbDictInput->installEventFilter(this);
    connect(trvDict, &QTreeWidget::itemExpanded, this, [this] { FitTreeColumn(); });
    connect(trvDict, &QTreeWidget::itemCollapsed, this, [this] { FitTreeColumn(); });
    trvDict->setFrameShape(QFrame::NoFrame);
    trvDict->setFont(PageFont(12));
    trvDict->setStyleSheet(QStringLiteral(
        "QTreeWidget { background: black; color: #66ff33; outline: 0; }"
        "QTreeWidget::item { padding: 1px 0; }"
        "QTreeWidget::item:selected { background: #245a1a; color: #eaffdf; }"
        "QTreeWidget::item:hover:!selected { background: #112a0c; }"
        "QScrollBar:vertical { background: #0c140c; width: 10px; }"
        "QScrollBar::handle:vertical { background: #2f5a26; min-height: 20px; }"
        "QScrollBar:horizontal { background: #0c140c; height: 10px; }"
        "QScrollBar::handle:horizontal { background: #2f5a26; min-width: 20px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"));

    WebBrwGame = new TGuideBrowser(Splitter1);
    WebBrwGame->setObjectName(QStringLiteral("WebBrwGame"));
    WebBrwGame->setAccessibleName(QString::fromUtf8("攻略内容"));
    // Has to come before the first page is shown, since the browser refuses each file until it
    // knows its folders.
    WebBrwGame->SetProgramFolder(FProgramFolder, FUserFolder);
    WebBrwGame->setFrameShape(QFrame::NoFrame);
    QPalette page = WebBrwGame->palette();
    page.setColor(QPalette::Base, Qt::black);
    page.setColor(QPalette::Text, QColor(0xe6, 0xe2, 0xd0));
    page.setColor(QPalette::Link, QColor(0xff, 0xd2, 0x5a));
    page.setColor(QPalette::LinkVisited, QColor(0xe0, 0xb0, 0x50));
    WebBrwGame->setPalette(page);
    // Links take their colour from the document, not the widget: light on the dark page.
    WebBrwGame->document()->setDefaultStyleSheet(QStringLiteral("a { color: #ffd25a; }"));
    WebBrwGame->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: #0c140c; width: 10px; }"
        "QScrollBar::handle:vertical { background: #2f5a26; min-height: 20px; }"
        "QScrollBar:horizontal { background: #0c140c; height: 10px; }"
        "QScrollBar::handle:horizontal { background: #2f5a26; min-width: 20px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"));

    // The tree was added to the splitter first, so it is the left pane and gets 125 pixels. The
    // page gets the rest: in a panel 462 wide with a 6 pixel handle, 331. The stretch factors give
    // later extra width to the page alone.
    Splitter1->setSizes({125, BasePanel->width() - 125 - Splitter1->handleWidth()});
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);

    // Connected after WebBrwGame exists, because trvDictChange shows its page there.
    connect(trvDict, &QTreeWidget::currentItemChanged, this, [this] { trvDictChange(); });

    FFinder.SetHistory(FSettings.ReadHistory());
    cmbDictInput->addItems(FFinder.History());
    // Filling an empty combo box makes its first entry current, so the selection and the text are
    // cleared to start with an empty search field.
    cmbDictInput->setCurrentIndex(-1);
    cmbDictInput->setEditText(QString());
    FLent.SetControls({lblSearch, cmbDictInput, BasePanel});

    RunGuarded(Prompt(), [this] { FormCreate(); });
}

// The run must have ended before the members go, as its thread writes FUpdateResult and calls the
// updater. Cancel comes first because the reset blocks until Run returns.
TZARNDedaRudForm::~TZARNDedaRudForm()
{
    if (FThread != nullptr) {
        FUpdater->Cancel();
        FThread.reset();  // waits for the run, which uses the updater and this form
    }
}

// Runs inside RunGuarded, since LoadGuideIndex passes on a failed load. The download address is
// stored before that, so UpdateBtnClick can still start an update when there is no readable index.
void TZARNDedaRudForm::FormCreate()
{
    const TGuideConfig config = ReadGuideConfig(FProgramFolder);
    FDownloadUrl = config.DownloadUrl;
    FPublisherUrl = config.PublisherUrl;
    if (FIndex.Roots().empty()) LoadGuideIndex();
    FCheckUpdate = FSettings.ReadCheckUpdate();
}

void TZARNDedaRudForm::AttachToMainWindow(QWidget* host)
{
    FHost = host;
    FLent.LendTo(host);
}

// The first opening may start one quiet update. FShownOnce is also set by StartUpdate, so an
// update the user started earlier counts and no second one follows.
void TZARNDedaRudForm::ShowPage()
{
    FLent.Show();
    if (!FShownOnce) {
        FShownOnce = true;
        if (FCheckUpdate && FThread == nullptr) StartUpdate(true);
    }
}

void TZARNDedaRudForm::HidePage() { FLent.Hide(); }

void TZARNDedaRudForm::RunCommand(const QString& id)
{
    if (id == QLatin1String("BTN_GO")) FindNext();
}

// Loads the index and rebuilds the tree in either outcome. On a failure the tree is rebuilt before
// the exception goes on, so that no item keeps the address of a node the load may have replaced.
void TZARNDedaRudForm::LoadGuideIndex()
{
    try {
        FIndex.Load(GuideReadPath(FUserFolder, FProgramFolder, QStringLiteral("gam/zarngam.idx")));
    } catch (...) {
        BuildTree();
        throw;
    }
    BuildTree();
}

// Creates one item per node, parents before their children, and records each pair in FItems for
// ItemOf. Signals are blocked because clearing the tree can change the current item, and
// trvDictChange would then follow a node address that may no longer be valid. The blocked expand
// and collapse signals are why FitTreeColumn is called at the end.
void TZARNDedaRudForm::BuildTree()
{
    const QSignalBlocker block(trvDict);
    trvDict->setUpdatesEnabled(false);
    trvDict->clear();
    FItems.clear();
    // Many nodes share the same pair of image numbers; each pair's icon is made once and reused.
    std::map<std::pair<int, int>, QIcon> icons;
    std::function<void(const TGuideNode&, QTreeWidgetItem*)> add = [&](const TGuideNode& node,
                                                                       QTreeWidgetItem* parentItem) {
        auto* item = parentItem ? new QTreeWidgetItem(parentItem) : new QTreeWidgetItem(trvDict);
        item->setText(0, node.Caption);
        const auto key = std::make_pair(node.ImageIndex, node.SelectedIndex);
        if (icons.find(key) == icons.end()) icons.emplace(key, GuideIcon(node.ImageIndex, node.SelectedIndex));
        item->setIcon(0, icons.at(key));
        // The node's address travels as an integer and is cast back in trvDictChange. It is valid
        // only until the index is loaded again.
        item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(&node)));
        FItems.emplace(&node, item);
        for (const auto& child : node.Children) add(*child, item);
    };
    for (const auto& root : FIndex.Roots()) add(*root, nullptr);
    trvDict->setUpdatesEnabled(true);
    FitTreeColumn();
}

QTreeWidgetItem* TZARNDedaRudForm::ItemOf(const TGuideNode* node) const
{
    const auto it = FItems.find(node);
    return it == FItems.end() ? nullptr : it->second;
}

// Builds the page for the current item. Nodes for which PageEntryOf finds no entry leave the shown
// page as it is. File errors thrown on the way go to RunGuarded, and since the page is written
// before ShowFile, a failed write does not reach the view.
void TZARNDedaRudForm::trvDictChange()
{
    QTreeWidgetItem* item = trvDict->currentItem();
    if (item == nullptr) return;
    // A top-level entry opens to show what it holds (the tree draws no buttons at the root).
    if (item->parent() == nullptr) item->setExpanded(true);
    const auto* selected = reinterpret_cast<const TGuideNode*>(item->data(0, Qt::UserRole).value<quintptr>());
    RunGuarded(Prompt(), [&] {
        const TGuideNode* entry = PageEntryOf(selected);
        if (entry == nullptr) return;
        const QStringList lines = ReadGuideLines(
            GuideReadPath(FUserFolder, FProgramFolder, QStringLiteral("gam/") + entry->PageFile));
        FPageTitle = FindGuideTitle(lines);
        const QStringList html =
            MarkupToHtml(CutGuideSection(lines, entry->Caption), {FPageTitle, FProgramFolder, FPublisherUrl});
        const QString fileName = FUserFolder + QStringLiteral("showtmp.htm");
        WriteGuidePage(fileName, html);
        WebBrwGame->ShowFile(fileName);
        emit PageShown(fileName);
    });
}

// The header is sized to its contents once, then widened if needed. In a view 125 wide, a longest
// caption of 90 gives a column of 125; one of 200 gives 200 and a horizontal scroll bar. Called on
// expand, collapse, resize and rebuild, since each can change either number.
void TZARNDedaRudForm::FitTreeColumn()
{
    // As wide as the longest caption shown, and at least the view, so a selected row is
    // marked across the whole tree.
    trvDict->header()->resizeSections(QHeaderView::ResizeToContents);
    trvDict->setColumnWidth(0, std::max(trvDict->viewport()->width(), trvDict->columnWidth(0)));
}

bool TZARNDedaRudForm::eventFilter(QObject* watched, QEvent* event)
{
    // The event's type first: the watched widgets send events while they are destroyed,
    // when they may no longer be asked for their parts.
    if (event->type() == QEvent::Resize && watched == trvDict->viewport()) FitTreeColumn();
    // A key typed by the user reaches the combo box, which hands it to its line edit
    // directly, past any filter there; a key sent to the line edit comes the other way.
    if (event->type() == QEvent::KeyPress && (watched == cmbDictInput || watched == cmbDictInput->lineEdit())) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            FindNext();
            // Stops the key here, so one press searches once although the combo box and its line
            // edit both carry this filter.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Searches the captions for the text in the box, passing the current position to FFinder. captions
// and order share their indexes: with A, B, C and B current, selected is 1, and a result of 2
// makes C current. With no current item selected stays -1; a negative result leaves the tree
// alone.
void TZARNDedaRudForm::FindNext()
{
    const QString text = cmbDictInput->currentText();
    const std::vector<const TGuideNode*> order = FIndex.DisplayOrder();
    std::vector<QString> captions;
    captions.reserve(order.size());
    int selected = -1;
    const QTreeWidgetItem* current = trvDict->currentItem();
    for (size_t i = 0; i < order.size(); ++i) {
        captions.push_back(order[i]->Caption);
        if (current != nullptr && ItemOf(order[i]) == current) selected = static_cast<int>(i);
    }
    const qsizetype known = FFinder.History().size();
    const int found = FFinder.FindNext(text, captions, selected);
    // A changed size means the search text was new to the history, so the box and the stored
    // settings are brought up to date. A failed write is caught here and does not stop the jump to
    // the found entry.
    if (FFinder.History().size() != known) {
        const QSignalBlocker block(cmbDictInput);
        cmbDictInput->addItem(FFinder.History().back());
        // Adding the first item to an empty combo box makes it current and replaces the typed
        // text, so the text is put back.
        cmbDictInput->setEditText(text);
        RunGuarded(Prompt(), [this] { FSettings.WriteHistory(FFinder.History()); });
    }
    if (found < 0) return;
    QTreeWidgetItem* item = ItemOf(order[static_cast<size_t>(found)]);
    // Changing the current item is what shows the page, through trvDictChange.
    trvDict->setCurrentItem(item);
    trvDict->scrollToItem(item);
}

// Only one run exists at a time. A second click during a visible run does nothing.
void TZARNDedaRudForm::UpdateBtnClick()
{
    if (FThread != nullptr) {
        // A quiet run already under way becomes the user's: show its progress and outcome.
        if (FQuietUpdate) {
            FQuietUpdate = false;
            UpdateProgress(0, 0, QStringLiteral("ZarnGam.idx"));
        }
        return;
    }
    StartUpdate(false);
}

// Called on the form's thread while Run may be working on the other one. FUpdater is null before
// the first run and stays in place after a run ends.
void TZARNDedaRudForm::CancelUpdate()
{
    if (FUpdater) FUpdater->Cancel();
}

// Must not be called while FThread is set: replacing FUpdater destroys the updater a running
// thread would still use. Both callers test this first.
void TZARNDedaRudForm::StartUpdate(bool quiet)
{
    FShownOnce = true;  // an update has run; the first opening need not start another
    FQuietUpdate = quiet;
    FUpdater = std::make_unique<TGuideUpdater>(FUserFolder, FDownloadUrl, FProgramFolder);
    // The updater calls this from its own thread, where widgets must not be touched, so the report
    // is queued and name is copied into it.
    FUpdater->OnProgress = [this](int file, int count, const QString& name) {
        QMetaObject::invokeMethod(this, [this, file, count, name] { UpdateProgress(file, count, name); },
                                  Qt::QueuedConnection);
    };
    TGuideUpdater* updater = FUpdater.get();
    FThread.reset(QThread::create([this, updater] {
        try {
            FUpdateResult = updater->Run();
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it becomes a
            // Failed result.
            FUpdateResult = TGuideUpdateResult::Failed;
        }
    }));
    // Connected before the start, so that even a very short run is not missed.
    connect(FThread.get(), &QThread::finished, this, [this] { UpdateDone(); });
    FThread->start();
}

// Does nothing for a quiet run, or for a report that arrives after the run has ended. The box is
// created by the first report that is to be seen.
void TZARNDedaRudForm::UpdateProgress(int file, int count, const QString& name)
{
    if (FQuietUpdate || FThread == nullptr) return;
    if (FProgress == nullptr) {
        // Over the host window, also when the page was never shown there.
        FProgress = new QProgressDialog(FHost ? FHost->window() : BasePanel->window());
        FProgress->setWindowTitle(QString::fromUtf8("更新游戏攻略"));
        FProgress->setCancelButtonText(QString::fromUtf8("取消"));
        FProgress->setWindowModality(Qt::NonModal);
        FProgress->setMinimumDuration(0);
        FProgress->setAutoClose(false);
        FProgress->setAutoReset(false);
        FProgress->setMinimumWidth(320);
        QProgressDialog* dialog = FProgress;
        connect(dialog, &QProgressDialog::canceled, this, [this, dialog] {
            CancelUpdate();
            dialog->setLabelText(QString::fromUtf8("正在取消更新……"));
        });
    }
    // Reports still queued when the user cancels must not bring the box back.
    if (FProgress->wasCanceled()) return;
    // A count of 0 stands for the index download, whose length in files is not known; the range 0
    // to 0 makes the bar show activity without a percentage.
    if (count == 0) {
        FProgress->setRange(0, 0);
        FProgress->setLabelText(QString::fromUtf8("正在下载攻略索引 %1 ……").arg(name));
    } else {
        FProgress->setRange(0, count);
        // file counts from 1 and the bar shows files completed: file 3 of 12 puts it at 2 of 12.
        FProgress->setValue(file - 1);
        FProgress->setLabelText(QString::fromUtf8("正在下载第 %1 个文件，共 %2 个：%3").arg(file).arg(count).arg(name));
    }
    FProgress->show();
}

void TZARNDedaRudForm::UpdateDone()
{
    // Deleting the thread waits for it to end, so FUpdateResult is read only after its last write.
    // The empty pointer also allows the next update to start.
    FThread.reset();
    const TGuideUpdateResult result = FUpdateResult;
    if (FProgress != nullptr) {
        // Closing the box would report a cancel; the run is over.
        FProgress->disconnect(this);
        FProgress->hide();
        FProgress->deleteLater();
        FProgress = nullptr;
    }
    const bool quiet = FQuietUpdate;
    if (result == TGuideUpdateResult::Updated) RunGuarded(Prompt(), [this] { LoadGuideIndex(); });
    // A quiet run speaks up only when it updated something or failed; one the user asked for
    // reports each outcome except their own cancel. The guide was reloaded before this, so the new
    // tree is in place when the message appears.
    const bool tell = quiet ? (result == TGuideUpdateResult::Updated || result == TGuideUpdateResult::Failed)
                            : result != TGuideUpdateResult::Cancelled;
    if (tell)
        Prompt().Ask(GuideUpdateMessage(result), Notice, TPromptButtons::Ok, TPromptIcon::Information,
                     TPromptAnswer::Ok);
    emit UpdateFinished(result);
}
