#pragma once
// TPointerScanDialog: the pointer scan of the current task's game for one address. The
// scan runs on a worker thread and reports through queued calls; 停止 (or Esc) ends it
// and keeps the paths found. The found paths are the workspace's stored paths of the
// task, listed shortest first; 重新扫描 keeps those that lead to a newly typed address,
// 添加到表格 hands the chosen one to the table.

#include "memory/PointerScanner.h"
#include "session/Workspace.h"
#include "ui/OwnedThread.h"
#include "ui/UserPrompt.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QSpinBox;
class TPointerPathListModel;

class TPointerScanDialog : public QDialog {
public:
    TPointerScanDialog(QWidget* parent, TWorkspace& workspace, TUserPrompt& prompt);
    // Stops a running scan and waits for it.
    ~TPointerScanDialog() override;
    TPointerScanDialog(const TPointerScanDialog&) = delete;
    TPointerScanDialog& operator=(const TPointerScanDialog&) = delete;

    // The address to scan for, and the stored paths of the task shown (nothing while a
    // scan runs).
    void SetTarget(uint64_t address);
    // "开始扫描": a scan with the typed depth and maximum offset.
    void StartScan();
    // "停止" or Esc: the running scan ends, keeping what it found.
    void StopScan();
    // "重新扫描": keeps the stored paths that lead to the typed address now.
    void Rescan();
    // "添加到表格": the selected path (the first when none is) goes to the table.
    void AddToTable();
    [[nodiscard]] bool Scanning() const { return FThread != nullptr; }
    // The paths listed.
    [[nodiscard]] int PathCount() const;

    // A path chosen for the table; the window adds it.
    std::function<void(const TPointerPath& path)> OnAddPath;
    // A scan begins (true) or has ended (false).
    std::function<void(bool scanning)> OnScanningChanged;

protected:
    void reject() override;

private:
    template <typename Fn>
    void Guarded(Fn&& fn);
    [[nodiscard]] uint64_t TypedAddress() const;
    void ShowProgress(const TPointerScanProgress& progress);
    void ScanEnded();
    void ShowPaths(const QString& status);
    void SetControls();

    TWorkspace& FWorkspace;
    TUserPrompt& FPrompt;
    QLineEdit* FAddress;
    QSpinBox* FDepth;
    QLineEdit* FMaxOffset;
    QPushButton* FStart;
    QPushButton* FStop;
    QPushButton* FRescan;
    QPushButton* FAdd;
    QProgressBar* FProgress;
    QLabel* FStatus;
    QListView* FList;
    TPointerPathListModel* FModel;
    // The running scan: its scanner, its end and the worker.
    std::unique_ptr<TPointerScanner> FScanner;
    TPointerScanEnd FEnd = TPointerScanEnd::Complete;
    std::exception_ptr FError;
    TOwnedThread FThread;
};
