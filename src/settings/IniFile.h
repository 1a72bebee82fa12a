#pragma once
// TIniFile: a section/key/value text file with the lookup rules of Windows profile files.
// Section and key names ignore letter case and surrounding blanks, the first section or
// key of a name wins, values are read without surrounding blanks, and section order, key
// order, comments and untouched lines are kept when the file is written back.
//
// The file is read as UTF-8 or GB18030 by the one rule of platform::DetectTextEncoding.
// A write changes the lines it writes and nothing else: every other line keeps its bytes
// and its line end (CR LF, LF or CR), invalid sequences included. Written lines take the
// file's own encoding, so a file stays in one: GB18030 for a new file or one that reads as
// GB18030, UTF-8 (with its byte order mark when it had one) for one that reads as UTF-8.
// When the bytes would not read back as the text written (GB18030 that is also valid
// UTF-8, malformed text), the whole file is written as UTF-8 with a byte order mark.
// Files go through a temporary file renamed over the target. Every write goes to disk at once, unless it lies
// inside BeginUpdate/EndUpdate (or Update), which write once at the end. Reads look at the
// file's identity (inode, size, times) and re-read it only when another writer replaced
// it, so several objects on one file see each other's writes at their next read.

#include "platform/Files.h"
#include "platform/TextCodec.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

class TIniFile {
public:
    // A missing file reads as empty; the first write creates it. A file that exists but
    // cannot be read raises EFOpenError ("Cannot open file %s"), here and at later reads.
    explicit TIniFile(std::string fileName);
    // Reads `shippedFileName` for as long as `fileName` does not exist; writes always go
    // to `fileName` (a user's copy that then replaces the shipped file).
    TIniFile(std::string fileName, std::string shippedFileName);

    [[nodiscard]] const std::string& FileName() const { return FFileName; }

    [[nodiscard]] std::string ReadString(const std::string& section, const std::string& key,
                                         const std::string& defaultValue);
    // Decimal, "$" or "0x" hexadecimal text that fits 32 bits; anything else gives the default.
    [[nodiscard]] int32_t ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue);
    // An integer other than 0 is true.
    [[nodiscard]] bool ReadBool(const std::string& section, const std::string& key, bool defaultValue);

    // Line breaks inside names and values would split the entry; they are written as spaces.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    // "1" or "0".
    void WriteBool(const std::string& section, const std::string& key, bool value);

    // True when the file has a header of that section (with or without keys).
    [[nodiscard]] bool SectionExists(const std::string& section);
    [[nodiscard]] bool ValueExists(const std::string& section, const std::string& key);
    // Key names of a section in file order; empty when the section is missing.
    [[nodiscard]] std::vector<std::string> ReadSection(const std::string& section);
    // Section names in file order.
    [[nodiscard]] std::vector<std::string> ReadSections();

    // Removes every section of that name with all its lines.
    void EraseSection(const std::string& section);
    // What erasing the section and writing these keys in order does, except that the
    // section keeps its place in the file and a line whose key and value stay the same
    // keeps its bytes. No entries erase the section.
    void WriteSection(const std::string& section, const std::vector<std::pair<std::string, std::string>>& entries);
    void DeleteKey(const std::string& section, const std::string& key);

    // Writes made between BeginUpdate and the matching EndUpdate reach the file once, at
    // EndUpdate. CancelUpdate drops them instead; the next read sees the file again.
    void BeginUpdate();
    // Raises EFCreateError ("Cannot create file %s") when the file cannot be written; the
    // changes stay pending and a later write or UpdateFile tries again.
    void EndUpdate();
    void CancelUpdate();
    // Runs `change` as one update: written at the end, dropped when `change` raises.
    template <typename F>
    void Update(F&& change)
    {
        BeginUpdate();
        try {
            change();
        } catch (...) {
            CancelUpdate();
            throw;
        }
        EndUpdate();
    }
    // Writes pending changes now.
    void UpdateFile();

private:
    struct Line {
        std::string Text;   // UTF-8
        bool IsKey = false;
        std::string Key;    // trimmed
        std::string Value;  // trimmed
        std::string Raw;    // the line's bytes in the file, when it is as read (not Edited)
        std::string Eol;    // its line end as read; empty for a last line without one
        bool Edited = true;  // written by us since the file was read: encoded from Text
    };
    struct Section {
        std::string Name;       // trimmed; the lines before the first header have none
        bool HasHeader = false;
        std::vector<Line> Lines;
        // Lower-case key name -> index of its first line, so a table of n rows loads and
        // saves in time linear in n. Rebuilt at the next look-up when lines move.
        std::unordered_map<std::string, size_t> KeyIndex;
        bool KeyIndexValid = false;
    };
    using Identity = platform::TFileIdentity;

    [[nodiscard]] Identity FileIdentity() const;
    void Refresh();
    void Load();
    void Parse(std::string_view bytes);
    [[nodiscard]] Line NewLine(std::string text) const;
    // "key=value" (names and values already on one line).
    [[nodiscard]] Line KeyLine(const std::string& key, const std::string& value) const;
    [[nodiscard]] std::string Serialize(platform::TTextEncoding encoding) const;
    [[nodiscard]] std::string Text() const;
    void Changed();
    [[nodiscard]] Section* FindSection(const std::string& name);
    [[nodiscard]] Line* FindKey(Section& section, const std::string& key);

    // The file that reads come from: FFileName, or the shipped file while it is missing.
    [[nodiscard]] const std::string& SourceName() const;

    std::string FFileName;
    std::string FShippedFileName;
    std::vector<Section> FSections;
    Identity FLoaded;
    bool FLoadedOnce = false;
    std::string FEol = "\r\n";  // of lines we add: the file's first line end
    platform::TTextEncoding FEncoding = platform::TTextEncoding::Gb18030;
    bool FDirty = false;
    int FUpdateCount = 0;
};
