#pragma once
// What the guide page keeps in the user's settings (section "guide"): whether to look for
// guide updates when the page is first opened, and the search box's history. The page
// reads them through this interface so that the program's settings store, an INI file or
// a test can stand behind it.

#include <QString>
#include <QStringList>

#include <memory>

class TIniFile;

class TGuideSettings {
public:
    virtual ~TGuideSettings() = default;
    // "Check Update"; the guide page's default is off.
    [[nodiscard]] virtual bool ReadCheckUpdate() = 0;
    [[nodiscard]] virtual QStringList ReadHistory() = 0;
    virtual void WriteHistory(const QStringList& history) = 0;
};

// Settings held in memory only (viewers, tests).
class TGuideMemorySettings : public TGuideSettings {
public:
    bool CheckUpdate = false;
    QStringList History;

    bool ReadCheckUpdate() override { return CheckUpdate; }
    QStringList ReadHistory() override { return History; }
    void WriteHistory(const QStringList& history) override { History = history; }
};

// Section "guide" of an INI file: "Check Update" (boolean) and the history as
// "History1".."HistoryN", oldest first, at most MaxHistory entries.
class TGuideIniSettings : public TGuideSettings {
public:
    static constexpr int MaxHistory = 20;

    explicit TGuideIniSettings(const QString& fileName);
    ~TGuideIniSettings() override;

    bool ReadCheckUpdate() override;
    QStringList ReadHistory() override;
    void WriteHistory(const QStringList& history) override;

private:
    std::unique_ptr<TIniFile> FFile;
};
