#pragma once
// A small HTTP server on 127.0.0.1 for download tests: serves the files it is given,
// answers 404 for the rest, and can hold a file back to make a download slow.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TTestHttpServer {
public:
    TTestHttpServer();
    ~TTestHttpServer();

    [[nodiscard]] int Port() const { return FPort; }
    // "http://127.0.0.1:PORT" followed by `path`.
    [[nodiscard]] std::string Url(const std::string& path = "") const;

    // `path` as requested, e.g. "/gam/ZarnGam.idx" (after percent-decoding).
    void SetFile(const std::string& path, std::string body);
    // Sends the headers of `path` at once and its body only after `ms` milliseconds.
    void SetDelay(const std::string& path, int ms);
    // Answers `path` with a body of no stated length that never ends (until the client
    // leaves).
    void SetEndless(const std::string& path);
    [[nodiscard]] std::vector<std::string> Requests() const;

    // A port on 127.0.0.1 where nothing listens.
    [[nodiscard]] static int ClosedPort();

private:
    void Serve();
    void Answer(int client);

    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::map<std::string, std::string> FFiles;
    std::map<std::string, int> FDelays;
    std::map<std::string, bool> FEndless;
    std::vector<std::string> FRequests;
    std::thread FThread;
};
