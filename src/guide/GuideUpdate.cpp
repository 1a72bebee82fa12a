#include "GuideUpdate.h"

#include "GuideFiles.h"
#include "platform/Files.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

#include <cstdio>
#include <mutex>
#include <unistd.h>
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

QStringList NewGuideFileNames(const QStringList& fetched, const QStringList& installed)
{
    QStringList old;
    for (const QString& name : installed) old.append(AsciiUpper(TrimGuideText(name)));
    QStringList result;
    for (const QString& name : fetched) {
        const QString n = AsciiUpper(TrimGuideText(name));
        if (n.isEmpty() || old.contains(n) || result.contains(n)) continue;
        result.append(n);
    }
    return result;
}

namespace {

enum class TFetch { Ok, Failed, Cancelled };

struct TTransfer {
    std::FILE* File = nullptr;
    const std::atomic<bool>* Cancel = nullptr;
};

size_t WriteBody(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<TTransfer*>(user);
    return std::fwrite(data, 1, size * count, t->File);
}

int OnTransferInfo(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<TTransfer*>(user)->Cancel->load() ? 1 : 0;
}

void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Downloads `url` into a new temporary file in `folder`; on Ok `tempPath` names it.
TFetch FetchToTemp(const QString& url, const QString& folder, const std::atomic<bool>& cancel,
                   long connectTimeout, long fileTimeout, std::string& tempPath)
{
    if (cancel.load()) return TFetch::Cancelled;
    InitCurlOnce();
    std::string pattern = (folder + QStringLiteral(".zarn-download-XXXXXX")).toStdString();
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return TFetch::Failed;
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(pattern.c_str());
        return TFetch::Failed;
    }
    TTransfer transfer{file, &cancel};
    CURL* curl = curl_easy_init();
    CURLcode code = CURLE_FAILED_INIT;
    if (curl != nullptr) {
        const QByteArray address = url.toUtf8();
        curl_easy_setopt(curl, CURLOPT_URL, address.constData());
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, connectTimeout);
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, fileTimeout);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "ZarnIII/3.0");
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnTransferInfo);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
        code = curl_easy_perform(curl);
        curl_easy_cleanup(curl);
    }
    bool written = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    written = (std::fclose(file) == 0) && written;
    if (code == CURLE_OK && written && !cancel.load()) {
        tempPath = pattern;
        return TFetch::Ok;
    }
    ::unlink(pattern.c_str());
    return cancel.load() ? TFetch::Cancelled : TFetch::Failed;
}

bool RenameOver(const std::string& from, const QString& to)
{
    return std::rename(from.c_str(), to.toStdString().c_str()) == 0;
}

}  // namespace

TGuideUpdater::TGuideUpdater(QString programFolder, QString baseUrl, QString shippedFolder)
    : FProgramFolder(std::move(programFolder)),
      FShippedFolder(shippedFolder.isEmpty() ? FProgramFolder : std::move(shippedFolder)),
      FBaseUrl(std::move(baseUrl))
{
    while (FBaseUrl.endsWith(u'/')) FBaseUrl.chop(1);
}

TGuideUpdateResult TGuideUpdater::Run()
{
    FNewNames.clear();
    FFailedNames.clear();
    std::vector<std::string> temps;  // removed unless put in place
    struct TCleanup {
        std::vector<std::string>& Files;
        ~TCleanup()
        {
            for (const std::string& f : Files)
                if (!f.empty()) ::unlink(f.c_str());
        }
    } cleanup{temps};

    const QString indexName = QStringLiteral("ZarnGam.idx");
    if (OnProgress) OnProgress(0, 0, indexName);
    std::string indexTemp;
    switch (FetchToTemp(FBaseUrl + u'/' + indexName, FProgramFolder, FCancel, ConnectTimeoutSeconds,
                        FileTimeoutSeconds, indexTemp)) {
    case TFetch::Cancelled: return TGuideUpdateResult::Cancelled;
    case TFetch::Failed: return TGuideUpdateResult::NetworkDown;
    case TFetch::Ok: temps.push_back(indexTemp); break;
    }

    QStringList fetchedLines;
    try {
        fetchedLines = ReadGuideLines(QString::fromStdString(indexTemp));
    } catch (...) {
        return TGuideUpdateResult::NetworkDown;
    }
    const QString installedIndex = GuideReadPath(FProgramFolder, FShippedFolder, QStringLiteral("gam/") + indexName);
    QStringList installedLines;
    try {
        installedLines = ReadGuideLines(installedIndex);
    } catch (...) {
        // A missing installed index is an empty one: every page is new.
    }
    FNewNames = NewGuideFileNames(ReadIndexSectionNames(fetchedLines), ReadIndexSectionNames(installedLines));

    // The fetched index stays in the program folder after every finished run.
    const QString kept = GuidePath(FProgramFolder, indexName);
    auto keepFetchedIndex = [&] {
        if (!RenameOver(indexTemp, kept)) return false;
        temps.front().clear();
        return true;
    };
    if (FNewNames.isEmpty()) {
        keepFetchedIndex();
        return TGuideUpdateResult::NoUpdate;
    }

    QString gamFolder = GuidePath(FProgramFolder, QStringLiteral("gam"));
    QDir().mkpath(gamFolder);
    gamFolder += u'/';

    struct TArrived {
        std::string Temp;
        QString Target;
    };
    std::vector<TArrived> arrived;
    const int count = static_cast<int>(FNewNames.size());
    for (int i = 0; i < count; ++i) {
        const QString& name = FNewNames.at(i);
        if (OnProgress) OnProgress(i + 1, count, name);
        if (!IsPlainGuideFileName(name)) {
            FFailedNames.append(name);
            continue;
        }
        std::string temp;
        const QString url = FBaseUrl + u'/' + QString::fromLatin1(QUrl::toPercentEncoding(name));
        const TFetch fetch =
            FetchToTemp(url, gamFolder, FCancel, ConnectTimeoutSeconds, FileTimeoutSeconds, temp);
        if (fetch == TFetch::Cancelled) return TGuideUpdateResult::Cancelled;
        if (fetch == TFetch::Failed) {
            FFailedNames.append(name);
            continue;
        }
        temps.push_back(temp);
        arrived.push_back({temp, GuidePath(gamFolder, name)});
    }
    if (FCancel.load()) return TGuideUpdateResult::Cancelled;

    for (size_t i = 0; i < arrived.size(); ++i) {
        if (RenameOver(arrived[i].Temp, arrived[i].Target))
            temps[i + 1].clear();
        else
            FFailedNames.append(QFileInfo(arrived[i].Target).fileName());
    }
    if (!keepFetchedIndex() || !FFailedNames.isEmpty()) return TGuideUpdateResult::Failed;

    std::vector<uint8_t> bytes;
    const QString target = GuidePath(gamFolder, indexName);
    if (!platform::ReadWholeFile(kept.toStdString(), bytes) ||
        !platform::WriteFileAtomically(target.toStdString(), bytes.data(), bytes.size()))
        return TGuideUpdateResult::Failed;
    return TGuideUpdateResult::Updated;
}
