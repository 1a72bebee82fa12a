#pragma once
// THotKeyWatcher: the program's keyboard hook. It grabs the two configured hotkeys on
// X11 and turns each press into the parameters of a WM_HOOKKEY message, delivered
// through the HookKey signal on the event loop. Without X11 it stays closed, and the
// program runs without hotkeys.

#include "hotkey/HookKey.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;
namespace platform {
class TX11HotKeys;
}

class THotKeyWatcher : public QObject {
    Q_OBJECT
public:
    explicit THotKeyWatcher(QObject* parent = nullptr);
    ~THotKeyWatcher() override;

    // OpenHook: connects to the X11 display (`display`, or $DISPLAY when empty). False
    // when there is none; tell the user NoX11Message() once.
    bool OpenHook(const QByteArray& display = QByteArray());
    // CloseHook: releases the grabs and the connection.
    void CloseHook();
    [[nodiscard]] bool IsOpen() const;

    // Grabs exactly these two codes (again); call it at start and whenever either
    // setting changes. Returns the codes that could not be grabbed.
    std::vector<uint32_t> SetHotKeys(uint32_t modifyHotKey, uint32_t snapHotKey);
    // While on, the keys are not grabbed at all and reach every window unchanged.
    void SetPassThrough(bool on);

    // Whether a window (an X window id) is one of ours. A press made while the X server's
    // focus is in one of our windows is that window's own key.
    void SetOwnWindowTest(std::function<bool(uint32_t window)> isOwn);
    // Decides a press at once, while the keyboard waits: its Answer 1 keeps the key from
    // the focused window (a hotkey that acted), 0 hands it on. The second argument says
    // whether the focus was in one of our windows. The press then arrives with this
    // decision, so it is made once. Without a decision every grabbed press is kept and
    // does nothing. It must not throw and must not wait for the user.
    void SetDecision(std::function<hotkey::THookKeyAction(const hotkey::THookKeyParams&, bool ownWindowFocused)> decide);

    // The "提示" text for a session without X11.
    [[nodiscard]] static QString NoX11Message();

signals:
    // A grabbed key was pressed, answered and let go: the parameters of WM_HOOKKEY,
    // whether the focus was in one of our windows at the press, what was decided, and the
    // window that was in front at the press (0: none), before anything we show moved it.
    void HookKey(const hotkey::THookKeyParams& params, quint32 time, bool ownWindowFocused,
                 const hotkey::THookKeyAction& action, quint32 frontWindow);

private:
    void ReadPresses();

    std::unique_ptr<platform::TX11HotKeys> FKeys;
    QSocketNotifier* FNotifier = nullptr;
    std::function<bool(uint32_t)> FIsOwn;
    std::function<hotkey::THookKeyAction(const hotkey::THookKeyParams&, bool)> FDecide;
};
