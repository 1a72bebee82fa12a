#pragma once
// The memory page of the main window: one grid page (240 bytes) of the current task's
// game memory at the address typed in AddrEdit, refreshed by the window's timer. Bytes
// typed into the grid go straight into the game through the attached process stream,
// which the window owns; the page only shows it.

#include "core/Stream.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class TStreamEditor;

class TMemEditPage : public QWidget {
public:
    // The step of the page buttons: the grid's fifteen data rows of sixteen bytes.
    static constexpr uint64_t PageStep = 240;

    explicit TMemEditPage(QWidget* parent = nullptr);

    // The address typed in AddrEdit: hexadecimal, or "name+offset" through ResolveAddress;
    // bad text gives 0.
    [[nodiscard]] uint64_t PageAddress() const;
    // Any change of AddrEdit's text: the page at that address, cursor on its byte.
    void AddrEditChange();
    // AddrEdit moves by one page; below 0 it stops at 0.
    void btnPageUpClick();
    void btnPageDownClick();
    void btnGoSearchPageClick();
    // The refresh: what the game holds now, the cursor left where the user put it.
    void MemEditorTimerTimer();
    // The current task's stream (null: none). A different stream shows the page at
    // AddrEdit's address; the same one changes nothing. Not owned: the window detaches it
    // before the task that owns it goes.
    void AttachStream(TStream* stream);
    // Puts an address text into AddrEdit (a row selected in the result list or table).
    void FollowAddress(const QString& text);

    // The window shows its search page.
    std::function<void()> OnGoSearchPage;
    // Turns typed address text into an address, "name+offset" included (none: hexadecimal
    // only); what it raises counts as bad text.
    std::function<uint64_t(const std::string& text)> ResolveAddress;
    // "name+offset" of the page address, shown beside AddrEdit ("" or none: nothing).
    std::function<std::string(uint64_t address)> ModuleText;

    QWidget* Panel3;
    QLabel* Label3;
    QLineEdit* AddrEdit;
    QLabel* lblModule;  // the page address as "name+offset" when it lies in a module
    QToolButton* btnPageUp;
    QToolButton* btnPageDown;
    QToolButton* btnGoSearchPage;
    TStreamEditor* MEMEditor;
    QMenu* MemEditPopup;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void SetAddress(uint64_t address);
};
