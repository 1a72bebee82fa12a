/*
 * Lets a second start wake the running copy over a local socket. The running copy calls Listen
 * once it holds the lock, and Accept then serves the connections that arrive. The second start
 * calls SendActivateMain, which writes one text line and hangs up.
 */
#include "modifier/InstanceChannel.h"

#include "platform/SingleInstance.h"

#include <QLocalSocket>

namespace {

// WM_ACTIVATEMAIN is 0x621, so the bytes sent are "1569" and a line feed. Sender and receiver both
// use this function, so the two sides cannot drift apart.
QByteArray Message() { return QByteArray::number(WM_ACTIVATEMAIN) + '\n'; }

}  // namespace

QString InstanceLockPath() { return QString::fromStdString(platform::RuntimePath("MKHW-GTA-ATYGZ")); }

QString InstanceSocketPath() { return InstanceLockPath() + ".socket"; }

TInstanceServer::TInstanceServer(QObject* parent) : QObject(parent)
{
    FServer.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&FServer, &QLocalServer::newConnection, this, [this] { Accept(); });
}

bool TInstanceServer::Listen(const QString& path)
{
    QLocalServer::removeServer(path);
    return FServer.listen(path);
}

void TInstanceServer::Accept()
{
    while (QLocalSocket* socket = FServer.nextPendingConnection()) {
        const auto read = [this, socket] {
            while (socket->canReadLine()) {
                // Anything but the one message is ignored.
                if (socket->readLine(64) == Message() && OnActivateMain) OnActivateMain();
            }
            // What is left now is a line without its end; past 64 bytes it cannot be the message,
            // so the connection is dropped.
            if (socket->bytesAvailable() > 64) socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        // The second start may be gone before we read: what it sent is still here.
        connect(socket, &QLocalSocket::disconnected, this, [socket, read] {
            read();
            socket->deleteLater();
        });
        // Bytes that came in before readyRead was connected raise no new signal, so they are read
        // here.
        read();
    }
}

bool SendActivateMain(const QString& path, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(Message());
    const bool sent = socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    // Each of the three waits has its own limit, so the default of 2000 ms can add up to about 6
    // seconds.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeoutMs);
    return sent;
}
