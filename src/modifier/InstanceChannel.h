#pragma once
// The line between a second start of the program and the running copy: a local socket
// beside the single-instance lock, over which the second start asks the running copy to
// come to the front (WM_ACTIVATEMAIN) and then ends.

#include <QLocalServer>
#include <QString>
#include <functional>

// The number of the message that brings the running copy to the front.
inline constexpr int WM_ACTIVATEMAIN = 0x621;

// The socket's path: beside the lock file, per user.
[[nodiscard]] QString InstanceSocketPath();
// The lock file's path.
[[nodiscard]] QString InstanceLockPath();

class TInstanceServer : public QObject {
public:
    explicit TInstanceServer(QObject* parent = nullptr);
    // Listens on `path`; a socket left behind by a copy that crashed is removed first
    // (only the holder of the lock calls this, so no running copy owns it).
    bool Listen(const QString& path);
    // Raised on the GUI thread for every WM_ACTIVATEMAIN received.
    std::function<void()> OnActivateMain;

private:
    void Accept();
    QLocalServer FServer;
};

// Sends WM_ACTIVATEMAIN to the copy listening on `path`; false when no copy answered
// within `timeoutMs`.
bool SendActivateMain(const QString& path, int timeoutMs = 2000);
