/*
 * Runs a pointer scan on a worker thread and lists the paths it leaves in the workspace. StartScan
 * checks the input, creates the scanner and the thread, and the worker posts progress and its end
 * back to the dialog's thread. ScanEnded then joins the worker, drops the scanner and shows the
 * result. A set FThread is what counts as scanning, so it gates the controls and most commands.
 * The list borrows the workspace's vector, so it is detached before a scan and attached again by
 * ShowPaths.
 */
#include "modifier/PointerScanDialog.h"

#include "core/Exceptions.h"
#include "core/KRTUtils.h"
#include "modifier/PointerPathListModel.h"
#include "ui/EventGuard.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <stdexcept>
#include <utility>

namespace {

QString U(const char* text) { return QString::fromUtf8(text); }

QPushButton* Button(const char* caption, QWidget* parent)
{
    auto* b = new QPushButton(U(caption), parent);
    b->setAccessibleName(U(caption));
    // Buttons in a QDialog are auto-default otherwise, and Enter in the address field would press
    // one.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

template <typename Fn>
void TPointerScanDialog::Guarded(Fn&& fn)
{
    RunGuarded(FPrompt, std::forward<Fn>(fn));
}

TPointerScanDialog::TPointerScanDialog(QWidget* parent, TWorkspace& workspace, TUserPrompt& prompt)
    : QDialog(parent), FWorkspace(workspace), FPrompt(prompt)
{
    setObjectName("PointerScanDialog");
    setWindowTitle(U("指针扫描"));
    setAccessibleName(U("指针扫描"));

    FAddress = new QLineEdit(this);
    FAddress->setAccessibleName(U("目标地址"));
    FDepth = new QSpinBox(this);
    FDepth->setAccessibleName(U("深度"));
    FDepth->setRange(1, MaxPointerDepth);
    FDepth->setValue(DefaultPointerDepth);
    // Shown in hexadecimal because StartScan parses the field in base 16.
    FMaxOffset = new QLineEdit(QString::number(DefaultPointerOffset, 16).toUpper(), this);
    FMaxOffset->setAccessibleName(U("最大偏移"));
    auto* form = new QFormLayout;
    form->addRow(U("目标地址:"), FAddress);
    form->addRow(U("深度:"), FDepth);
    form->addRow(U("最大偏移 (十六进制):"), FMaxOffset);

    FStart = Button("开始扫描", this);
    FStop = Button("停止", this);
    FRescan = Button("重新扫描", this);
    FAdd = Button("添加到表格", this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {FStart, FStop, FRescan, FAdd}) buttons->addWidget(b);

    FProgress = new QProgressBar(this);
    FProgress->setAccessibleName(U("扫描进度"));
    FProgress->setRange(0, 1000);
    FProgress->setValue(0);
    FStatus = new QLabel(this);
    FStatus->setAccessibleName(U("找到的路径数"));
    FList = new QListView(this);
    FList->setAccessibleName(U("指针路径"));
    FList->setUniformItemSizes(true);
    FList->setSelectionMode(QAbstractItemView::SingleSelection);
    FList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    FModel = new TPointerPathListModel(nullptr, this);
    FList->setModel(FModel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    layout->addWidget(FProgress);
    layout->addWidget(FStatus);
    layout->addWidget(FList, 1);
    resize(520, 420);

    connect(FStart, &QPushButton::clicked, this, [this] { Guarded([&] { StartScan(); }); });
    connect(FStop, &QPushButton::clicked, this, [this] { Guarded([&] { StopScan(); }); });
    connect(FRescan, &QPushButton::clicked, this, [this] { Guarded([&] { Rescan(); }); });
    connect(FAdd, &QPushButton::clicked, this, [this] { Guarded([&] { AddToTable(); }); });
    connect(FList, &QListView::doubleClicked, this, [this] { Guarded([&] { AddToTable(); }); });
    // Comes last, since it reads the model and sets the buttons and fields created above.
    SetControls();
}

TPointerScanDialog::~TPointerScanDialog()
{
    // The worker uses the scanner and this dialog's members, so it must finish before they go;
    // asking it to stop first shortens the wait.
    if (FScanner) FScanner->Stop();
    FThread.reset();
}

int TPointerScanDialog::PathCount() const { return FModel->rowCount(); }

void TPointerScanDialog::SetTarget(uint64_t address)
{
    // A running scan keeps the address it scans for in sight.
    if (Scanning()) return;
    FAddress->setText(QString::fromStdString(AddressToText(address)));
    ShowPaths(QString());
}

uint64_t TPointerScanDialog::TypedAddress() const
{
    const std::string text = FAddress->text().trimmed().toStdString();
    const uint64_t address = TextToAddress(text);
    // Zero stands for unreadable text, so a typed 0 is refused as well.
    if (address == 0) throw Exception("\"" + text + "\" is not an address");
    return address;
}

void TPointerScanDialog::SetControls()
{
    const bool scanning = Scanning();
    FStart->setEnabled(!scanning);
    FStop->setEnabled(scanning);
    FRescan->setEnabled(!scanning && PathCount() > 0);
    FAdd->setEnabled(!scanning && PathCount() > 0);
    FAddress->setEnabled(!scanning);
    FDepth->setEnabled(!scanning);
    FMaxOffset->setEnabled(!scanning);
}

void TPointerScanDialog::StartScan()
{
    if (Scanning()) return;
    // The checks that throw come before any change, so bad input leaves the listed paths as they
    // were.
    const uint64_t target = TypedAddress();
    bool ok = false;
    const uint64_t maxOffset = FMaxOffset->text().trimmed().toULongLong(&ok, 16);
    if (!ok || maxOffset == 0) throw Exception("the maximum offset is a hexadecimal number above 0");
    if (!FWorkspace.Current() || FWorkspace.ProcessID() <= 0) throw Exception("no process attached");

    FScanner = std::make_unique<TPointerScanner>();
    FScanner->Options.Target = target;
    FScanner->Options.MaxDepth = FDepth->value();
    FScanner->Options.MaxOffset = maxOffset;
    // Runs on the worker: what it shows goes to the dialog's thread.
    FScanner->OnProgress = [this](const TPointerScanProgress& p) {
        // The progress is captured by value because the queued call runs after the worker has
        // moved on.
        QMetaObject::invokeMethod(this, [this, p] { ShowProgress(p); }, Qt::QueuedConnection);
    };
    // The list lets go of the stored paths the scan replaces.
    FModel->Reset(nullptr);
    FError = nullptr;
    FProgress->setValue(0);
    FStatus->setText(U("正在建立指针表..."));
    FThread.reset(QThread::create([this] {
        try {
            FEnd = FWorkspace.ScanPointers(*FScanner);
        } catch (...) {
            // An exception must not leave the thread's function; it is kept for ScanEnded to
            // rethrow on the dialog's thread.
            FError = std::current_exception();
        }
        QMetaObject::invokeMethod(this, [this] { ScanEnded(); }, Qt::QueuedConnection);
    }));
    FThread->start();
    // Must follow the setting of FThread, which Scanning() reads. ScanEnded cannot overtake it,
    // being queued to this same thread.
    SetControls();
    if (OnScanningChanged) OnScanningChanged(true);
}

void TPointerScanDialog::ShowProgress(const TPointerScanProgress& p)
{
    // Progress delivered when no scan is running is dropped, so it cannot overwrite the final
    // status.
    if (!Scanning()) return;
    // The bar counts in thousandths: 3 of 8 done gives 375. A total of zero leaves it where it is.
    if (p.Total > 0) FProgress->setValue(static_cast<int>(p.Done * 1000 / p.Total));
    // Level 0 is the building of the pointer table, where the counts are bytes; the shift by 20
    // turns 5242880 into 5 MiB.
    if (p.Level == 0)
        FStatus->setText(U("正在建立指针表: %1 / %2 MiB").arg(p.Done >> 20).arg(p.Total >> 20));
    else
        FStatus->setText(U("第 %1 层, 已找到 %2 条路径").arg(p.Level).arg(p.Paths));
}

void TPointerScanDialog::StopScan()
{
    // Only asks the scanner to end. The dialog counts as scanning until the worker returns and
    // ScanEnded runs.
    if (FScanner) FScanner->Stop();
}

void TPointerScanDialog::ScanEnded()
{
    if (!FThread) return;
    // The thread goes first: the worker refers to the scanner, and FEnd and FError are read only
    // once it has finished. It also makes Scanning() false before ShowPaths sets the controls.
    FThread.reset();
    FScanner.reset();
    FProgress->setValue(FProgress->maximum());
    QString status;
    if (FEnd == TPointerScanEnd::Stopped) status = U("已停止");
    if (FEnd == TPointerScanEnd::LimitReached) status = U("已达到结果上限");
    if (FEnd == TPointerScanEnd::Failed) status = U("指针表无法写入临时文件");
    ShowPaths(status);
    if (OnScanningChanged) OnScanningChanged(false);
    // Reported last, when the list, controls and callback are already done. The exchange clears
    // the member, so the error is told once.
    if (std::exception_ptr error = std::exchange(FError, nullptr))
        RunGuarded(FPrompt, [&] { std::rethrow_exception(error); });
}

void TPointerScanDialog::ShowPaths(const QString& status)
{
    const int slot = FWorkspace.CurrentSlot();
    // A negative slot means no current task, and the list is emptied. The count below is read from
    // the model, so the reset has to come first.
    FModel->Reset(slot >= 0 ? &FWorkspace.PointerPaths(slot) : nullptr);
    QString text = U("找到 %1 条路径").arg(PathCount());
    if (!status.isEmpty()) text += U(" (") + status + U(")");
    FStatus->setText(text);
    if (PathCount() > 0) FList->setCurrentIndex(FModel->index(0));
    SetControls();
}

void TPointerScanDialog::Rescan()
{
    if (Scanning()) return;
    const uint64_t target = TypedAddress();
    // The rescan changes the stored paths the list is showing, so ShowPaths must follow at once to
    // renew the count. With 3 kept, the status reads "找到 3 条路径 (保留 3 条)".
    const size_t kept = FWorkspace.RescanPointers(target);
    ShowPaths(U("保留 %1 条").arg(kept));
}

void TPointerScanDialog::AddToTable()
{
    if (Scanning() || PathCount() == 0) return;
    const int slot = FWorkspace.CurrentSlot();
    if (slot < 0) return;
    const QModelIndex current = FList->currentIndex();
    const int row = current.isValid() ? current.row() : 0;
    const std::vector<TPointerPath>& paths = FWorkspace.PointerPaths(slot);
    // The slot is looked up anew here, so the row from the list is checked against the vector it
    // now selects.
    if (static_cast<size_t>(row) >= paths.size()) return;
    if (OnAddPath) OnAddPath(paths[static_cast<size_t>(row)]);
}

void TPointerScanDialog::reject()
{
    // Esc while scanning stops the scan and keeps the dialog with what it found.
    if (Scanning()) {
        StopScan();
        // Another Esc closes the dialog only after ScanEnded has run; until then it just repeats
        // the stop.
        return;
    }
    QDialog::reject();
}
