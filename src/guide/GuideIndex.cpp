/*
 * Turns the indented lines of an index into a tree and answers questions about it. Build keeps the
 * entry added last and its depth, and places each new line relative to these two, so the order of
 * the lines matters. Children are owned through unique_ptr and point back to their parent with
 * plain pointers, which end with the tree: Build, Load and Clear invalidate all node pointers
 * handed out before.
 */
#include "guide/GuideIndex.h"

#include "guide/GuideFiles.h"

int TGuideNode::Level() const
{
    int level = 0;
    for (const TGuideNode* p = Parent; p != nullptr; p = p->Parent) ++level;
    return level;
}

namespace {

// Counts only U+0020, so a line indented with a tab has depth 0 although trimming removes the tab.
int LeadingBlanks(const QString& line)
{
    int n = 0;
    while (n < line.size() && line.at(n) == u' ') ++n;
    return n;
}

}  // namespace

void TGuideIndex::Build(const QStringList& lines)
{
    FRoots.clear();
    QString pageFile;
    int previousDepth = 0;
    TGuideNode* previous = nullptr;

    // Adds a node as the last child of `parent` (a top-level entry when there is none).
    auto addChild = [this](TGuideNode* parent, std::unique_ptr<TGuideNode> node) {
        node->Parent = parent;
        // The node itself stays in place when the vector holding its unique_ptr grows, so this
        // pointer remains valid after the move.
        TGuideNode* raw = node.get();
        (parent ? parent->Children : FRoots).push_back(std::move(node));
        return raw;
    };

    for (const QString& line : lines) {
        const QString trimmed = TrimGuideText(line);
        if (trimmed.isEmpty()) continue;
        if (trimmed.startsWith(u'[')) {
            // Trimmed as the update stores the page ("[ new.txt ]" is "NEW.TXT" in gam/).
            pageFile = trimmed.size() >= 2 ? TrimGuideText(trimmed.mid(1, trimmed.size() - 2)) : QString();
            continue;
        }
        auto node = std::make_unique<TGuideNode>();
        node->Caption = trimmed;
        node->PageFile = pageFile;
        const int depth = LeadingBlanks(line);
        if (depth == 0) {
            if (trimmed == QString::fromUtf8("使用帮助")) {
                node->ImageIndex = GuideIconHelp;
                node->SelectedIndex = GuideIconHelpOpen;
            } else if (trimmed == QString::fromUtf8("游戏网上资源")) {
                node->ImageIndex = GuideIconWeb;
                node->SelectedIndex = GuideIconWeb;
            }
            previous = addChild(nullptr, std::move(node));
            previousDepth = 0;
        } else if (depth == previousDepth) {
            // A first line that is already indented has no entry before it and becomes a top-level
            // one; its equals follow it there.
            previous = addChild(previous ? previous->Parent : nullptr, std::move(node));
        } else if (depth > previousDepth) {
            // However many blanks are added, the entry goes just one level down.
            previous = addChild(previous, std::move(node));
            previousDepth = depth;
        } else {
            // Climbs until the entry is one level below the wanted depth, then takes its
            // grandparent as the new parent. This counts one blank per level: after A (0), B (1),
            // C (2), a line of depth 1 starts at C, finds B as its sibling and lands under A.
            TGuideNode* from = previous;
            while (from && from->Level() - 1 > depth) from = from->Parent;
            TGuideNode* siblingOf = from ? from->Parent : nullptr;
            previous = addChild(siblingOf ? siblingOf->Parent : nullptr, std::move(node));
            previousDepth = depth;
        }
    }
}

void TGuideIndex::Load(const QString& fileName)
{
    // Cleared before reading, so that an exception from ReadGuideLines leaves no old tree behind.
    FRoots.clear();
    Build(ReadGuideLines(fileName));
}

std::vector<const TGuideNode*> TGuideIndex::DisplayOrder() const
{
    std::vector<const TGuideNode*> order;
    std::vector<const TGuideNode*> stack;
    // Pushed in reverse because the stack returns the last one first. Roots A (with A1, A2) and B
    // come out as A, A1, A2, B.
    for (auto it = FRoots.rbegin(); it != FRoots.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const TGuideNode* node = stack.back();
        stack.pop_back();
        order.push_back(node);
        for (auto it = node->Children.rbegin(); it != node->Children.rend(); ++it) stack.push_back(it->get());
    }
    return order;
}

const TGuideNode* PageEntryOf(const TGuideNode* selected)
{
    if (selected == nullptr) return nullptr;
    if (selected->Parent != nullptr) return selected;
    return selected->Children.empty() ? nullptr : selected->Children.front().get();
}
