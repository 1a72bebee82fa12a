/*
 * Downloads a guide index and the page files it newly names, then puts them in place as one set.
 * Run drives it: the fetched index is compared with the installed one by section names, each new
 * page is fetched into its own temporary file, and only when all have arrived are they staged and
 * installed together. FCancel is read between steps and from curl's progress callback, so another
 * thread can end a run. Results come back as the return value plus FNewNames and FFailedNames,
 * both emptied when a run starts.
 */
#include "guide/GuideUpdate.h"

#include "guide/GuideFiles.h"
#include "platform/FileSet.h"
#include "platform/Files.h"
#include "platform/Leftovers.h"
#include "platform/TempFile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUrl>

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

QString GuideUpdateMessage(TGuideUpdateResult result)
{
    switch (result) {
    case TGuideUpdateResult::Updated: return QString::fromUtf8("游戏攻略已更新完毕！");
    case TGuideUpdateResult::NoUpdate: return QString::fromUtf8("没有任何可用的更新！");
    case TGuideUpdateResult::NetworkDown: return QString::fromUtf8("您的网络可能未连通！请先连通网络！");
    case TGuideUpdateResult::Failed: return QString::fromUtf8("在更新攻略时，遇到错误，请重新更新！");
    case TGuideUpdateResult::Cancelled: break;
    }
    return {};
}

// A name is the text between "[" and the first "]", or the rest of the line when there is no "]":
// "[a.htm] x" and "[a.htm" both give "a.htm". Empty and repeated names pass through here and are
// dropped by NewGuideFileNames.
QStringList ReadIndexSectionNames(const QStringList& lines)
{
    QStringList names;
    for (const QString& line : lines) {
        const QString t = TrimGuideText(line);
        if (!t.startsWith(u'[')) continue;
        const qsizetype close = t.indexOf(u']', 1);
        names.append(close < 0 ? t.mid(1) : t.mid(1, close - 1));
    }
    return names;
}

// The name comes from a downloaded index and becomes part of a local path, so it must not lead out
// of the folder. ".." is refused anywhere in the name, which means "a..b" fails too.
bool IsPlainGuideFileName(const QString& name)
{
    if (name.isEmpty() || name.contains(u'\\') || name.contains(u'/') || name.contains(u':') ||
        name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    return true;
}

namespace {

// Letter case as Windows file names ignore it: ASCII letters only, the same rule the
// look-up ignoring case uses.
QString AsciiUpper(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c >= u'a' && c <= u'z') c = QChar(c.unicode() - 'a' + 'A');
    return out;
}

}  // namespace

// Names a downloaded page may not take, among them the index itself, which Run installs
// separately. Trimming and upper-casing come first, so " ZarnGam.idx" is caught as well.
bool IsReservedGuideFileName(const QString& name)
{
    const QString n = AsciiUpper(TrimGuideText(name));
    return n == QLatin1String("ZARNGAM.IDX") || n.endsWith(QLatin1String(".GAM")) || n.startsWith(u'.');
}

// Returns the fetched names that are not installed, in fetched order, trimmed and in ASCII upper
// case. Each accepted name joins `seen`, so with "a.htm" installed, fetching "A.HTM", "b.htm" and
// "B.htm" gives just "B.HTM".
QStringList NewGuideFileNames(const QStringList& fetched, const QStringList& installed)
{
    QSet<QString> seen;
    seen.reserve(installed.size() + fetched.size());
    for (const QString& name : installed) seen.insert(AsciiUpper(TrimGuideText(name)));
    QStringList result;
    for (const QString& name : fetched) {
        const QString n = AsciiUpper(TrimGuideText(name));
        if (n.isEmpty() || seen.contains(n)) continue;
        seen.insert(n);
        result.append(n);
    }
    return result;
}

namespace {

enum class TFetch { Ok, Failed, TooLarge, Cancelled };

// What downloads of older versions were named (unlocked, so their runs end with them).
const QString OldTempPrefix = QStringLiteral(".zarn-download-");

struct TTransfer {
    std::FILE* File = nullptr;
    const std::atomic<bool>* Cancel = nullptr;
    long long Limit = 0;
    long long Written = 0;
    bool TooLarge = false;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<TTransfer*>(user);
    const size_t n = size * count;
    // Tested before writing, so the file stays within Limit even when the server states no length.
    // With Limit 100 and 90 written, a block of 10 passes and one of 11 stops the transfer.
    if (t->Written + static_cast<long long>(n) > t->Limit) {
        t->TooLarge = true;
        return 0;  // stops the transfer
    }
    t->Written += static_cast<long long>(n);
    return std::fwrite(data, 1, n, t->File);
}

// Called often while data flows and about once a second while it does not, so a cancel
// ends a stalled download within about a second.
int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<TTransfer*>(user)->Cancel->load() ? 1 : 0;
}

