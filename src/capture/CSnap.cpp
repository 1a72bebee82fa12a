#include "capture/CSnap.h"

#include "ui/EventGuard.h"
#include "ui/LimeArrowCombo.h"
#include "ui/UserPrompt.h"
#include "platform/Files.h"
#include "core/Exceptions.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QStyledItemDelegate>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageReader>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QBuffer>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>

namespace {

const QColor kLime(0x00, 0xFF, 0x00);

// Black with lime text, as the skin's dark panels.
void PaintBlack(QWidget* w)
{
    // A plain QWidget does not paint its palette's background unless this is on.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Base, QPalette::Button})
        p.setColor(role, Qt::black);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(role, kLime);
    p.setColor(QPalette::Highlight, QColor(0x00, 0x60, 0x00));
    p.setColor(QPalette::HighlightedText, QColor(0xCC, 0xFF, 0xCC));
    w->setPalette(p);
}


// addItem stores an item's path under Qt::UserRole, so the depth needs the next role.
constexpr int kFolderDepthRole = Qt::UserRole + 1;
constexpr int kIndentPerDepth = 8;

// Draws each folder of the open list indented by its depth.
class TFolderIndentDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option is const, so a copy gets the moved left edge. Depth 3 shifts the row by 24
        // pixels; an item without a stored depth reads as 0 and is not moved.
        QStyleOptionViewItem indented(option);
        indented.rect.adjust(index.data(kFolderDepthRole).toInt() * kIndentPerDepth, 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
    // Adds the same indent to the width, so that deep folders have room for their whole name.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QStyledItemDelegate::sizeHint(option, index) +
               QSize(index.data(kFolderDepthRole).toInt() * kIndentPerDepth, 0);
    }
};

void AddFolderItem(QComboBox* box, const QIcon& icon, const QString& name, const QString& path, int depth)
{
    box->addItem(icon, name, path);
    // The new item is the last one, hence count() - 1.
    box->setItemData(box->count() - 1, depth, kFolderDepthRole);
}

}  // namespace

// Keeps a large picture covering the panel and a small one in the top left corner. For a panel 300
// wide and a picture 500 wide, `left` stays between -200 and 0. For a picture 200 wide the first
// test raises it to 100 and the later one brings it back to 0, so the upper limit has to be
// applied last.
QPoint ClampSnapPosition(QPoint position, QSize panel, QSize picture)
{
    int left = position.x(), top = position.y();
    if (left < panel.width() - picture.width()) left = panel.width() - picture.width();
    if (top < panel.height() - picture.height()) top = panel.height() - picture.height();
    if (left > 0) left = 0;
    if (top > 0) top = 0;
    return {left, top};
}

// --- TSnapImage

TSnapImage::TSnapImage(QWidget* parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    // With this off, Qt paints the background first. paintEvent relies on it, as it draws nothing
    // without a picture.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TSnapImage::SetPicture(const QImage& picture)
{
    FPicture = picture;
    // Unstretched, the widget is as large as its picture, and an empty picture shrinks it to
    // nothing. Stretched, its size belongs to the panel and is left alone.
    if (!FStretch) resize(picture.size());
    update();
}

// Turning stretching on does not resize the widget: the caller has to give it the panel's
// geometry, as Label3Click does.
void TSnapImage::SetStretch(bool on)
{
    FStretch = on;
    if (!on) resize(FPicture.size());
    update();
}

void TSnapImage::paintEvent(QPaintEvent*)
{
    if (FPicture.isNull()) return;
    QPainter painter(this);
    if (FStretch) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(rect(), FPicture);
    } else {
        painter.drawImage(0, 0, FPicture);
    }
}

void TSnapImage::mousePressEvent(QMouseEvent* event)
{
    // Screen coordinates are passed on, because the widget itself moves during a drag and
    // positions relative to it would shift with it.
    if (OnMouseDown) OnMouseDown(event->globalPosition().toPoint());
}

void TSnapImage::mouseMoveEvent(QMouseEvent* event)
{
    if (OnMouseMove) OnMouseMove(event->globalPosition().toPoint());
}

void TSnapImage::mouseReleaseEvent(QMouseEvent*)
{
    if (OnMouseUp) OnMouseUp();
}

// --- TZARNSnapForm

TZARNSnapForm::TZARNSnapForm(const std::string& settingsFile, TUserPrompt* prompt, QWidget* parent)
    : TPageForm(prompt, parent),
      FSettings(std::make_unique<TSettingsStore>(settingsFile)),
      FProgramFolder(QString::fromStdString(platform::ProgramFolder())),
      FFiles(TPicFolderList::ReadableMasks(QString::fromLatin1(PictureMasks)))
{
    // The dialog is called through this replaceable function, so a caller can supply the choice
    // without opening a window.
    RunSaveDialog = [this](TSnapSaveChoice& choice) { return DefaultSaveDialog(choice); };
    // The controls come first, since FillFileList writes into the list and the folder box.
    CreateControls();
    FillFileList();
    LoadSnapSettings();
}

