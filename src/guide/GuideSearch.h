#pragma once
// The guide's search box: finds the next entry whose caption contains the text and keeps
// the box's history. The same text again moves on from the selected entry; a new text
// starts again from the top; there is no wrap-around.

#include <QString>
#include <QStringList>

#include <vector>

class TGuideFinder {
public:
    // `captions` are the entries in display order, `selected` the index of the selected
    // one (-1 for none). Returns the index to select, or -1 when nothing more matches.
    // Adds `text` to the history when it is not there yet (ignoring letter case).
    [[nodiscard]] int FindNext(const QString& text, const std::vector<QString>& captions, int selected);

    [[nodiscard]] const QStringList& History() const { return FHistory; }
    void SetHistory(const QStringList& history) { FHistory = history; }
    [[nodiscard]] const QString& LastSearch() const { return FLastSearch; }

private:
    QStringList FHistory;
    QString FLastSearch;
};