struct TCurlCleanup {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using TCurl = std::unique_ptr<CURL, TCurlCleanup>;

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Downloads `url` (at most `limit` bytes) into `temp`, a new temporary file beside `target`.
TFetch FetchToTemp(const QString& url, const QString& target, const std::atomic<bool>& cancel,
                   long connectTimeout, long fileTimeout, long long limit, platform::TNamedTempFile& temp)
{
    if (cancel.load()) return TFetch::Cancelled;
    InitCurlOnce();
    if (!temp.Create(target.toStdString())) return TFetch::Failed;
    TTransfer transfer{temp.Stream(), &cancel, limit};
    CURLcode code = CURLE_FAILED_INIT;
    if (const TCurl curl{curl_easy_init()}) {
        CURL* const c = curl.get();
        const QByteArray address = url.toUtf8();
        curl_easy_setopt(c, CURLOPT_URL, address.constData());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        // Redirects are held to the same protocols, so a server cannot point the download at a
        // local file or another scheme.
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
        // Without this the body of a 404 answer would be stored as if it were the guide.
        curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, connectTimeout);
        curl_easy_setopt(c, CURLOPT_TIMEOUT, fileTimeout);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_USERAGENT, "ZarnIII/3.0");
        // A stated length above the limit fails at once; an unstated one at the limit.
        curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
        // curl calls the progress callback only when this is 0, and cancelling a transfer depends
        // on that callback.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
        code = curl_easy_perform(c);
    }
    // Closed before the result is judged, because a failure to write buffered bytes may show only
    // now.
    const bool written = temp.Close();
    if (code == CURLE_OK && written && !cancel.load()) return TFetch::Ok;
    // The temporary file goes with `temp`.
    if (cancel.load()) return TFetch::Cancelled;
    return transfer.TooLarge || code == CURLE_FILESIZE_EXCEEDED ? TFetch::TooLarge : TFetch::Failed;
}

// Temporary files of a run that was killed; those of another running update stay.
void RemoveStaleTemps(const QString& folder)
{
    platform::RemoveDeadTemporaries(folder.toStdString());
    const QDir dir(folder);
    for (const QString& name : dir.entryList({OldTempPrefix + u'*'}, QDir::Files | QDir::Hidden | QDir::System))
        if (name.size() == OldTempPrefix.size() + 6) QFile::remove(dir.filePath(name));
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    return platform::ReadWholeFile(path, bytes);
}

bool ReadBytes(const platform::TNamedTempFile& temp, std::vector<uint8_t>& bytes)
{
    return ReadBytes(temp.Path(), bytes);
}

bool WriteBytes(const QString& path, const std::vector<uint8_t>& bytes)
{
    return platform::WriteFileAtomically(path.toStdString(), bytes.data(), bytes.size());
}

}  // namespace

// The fallback reads the member FProgramFolder, as the parameter has been moved from by then; this
// needs FProgramFolder declared before FShippedFolder. Trailing slashes are cut because Run adds
// its own "/" before each name.
TGuideUpdater::TGuideUpdater(QString programFolder, QString baseUrl, QString shippedFolder)
    : FProgramFolder(std::move(programFolder)),
      FShippedFolder(shippedFolder.isEmpty() ? FProgramFolder : std::move(shippedFolder)),
      FBaseUrl(std::move(baseUrl))
{
    while (FBaseUrl.endsWith(u'/')) FBaseUrl.chop(1);
}

