#pragma once
// What the guide page keeps in the user's settings (section "guide"): whether to look for
// guide updates when the page is first opened, and the search box's history. The page
// reads them through this interface so that the program's settings store, an INI file or
// a test can stand behind it.

#include <QString>
#include <QStringList>

#include <memory>
#include <string>

class TSettingsStore;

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

// Section "guide" of the program's settings file, through a store object of the guide
// page's own: "Check Update" (off when missing) and the history as "History1".."HistoryN",
// oldest first, the newest MaxHistory kept.
class TGuideStoreSettings : public TGuideSettings {
public:
    static constexpr int MaxHistory = 20;

    // The program's settings file when `fileName` is empty.
    explicit TGuideStoreSettings(const std::string& fileName = {});
    ~TGuideStoreSettings() override;

    bool ReadCheckUpdate() override;
    QStringList ReadHistory() override;
    // Raises EFCreateError when the settings file cannot be written.
    void WriteHistory(const QStringList& history) override;

private:
    std::unique_ptr<TSettingsStore> FStore;
};
