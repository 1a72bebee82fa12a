#pragma once
// The entries of the picture page's file list: the pictures of one folder (by a mask
// list) and its subfolders, or, at the top level, the file system roots and the home
// folder (standing for the list of drives). Letter case is ignored in the masks.

#include <QString>
#include <QStringList>

#include <vector>

class TPicFolderList {
public:
    struct TEntry {
        QString Name;  // shown text
        QString Path;  // full path
        bool Folder = false;
    };

    // `maskList` as "*.jpg;*.bmp". Starts at the top level.
    explicit TPicFolderList(const QString& maskList);

    // The mask list of the page, cut to the formats this build can read.
    [[nodiscard]] static QString ReadableMasks(const QString& maskList);

    // Shows `folder` ("" for the top level); a folder that does not exist shows nothing.
    void SetFolder(const QString& folder);
    [[nodiscard]] const QString& Folder() const { return FFolder; }
    [[nodiscard]] bool AtTop() const { return FFolder.isEmpty(); }
    // One folder up; from a root (or the top of what can be reached) to the top level.
    void Up();
    // Reads the folder again.
    void Refresh();

    // Folders first, then files, each sorted by name without regard to case.
    [[nodiscard]] const std::vector<TEntry>& Entries() const { return FEntries; }
    [[nodiscard]] const QStringList& Masks() const { return FMasks; }
    // The folders from the top down to the current one, each a full path.
    [[nodiscard]] QStringList FolderChain() const;
    // The top level's entries.
    [[nodiscard]] static std::vector<TEntry> TopLevel();

private:
    QStringList FMasks;
    QString FFolder;
    std::vector<TEntry> FEntries;
};