// Works on the calling thread and calls OnProgress there too, with 0 of 0 for the index and then 1
// to count for the pages. Returns before the install step leave the installed guide files
// untouched, since downloads wait in temporary files.
TGuideUpdateResult TGuideUpdater::Run()
{
    FNewNames.clear();
    FFailedNames.clear();

    QString gamFolder = GuidePath(FProgramFolder, QStringLiteral("gam"));
    RemoveStaleTemps(FProgramFolder);
    RemoveStaleTemps(gamFolder);

    const QString indexName = QStringLiteral("ZarnGam.idx");
    // The fetched index stays in the program folder after every finished run.
    const QString kept = GuidePath(FProgramFolder, indexName);
    if (OnProgress) OnProgress(0, 0, indexName);
    platform::TNamedTempFile indexTemp;
    switch (FetchToTemp(FBaseUrl + u'/' + indexName, kept, FCancel, ConnectTimeoutSeconds, FileTimeoutSeconds,
                        IndexLimitBytes, indexTemp)) {
    case TFetch::Cancelled: return TGuideUpdateResult::Cancelled;
    case TFetch::Failed: return TGuideUpdateResult::NetworkDown;
    case TFetch::TooLarge: return TGuideUpdateResult::Failed;
    case TFetch::Ok: break;
    }

    std::vector<uint8_t> indexBytes;
    if (!ReadBytes(indexTemp, indexBytes)) return TGuideUpdateResult::NetworkDown;
    if (FCancel.load()) return TGuideUpdateResult::Cancelled;
    const QStringList fetchedLines =
        DecodeGuideLines(std::string_view(reinterpret_cast<const char*>(indexBytes.data()), indexBytes.size()));
    // The user's index is used when there is one, else the shipped one; looking in FProgramFolder
    // alone would make shipped pages count as new until a first update.
    const QString installedIndex = GuideReadPath(FProgramFolder, FShippedFolder, QStringLiteral("gam/") + indexName);
    QStringList installedLines;
    try {
        installedLines = ReadGuideLines(installedIndex);
    } catch (...) {
        // A missing installed index is an empty one: every page is new.
    }
    if (FCancel.load()) return TGuideUpdateResult::Cancelled;
    FNewNames = NewGuideFileNames(ReadIndexSectionNames(fetchedLines), ReadIndexSectionNames(installedLines));
    if (FCancel.load()) return TGuideUpdateResult::Cancelled;

    if (FNewNames.isEmpty()) {
        WriteBytes(kept, indexBytes);
        return TGuideUpdateResult::NoUpdate;
    }

    platform::MakeFolders(gamFolder.toStdString(), 0700);
    gamFolder += u'/';

    // Holds the downloaded pages until all are there. Leaving Run by any return destroys the list
    // and with it the temporary files.
    struct TArrived {
        std::unique_ptr<platform::TNamedTempFile> Temp;
        QString Target;
    };
    std::vector<TArrived> arrived;
    const int count = static_cast<int>(FNewNames.size());
    for (int i = 0; i < count; ++i) {
        if (FCancel.load()) return TGuideUpdateResult::Cancelled;
        const QString& name = FNewNames.at(i);
        if (OnProgress) OnProgress(i + 1, count, name);
        if (!IsPlainGuideFileName(name) || IsReservedGuideFileName(name)) {
            FFailedNames.append(name);
            continue;
        }
        auto temp = std::make_unique<platform::TNamedTempFile>();
        // The name is in upper case here; GuidePath finds an existing file whose case differs, so
        // that file is replaced instead of gaining a twin.
        const QString target = GuidePath(gamFolder, name);
        // Blanks and non-ASCII characters need encoding in an address: "A B.HTM" is requested as
        // "A%20B.HTM".
        const QString url = FBaseUrl + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name));
        const TFetch fetch =
            FetchToTemp(url, target, FCancel, ConnectTimeoutSeconds, FileTimeoutSeconds, PageLimitBytes, *temp);
        if (fetch == TFetch::Cancelled) return TGuideUpdateResult::Cancelled;
        if (fetch != TFetch::Ok) {
            FFailedNames.append(name);
            continue;
        }
        arrived.push_back({std::move(temp), target});
    }
    if (FCancel.load()) return TGuideUpdateResult::Cancelled;
    // Written even when pages failed. The index in the guide folder is left alone then, so the
    // next run finds the same pages new and tries them again.
    const bool keptIndex = WriteBytes(kept, indexBytes);
    // Nothing is installed unless everything arrived, so a failed run leaves "gam/" as it was.
    if (!FFailedNames.isEmpty() || !keptIndex) return TGuideUpdateResult::Failed;

    // Every page or none, the index last: a page that cannot be staged or put in place
    // leaves the installed guide as it was.
    platform::TFileSet install;
    for (const TArrived& page : arrived) {
        std::vector<uint8_t> bytes;
        if (!ReadBytes(*page.Temp, bytes) ||
            !install.Stage(page.Target.toStdString(), bytes.data(), bytes.size())) {
            FFailedNames.append(QFileInfo(page.Target).fileName());
            return TGuideUpdateResult::Failed;
        }
    }
    // The index goes in with its pages because it decides what counts as new: installed without
    // them, it would make the next run answer NoUpdate and the pages would not be fetched.
    if (!install.Stage(GuidePath(gamFolder, indexName).toStdString(), indexBytes.data(), indexBytes.size()) ||
        !install.Install())
        return TGuideUpdateResult::Failed;
    return TGuideUpdateResult::Updated;
}
