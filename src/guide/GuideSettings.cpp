/*
 * Maps the guide's settings onto keys of a TSettingsStore that each object creates and owns.
 */
#include "guide/GuideSettings.h"

#include "settings/SettingsStore.h"

TGuideStoreSettings::TGuideStoreSettings(const std::string& fileName)
    : FStore(std::make_unique<TSettingsStore>(fileName))
{
}

// Defined here because the header only declares TSettingsStore, and unique_ptr needs the complete
// type to delete it.
TGuideStoreSettings::~TGuideStoreSettings() = default;

bool TGuideStoreSettings::ReadCheckUpdate()
{
    return FStore->ReadBool(zarnkeys::Guide, zarnkeys::CheckUpdate, zarnkeys::CheckUpdateDefault);
}

QStringList TGuideStoreSettings::ReadHistory()
{
    QStringList history;
    for (int i = 1; i <= MaxHistory; ++i) {
        const QString text =
            QString::fromStdString(FStore->ReadString(zarnkeys::Guide, "History" + std::to_string(i), ""));
        // Unused slots read as empty and are skipped, so gaps close up.
        if (!text.isEmpty()) history.append(text);
    }
    return history;
}

void TGuideStoreSettings::WriteHistory(const QStringList& history)
{
    // Drops the oldest entries: of 25, mid(5) keeps the last 20. A shorter list is kept whole.
    const QStringList kept = history.mid(std::max<qsizetype>(0, history.size() - MaxHistory));
    FStore->Update([&] {
        // Every slot is written, so entries of a longer old history do not linger.
        for (int i = 1; i <= MaxHistory; ++i)
            FStore->WriteString(zarnkeys::Guide, "History" + std::to_string(i),
                                i <= kept.size() ? kept.at(i - 1).toStdString() : std::string());
    });
}
