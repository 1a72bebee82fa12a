#include "GuideSettings.h"

#include "settings/IniFile.h"

namespace {
const std::string Section = "guide";
}

TGuideIniSettings::TGuideIniSettings(const QString& fileName) : FFile(std::make_unique<TIniFile>(fileName.toStdString()))
{
}

TGuideIniSettings::~TGuideIniSettings() = default;

bool TGuideIniSettings::ReadCheckUpdate()
{
    return FFile->ReadBool(Section, "Check Update", false);
}

QStringList TGuideIniSettings::ReadHistory()
{
    QStringList history;
    for (int i = 1; i <= MaxHistory; ++i) {
        const std::string key = "History" + std::to_string(i);
        if (!FFile->ValueExists(Section, key)) break;
        const QString text = QString::fromStdString(FFile->ReadString(Section, key, ""));
        if (!text.isEmpty()) history.append(text);
    }
    return history;
}

void TGuideIniSettings::WriteHistory(const QStringList& history)
{
    const QStringList kept = history.mid(std::max<qsizetype>(0, history.size() - MaxHistory));
    FFile->Update([&] {
        for (int i = 1; i <= MaxHistory; ++i) {
            const std::string key = "History" + std::to_string(i);
            if (i <= kept.size())
                FFile->WriteString(Section, key, kept.at(i - 1).toStdString());
            else
                FFile->DeleteKey(Section, key);
        }
    });
}