// Defined here, where TSettingsStore is a complete type, as the unique_ptr needs for deleting it.
TZARNSnapForm::~TZARNSnapForm() = default;

void TZARNSnapForm::CreateControls()
{
    CreateBasePanel(QRect(81, 123, 469, 280), QString::fromUtf8("抓图"));
    BasePanel->setFont(PageFont(12));
    PaintBlack(BasePanel);

    auto* layout = new QHBoxLayout(BasePanel);
    layout->setContentsMargins(0, 0, 0, 0);
    Splitter1 = CreateSplitter(BasePanel, "#00ff00");
    layout->addWidget(Splitter1);

    ListPicFile = new QListWidget(Splitter1);
    ListPicFile->setObjectName(QStringLiteral("ListPicFile"));
    ListPicFile->setAccessibleName(QString::fromUtf8("图片文件"));
    ListPicFile->setFrameShape(QFrame::NoFrame);
    ListPicFile->setSelectionMode(QAbstractItemView::SingleSelection);
    ListPicFile->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListPicFile->setMinimumWidth(40);
    PaintBlack(ListPicFile);
    connect(ListPicFile, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { RunGuarded(Prompt(), [&] { ListPicFileClick(ListPicFile->row(item)); }); });
    connect(ListPicFile, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { RunGuarded(Prompt(), [&] { ListPicFileOpen(ListPicFile->row(item)); }); });

    Panel4 = new QWidget(Splitter1);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    PaintBlack(Panel4);
    Panel4->installEventFilter(this);
    SnapImg = new TSnapImage(Panel4);
    SnapImg->setObjectName(QStringLiteral("SnapImg"));
    SnapImg->setAccessibleName(QString::fromUtf8("图片"));
    SnapImg->move(0, 0);
    SnapImg->resize(0, 0);
    SnapImg->OnMouseDown = [this](QPoint p) { SnapImgMouseDown(p); };
    SnapImg->OnMouseMove = [this](QPoint p) { SnapImgMouseMove(p); };
    SnapImg->OnMouseUp = [this] { SnapImgMouseUp(); };

    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    Splitter1->setSizes({129, 469 - 129 - 3});

    ListPicPath = new TLimeArrowCombo(this, kLime);
    ListPicPath->setObjectName(QStringLiteral("ListPicPath"));
    ListPicPath->setAccessibleName(QString::fromUtf8("图片目录"));
    ListPicPath->setGeometry(80, 88, 120, 20);
    ListPicPath->setFont(PageFont(12));
    ListPicPath->setMaxVisibleItems(210 / 18);
    ListPicPath->setIconSize(QSize(16, 16));
    ListPicPath->setStyleSheet(QStringLiteral(
        "QComboBox { background: black; color: #00ff00; border: 1px solid #2e6b2e; padding: 0 2px; combobox-popup: 0; }"
        "QComboBox::drop-down { border-left: 1px solid #2e6b2e; width: 14px; }"
        "QComboBox::down-arrow { image: none; width: 0; height: 0; }"
        "QComboBox QAbstractItemView { background: black; color: #00ff00; selection-background-color: #006000; }"));
    ListPicPath->view()->setIconSize(QSize(16, 16));
    // The open list shows the folders indented by depth; the closed box shows its item
    // from the start, not pushed right by spaces.
    ListPicPath->setItemDelegate(new TFolderIndentDelegate(ListPicPath));
    ListPicPath->hide();
    connect(ListPicPath, qOverload<int>(&QComboBox::activated), this,
            [this](int index) { RunGuarded(Prompt(), [&] { ListPicPathChange(index); }); });
    FLent.SetControls({ListPicPath, BasePanel});
}

bool TZARNSnapForm::eventFilter(QObject* watched, QEvent* event)
{
    // A stretched picture follows the panel when the splitter or the window changes its size. The
    // event is passed on, so the panel still handles it.
    if (watched == Panel4 && event->type() == QEvent::Resize && SnapImg->Stretch()) SnapImg->setGeometry(Panel4->rect());
    return QWidget::eventFilter(watched, event);
}

void TZARNSnapForm::AttachToMainWindow(QWidget* host) { FLent.LendTo(host); }

void TZARNSnapForm::ShowPage() { FLent.Show(); }

void TZARNSnapForm::HidePage() { FLent.Hide(); }

