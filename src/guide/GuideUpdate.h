#pragma once
// The update of the guide collection from the network: fetch a fresh index from the
// download address, fetch the page files it names that the installed index does not,
// and install the new index only when every one of them arrived.
//
// Every download goes to a temporary file of bounded size; the pages are put in place
// only when every one of them arrived, and then all together with the index last, so a
// cancelled or failed run changes nothing in "gam/" (the fetched index stays in the
// program folder after every finished run). Temporary files of a killed run are removed
// by the next; those of an update running in another copy stay.

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

enum class TGuideUpdateResult {
    Updated,      // every new page arrived; the new index is installed
    NoUpdate,     // the fetched index names no new page file
    NetworkDown,  // the index could not be fetched
    Failed,       // a page could not be fetched, was too large or had a name that is no
                  // page file name; or the index was too large
    Cancelled,    // stopped by the user; nothing changed
};

// The message shown for a result ("提示" box); empty for Cancelled.
[[nodiscard]] QString GuideUpdateMessage(TGuideUpdateResult result);

// The section names of an index ("[name]" lines), in file order, untrimmed inside the brackets.
[[nodiscard]] QStringList ReadIndexSectionNames(const QStringList& lines);

// A name that stays inside "gam/": not empty, no "\", "/", ":" or "..", no control characters.
[[nodiscard]] bool IsPlainGuideFileName(const QString& name);
// A name a page may not take in "gam/", whatever its letter case: the index, a table file
// (".gam"), or a hidden name (our temporary files).
[[nodiscard]] bool IsReservedGuideFileName(const QString& name);

// The names under which new pages are fetched and stored: the names of `fetched` that are
// not in `installed` (compared trimmed, ignoring letter case), trimmed and upper-cased, in
// file order, each once. Empty names name no file and are left out. Linear in the names.
[[nodiscard]] QStringList NewGuideFileNames(const QStringList& fetched, const QStringList& installed);

class TGuideUpdater {
public:
    // `programFolder` ends with "/"; files are fetched from `baseUrl` + "/" + name into
    // it. The index installed so far is its own or, when it has none, `shippedFolder`'s.
    TGuideUpdater(QString programFolder, QString baseUrl, QString shippedFolder = {});

    // Called on the running thread before each download: file 0 is the index (count 0),
    // then files 1..count.
    std::function<void(int file, int count, const QString& name)> OnProgress;

    // Time-outs of each download.
    long ConnectTimeoutSeconds = 10;
    long FileTimeoutSeconds = 60;
    // Largest download; a larger one (however the server sends it) fails the run.
    long long IndexLimitBytes = 4LL << 20;
    long long PageLimitBytes = 16LL << 20;

    // Runs the whole update; blocks until it ends. May run on any thread.
    [[nodiscard]] TGuideUpdateResult Run();
    // Asks a running update to stop; safe from any thread. The run ends within about a
    // second with Cancelled (unless it was already installing what arrived).
    void Cancel() { FCancel.store(true); }

    // The new names of the last run and those of them that failed.
    [[nodiscard]] const QStringList& NewNames() const { return FNewNames; }
    [[nodiscard]] const QStringList& FailedNames() const { return FFailedNames; }

private:
    QString FProgramFolder;
    QString FShippedFolder;
    QString FBaseUrl;
    std::atomic<bool> FCancel{false};
    QStringList FNewNames;
    QStringList FFailedNames;
};
