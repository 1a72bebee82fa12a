/*
 * Answers HTTP requests from a single background thread, one connection at a time, so a delayed or
 * endless answer holds up the clients behind it. The constructor opens the socket and starts the
 * thread, which accepts a client, reads its request, looks the decoded path up and closes the
 * connection after the answer. The test's thread fills the tables and reads the request log while
 * this runs, so both sides take the same lock. A stop flag, polled in the waiting loops, lets the
 * destructor end the thread.
 */
#include "guide/TestHttpServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int Listen(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays 0, which makes the kernel pick a free one; getsockname below reads back
    // which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    return fd;
}

// Turns "/a%20b" into "/a b". A '%' with fewer than two characters after it is kept as it is, and
// so is '+'.
std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

void SendAll(int fd, const std::string& data)
{
    size_t sent = 0;
    while (sent < data.size()) {
        // A client that has left would otherwise raise SIGPIPE and end the whole test program.
        // send may take only part of the data, hence the loop.
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return;
        sent += static_cast<size_t>(n);
    }
}

}  // namespace

TTestHttpServer::TTestHttpServer()
{
    // Listening comes before the thread starts, so the port is known and clients can connect as
    // soon as the constructor returns.
    FListen = Listen(FPort);
    FThread = std::thread([this] { Serve(); });
}

TTestHttpServer::~TTestHttpServer()
{
    // The thread must have ended before the socket it polls is closed.
    FStop = true;
    FThread.join();
    ::close(FListen);
}

std::string TTestHttpServer::Url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(FPort) + path;
}

void TTestHttpServer::SetFile(const std::string& path, std::string body)
{
    std::lock_guard<std::mutex> lock(FLock);
    FFiles[path] = std::move(body);
}

void TTestHttpServer::SetDelay(const std::string& path, int ms)
{
    std::lock_guard<std::mutex> lock(FLock);
    FDelays[path] = ms;
}

void TTestHttpServer::SetEndless(const std::string& path)
{
    std::lock_guard<std::mutex> lock(FLock);
    FEndless[path] = true;
}

std::vector<std::string> TTestHttpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
}

int TTestHttpServer::ClosedPort()
{
    // Binds a port the kernel chose and releases it at once, so a connection there is refused as
    // long as nobody else takes it.
    int port = 0;
    ::close(Listen(port));
    return port;
}

void TTestHttpServer::Serve()
{
    while (!FStop) {
        pollfd p{FListen, POLLIN, 0};
        // The 50 ms timeout brings the loop back to FStop when no client comes.
        if (::poll(&p, 1, 50) <= 0) continue;
        const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        Answer(client);
        ::close(client);
    }
}

void TTestHttpServer::Answer(int client)
{
    std::string request;
    char buffer[2048];
    // Reads up to the blank line that ends the headers, which may take several calls, or until 64
    // KB. A client silent for two seconds is dropped unanswered.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) return;
        request.append(buffer, static_cast<size_t>(n));
    }
    const size_t sp1 = request.find(' ');
    // Without a first space, sp1 + 1 wraps to 0 and this search fails too. "GET /a HTTP/1.1" gives
    // 3 and 6, hence the path "/a".
    const size_t sp2 = request.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return;
    const std::string path = PercentDecode(request.substr(sp1 + 1, sp2 - sp1 - 1));
    std::string body;
    bool found = false;
    bool endless = false;
    int delay = 0;
    {
        // Held only while the entry is copied, so setters and Requests() never wait for a slow
        // transfer.
        std::lock_guard<std::mutex> lock(FLock);
        // Logged before the lookup, so paths answered with 404 are listed as well.
        FRequests.push_back(path);
        endless = FEndless.count(path) != 0;
        if (auto it = FFiles.find(path); it != FFiles.end()) {
            body = it->second;
            found = true;
        }
        if (auto it = FDelays.find(path); it != FDelays.end()) delay = it->second;
    }
    // Takes precedence over a file or delay set for the same path.
    if (endless) {
        SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n");
        const std::string chunk(65536, 'x');
        while (!FStop)
            if (::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
        return;
    }
    if (!found) {
        SendAll(client, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    SendAll(client, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
    // Waits in steps of at most 20 ms to notice a stop; without a delay the loop is not entered.
    while (!FStop && std::chrono::steady_clock::now() < until) {
        // Leave as soon as the client gave up.
        pollfd p{client, POLLIN, 0};
        // recv returns 0 once the client has closed its side; further bytes it sends are
        // discarded.
        if (::poll(&p, 1, 20) > 0 && ::recv(client, buffer, sizeof buffer, MSG_DONTWAIT) == 0) return;
    }
    SendAll(client, body);
}