void TZARNSnapForm::LoadSnapSettings()
{
    const std::string format = FSettings->ReadString(zarnkeys::Snap, zarnkeys::SaveFormat, zarnkeys::SaveFormatDefault);
    // Filter numbers start at 1: 1 is JPEG, 2 is BMP. Any stored text other than "JPEG" selects
    // BMP.
    FFilterIndex = format == "JPEG" ? 1 : 2;
    FSaveFolder = QString::fromStdString(FSettings->ReadString(zarnkeys::Snap, zarnkeys::SavePath, DefaultSnapSavePath()));
}

void TZARNSnapForm::Label1Click()
{
    FFiles.Up();
    FillFileList();
}

void TZARNSnapForm::Label2Click()
{
    // Without a picture no dialog opens and no folder is made.
    if (SnapImg->Picture().isNull()) return;
    TSnapSaveChoice choice;
    choice.InitialFolder = FSaveFolder;
    choice.FilterIndex = FFilterIndex;
    // The dialog opens in the save folder, so it has to exist.
    if (!FSaveFolder.isEmpty()) platform::MakeFolders(FSaveFolder.toStdString(), 0700);
    // The user's choice is used for this save only: FSaveFolder and FFilterIndex stay as loaded,
    // so the next dialog starts from the settings again.
    if (!RunSaveDialog(choice) || choice.FileName.isEmpty()) return;
    // A failed write is reported; the picture stays.
    RunGuarded(Prompt(), [&] { SavePicture(choice.FileName, choice.FilterIndex); });
}

void TZARNSnapForm::Label3Click()
{
    const bool stretch = !SnapImg->Stretch();
    // SetStretch comes first, because switching off resizes the widget to the picture; after that
    // only its position has to be put back to the corner.
    SnapImg->SetStretch(stretch);
    if (stretch)
        SnapImg->setGeometry(Panel4->rect());
    else
        SnapImg->move(0, 0);
}

void TZARNSnapForm::Label4Click()
{
    SnapImg->SetPicture(QImage());
    if (!SnapImg->Stretch()) SnapImg->move(0, 0);
}

void TZARNSnapForm::RunCommand(const QString& id)
{
    // An id that matches none of these is ignored.
    if (id == QLatin1String("BTN_UPC")) Label1Click();
    else if (id == QLatin1String("BTN_SAVEPIC")) Label2Click();
    else if (id == QLatin1String("BTN_VIEW")) Label3Click();
    else if (id == QLatin1String("BTN_CLEAR")) Label4Click();
}

void TZARNSnapForm::SetPicture(const QImage& picture)
{
    SnapImg->SetPicture(picture);
    PlacePicture({0, 0});
}

const QImage& TZARNSnapForm::Picture() const { return SnapImg->Picture(); }

// While stretched, the picture fills the panel and `position` is not used.
void TZARNSnapForm::PlacePicture(QPoint position)
{
    if (SnapImg->Stretch())
        SnapImg->setGeometry(Panel4->rect());
    else
        SnapImg->move(position);
}

void TZARNSnapForm::ListPicFileClick(int row)
{
    const auto& entries = FFiles.Entries();
    // Checked against the present entries, so a row outside them or a folder does nothing.
    if (row < 0 || row >= static_cast<int>(entries.size()) || entries[row].Folder) return;
    const QString path = entries[row].Path;
    // The file may have been removed since the list was filled.
    if (!QFileInfo(path).isFile()) return;
    // The format is chosen by the extension first; a misnamed file is still tried by content.
    QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
    reader.setDecideFormatFromContent(true);
    const QImage picture = reader.read();
    if (picture.isNull()) return;  // unreadable: the old picture stays
    SetPicture(picture);
}

void TZARNSnapForm::ListPicFileOpen(int row)
{
    const auto& entries = FFiles.Entries();
    if (row < 0 || row >= static_cast<int>(entries.size())) return;
    // Folders are entered; for a file the click handler does the loading, with its own checks.
    if (entries[row].Folder)
        ShowFolder(entries[row].Path);
    else
        ListPicFileClick(row);
}

void TZARNSnapForm::ShowFolder(const QString& folder)
{
    FFiles.SetFolder(folder);
    FillFileList();
}

void TZARNSnapForm::FillFileList()
{
    ListPicFile->clear();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    const QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const TPicFolderList::TEntry& e : FFiles.Entries()) {
        // Given the list as parent, the item appends itself and is owned by it. The loop keeps the
        // order of Entries(), which the row numbers depend on.
        auto* item = new QListWidgetItem(e.Folder ? folderIcon : fileIcon, e.Name, ListPicFile);
        item->setToolTip(e.Path);
    }
    FillPathCombo();
}

