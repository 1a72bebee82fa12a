#pragma once
// The guide index as a tree of entries. Each line of the index is an entry whose depth is
// its number of leading blanks, or a "[page file]" line that names the file holding the
// sections of the entries after it.

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

// Indices into the tree's image list.
enum TGuideIcon : int {
    GuideIconHelp = 1,
    GuideIconHelpOpen = 2,
    GuideIconBook = 3,
    GuideIconBookOpen = 4,
    GuideIconWeb = 9,
};

struct TGuideNode {
    QString Caption;
    QString PageFile;  // the page file in force when the entry was read
    int ImageIndex = GuideIconBook;
    int SelectedIndex = GuideIconBookOpen;
    TGuideNode* Parent = nullptr;
    std::vector<std::unique_ptr<TGuideNode>> Children;

    // 0 for a top-level entry.
    [[nodiscard]] int Level() const;
};

class TGuideIndex {
public:
    // Rebuilds the tree from the lines of an index file.
    void Build(const QStringList& lines);
    // Reads and builds; raises EFOpenError and leaves the tree empty when the file is missing.
    void Load(const QString& fileName);
    void Clear() { FRoots.clear(); }

    [[nodiscard]] const std::vector<std::unique_ptr<TGuideNode>>& Roots() const { return FRoots; }
    // Every entry in display order: depth first, top to bottom.
    [[nodiscard]] std::vector<const TGuideNode*> DisplayOrder() const;

private:
    std::vector<std::unique_ptr<TGuideNode>> FRoots;
};

// The entry whose page a selection shows: a top-level entry stands for its first child
// (none when it has no children).
[[nodiscard]] const TGuideNode* PageEntryOf(const TGuideNode* selected);
