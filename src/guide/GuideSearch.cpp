/*
 * Searches the captions forward, with FLastSearch deciding whether a call continues or starts
 * again.
 */
#include "guide/GuideSearch.h"

int TGuideFinder::FindNext(const QString& text, const std::vector<QString>& captions, int selected)
{
    // An empty text matches nothing, so it is no history either.
    if (!text.isEmpty() && !FHistory.contains(text, Qt::CaseInsensitive)) FHistory.append(text);
    const int count = static_cast<int>(captions.size());
    int start = 0;
    // This comparison minds letter case, unlike the history: "boss" after "Boss" restarts from the
    // top but adds no history entry.
    if (text == FLastSearch && selected >= 0) start = selected + 1;
    FLastSearch = text;
    if (text.isEmpty()) return -1;
    for (int i = start; i < count; ++i)
        if (captions[static_cast<size_t>(i)].contains(text, Qt::CaseSensitive)) return i;
    return -1;
}
