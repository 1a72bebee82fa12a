#pragma once
// THotKeyWatcher: the program's keyboard hook. It grabs the two configured hotkeys on
// X11 and turns each press into the parameters of a WM_HOOKKEY message, delivered
// through the HookKey signal on the event loop. Without X11 it stays closed, and the
// program runs without hotkeys.

#include "hotkey/HookKey.h"

#include <QObject>
#include <QString>

#include <cstdint>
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
    // While one of our own windows is active the keys are not grabbed, so they reach
    // that window unchanged. Follow QGuiApplication::applicationStateChanged with it.
    void SetPassThrough(bool on);

    // The "提示" text for a session without X11.
    [[nodiscard]] static QString NoX11Message();

signals:
    // A grabbed key was pressed: the parameters of WM_HOOKKEY.
    void HookKey(const hotkey::THookKeyParams& params, quint32 time);

private:
    void ReadPresses();

    std::unique_ptr<platform::TX11HotKeys> FKeys;
    QSocketNotifier* FNotifier = nullptr;
};