void TZARNSnapForm::FillPathCombo()
{
    // The drop-down names the top level, its roots and home, and the folders down to the
    // current one; the current one is selected.
    FFillingPath = true;
    // While the flag is set, ListPicPathChange ignores index changes caused by emptying and
    // refilling the box.
    ListPicPath->clear();
    ListPicPath->addItem(style()->standardIcon(QStyle::SP_ComputerIcon), QString::fromUtf8("计算机"), QString());
    QStringList added;
    int current = 0;
    const QStringList chain = FFiles.FolderChain();
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const TPicFolderList::TEntry& top : TPicFolderList::TopLevel()) {
        // The folders of the chain are listed only below the top-level entry the chain starts
        // with. For the chain "/", "/usr", "/usr/share" the depths are 1, 2 and 3.
        const bool onChain = !chain.isEmpty() && chain.first() == top.Path;
        AddFolderItem(ListPicPath, folderIcon, top.Name, top.Path, 1);
        added << top.Path;
        if (!onChain) continue;
        int depth = 2;
        for (const QString& folder : chain.mid(1)) {
            AddFolderItem(ListPicPath, folderIcon, QFileInfo(folder).fileName(), folder, depth);
            added << folder;
            ++depth;
        }
    }
    if (!chain.isEmpty()) {
        // findData compares the stored paths, not the names shown. With an empty chain the search
        // is skipped and entry 0, the computer, stays selected.
        const int found = ListPicPath->findData(FFiles.Folder());
        if (found >= 0) {
            current = found;
        } else {
            // A folder that lies under none of the top-level entries gets an item of its own,
            // showing its full path.
            AddFolderItem(ListPicPath, folderIcon, FFiles.Folder(), FFiles.Folder(), 1);
            current = ListPicPath->count() - 1;
        }
    }
    ListPicPath->setCurrentIndex(current);
    ListPicPath->setToolTip(FFiles.AtTop() ? QString() : FFiles.Folder());
    FFillingPath = false;
}

void TZARNSnapForm::ListPicPathChange(int index)
{
    if (FFillingPath || index < 0) return;
    ShowFolder(ListPicPath->itemData(index).toString());
}

void TZARNSnapForm::SavePicture(const QString& fileName, int filterIndex) const
{
    const QImage& picture = SnapImg->Picture();
    if (picture.isNull()) return;
    const char* format = filterIndex == 1 ? "JPG" : "BMP";
    QByteArray bytes;
    QBuffer buffer(&bytes);
    std::string error = "the picture could not be encoded";
    const bool ok = buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, format, filterIndex == 1 ? 90 : -1) &&
                    platform::WriteFileAtomically(fileName.toStdString(), bytes.constData(),
                                                  static_cast<size_t>(bytes.size()), &error);
    if (!ok) throw EFCreateError(WithReason("无法保存图片 " + fileName.toStdString(), error));
}

bool TZARNSnapForm::DefaultSaveDialog(TSnapSaveChoice& choice)
{
    const QStringList filters{QString::fromLatin1(JpegFilter), QString::fromLatin1(BmpFilter)};
    const QStringList suffixes{QStringLiteral("jpg"), QStringLiteral("bmp")};
    QFileDialog dialog(BasePanel->window(), QString::fromUtf8("保存图片"), choice.InitialFolder);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(filters);
    // Turns the filter number, counted from 1, into a list index: 2 becomes 1, anything else
    // becomes 0 for JPEG.
    const int index = choice.FilterIndex == 2 ? 1 : 0;
    dialog.selectNameFilter(filters[index]);
    // A name typed without extension gets the chosen filter's.
    dialog.setDefaultSuffix(suffixes[index]);
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString& filter) {
        // indexOf gives -1 for a filter text it does not find; max turns that into the first
        // suffix.
        dialog.setDefaultSuffix(suffixes[std::max(0, static_cast<int>(filters.indexOf(filter)))]);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    choice.FileName = dialog.selectedFiles().first();
    // Read back from the dialog, since the user may have changed the filter, and turned into a
    // number counted from 1 again.
    choice.FilterIndex = filters.indexOf(dialog.selectedNameFilter()) == 1 ? 2 : 1;
    return true;
}

void TZARNSnapForm::SnapImgMouseDown(QPoint globalPos)
{
    FDragging = true;
    FDragStart = globalPos;
    // The start positions of pointer and picture are both kept, so each move is computed from the
    // start and rounding or clamping does not add up.
    FImageStart = SnapImg->pos();
}

void TZARNSnapForm::SnapImgMouseMove(QPoint globalPos)
{
    if (!FDragging) return;
    // With the picture at (-50, 0), a press at (400, 300) and a move to (380, 300) give (-70, 0).
    const QPoint moved = FImageStart + (globalPos - FDragStart);
    // A stretched picture has the panel's size, so clamping gives (0, 0) and it can't be dragged
    // away.
    SnapImg->move(ClampSnapPosition(moved, Panel4->size(), SnapImg->size()));
}

void TZARNSnapForm::SnapImgMouseUp() { FDragging = false; }
