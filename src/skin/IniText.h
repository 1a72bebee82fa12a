#pragma once
// A read-only INI file with the lookup rules of Windows profile files: section and key
// names ignore letter case and surrounding blanks, the first section or key of a name
// wins, and values are returned with surrounding blanks (codes 1 to 32) removed.

#include <QString>
#include <QStringList>
#include <vector>

class TIniText {
public:
    TIniText() = default;
    explicit TIniText(const QString& text);

    // Reads a file through the code-page rules; a missing or unreadable file reads as
    // empty, so every key takes its default. Raises EFOpenError for a file that is no
    // regular file or larger than a text file may be.
    [[nodiscard]] static TIniText FromFile(const QString& fileName);

    [[nodiscard]] QString ReadString(const QString& section, const QString& key,
                                     const QString& defaultValue) const;
    // Decimal (or "$" hexadecimal) integer; text that does not convert gives the default.
    [[nodiscard]] int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    // The key names of a section in file order; empty when the section is missing.
    [[nodiscard]] QStringList SectionKeys(const QString& section) const;
    [[nodiscard]] bool SectionExists(const QString& section) const;

private:
    struct Entry {
        QString Key;
        QString Value;
    };
    struct Section {
        QString Name;
        std::vector<Entry> Entries;
    };
    [[nodiscard]] const Section* FindSection(const QString& name) const;

    std::vector<Section> Sections;
};

// Removes codes 1 to 32 (and NUL) from both ends, as the platform's Trim does.
[[nodiscard]] QString TrimBlanks(const QString& text);
