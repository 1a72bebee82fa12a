/*
 * Lists the folders and pictures of a folder browser from the file system. A new folder, set
 * directly or by going one level up, ends in Refresh, which rebuilds the whole list for FFolder;
 * an empty FFolder stands for the top level. The entries are a snapshot, so changes on disk show
 * after the next Refresh.
 */
#include "capture/PicFolderList.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>

TPicFolderList::TPicFolderList(const QString& maskList)
    : FMasks(maskList.split(QLatin1Char(';'), Qt::SkipEmptyParts))
{
    Refresh();
}

QString TPicFolderList::ReadableMasks(const QString& maskList)
{
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QStringList kept;
    for (const QString& mask : maskList.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // The text after the last dot is compared, so "*.JPG" is looked up as "jpg".
        const QString ext = mask.section(QLatin1Char('.'), -1).toLower();
        if (formats.contains(ext.toLatin1())) kept << mask;
    }
    return kept.join(QLatin1Char(';'));
}

std::vector<TPicFolderList::TEntry> TPicFolderList::TopLevel()
{
    std::vector<TEntry> entries;
    for (const QFileInfo& root : QDir::drives()) {
        const QString path = root.absoluteFilePath();
        entries.push_back({path, path, true});
    }
    const QString home = QDir::homePath();
    // A home folder that is itself a root is not listed twice.
    if (std::none_of(entries.begin(), entries.end(), [&](const TEntry& e) { return e.Path == home; }))
        entries.push_back({home, home, true});
    return entries;
}

void TPicFolderList::SetFolder(const QString& folder)
{
    // Cleaning drops a trailing slash; with one left, "/a/b/" would report "/a/b" as its own
    // parent and Up would take an extra step.
    FFolder = folder.isEmpty() ? QString() : QDir::cleanPath(QDir(folder).absolutePath());
    Refresh();
}

void TPicFolderList::Up()
{
    if (AtTop()) return;
    const QDir dir(FFolder);
    if (dir.isRoot()) {
        SetFolder(QString());
        return;
    }
    QString parent = QFileInfo(FFolder).absolutePath();
    // A path that is its own parent cannot be climbed further, so the top level follows.
    SetFolder(parent == FFolder ? QString() : parent);
}

void TPicFolderList::Refresh()
{
    FEntries.clear();
    if (AtTop()) {
        FEntries = TopLevel();
        return;
    }
    QDir dir(FFolder);
    const auto byName = [](const TEntry& a, const TEntry& b) { return a.Name.compare(b.Name, Qt::CaseInsensitive) < 0; };
    std::vector<TEntry> folders, files;
    for (const QFileInfo& info : dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort))
        folders.push_back({info.fileName(), info.absoluteFilePath(), true});
    // Without QDir::CaseSensitive the masks ignore letter case, as the file names of
    // Windows games do.
    dir.setNameFilters(FMasks);
    for (const QFileInfo& info : dir.entryInfoList(QDir::Files, QDir::NoSort))
        files.push_back({info.fileName(), info.absoluteFilePath(), false});
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    FEntries = std::move(folders);
    FEntries.insert(FEntries.end(), files.begin(), files.end());
}

QStringList TPicFolderList::FolderChain() const
{
    QStringList chain;
    if (AtTop()) return chain;
    QString path = FFolder;
    while (true) {
        chain.prepend(path);
        const QString parent = QFileInfo(path).absolutePath();
        // The root is prepended before the loop ends: "/home/a" gives "/", "/home", "/home/a".
        if (QDir(path).isRoot() || parent == path) break;
        path = parent;
    }
    return chain;
}
