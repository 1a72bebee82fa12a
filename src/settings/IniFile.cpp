#include "settings/IniFile.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "core/Exceptions.h"
#include "core/KRTUtils.h"

#include <cerrno>
#include <strings.h>
#include <utility>

namespace {

bool IsBlank(char c) { return c != 0 ? static_cast<unsigned char>(c) <= 32 : true; }

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The key of a name in a section's index: letter case as SameName ignores it.
std::string IndexKey(const std::string& name)
{
    std::string key = name;
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// A name or value must stay on its one line.
std::string OneLine(const std::string& s)
{
    std::string out = s;
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

TIniFile::TIniFile(std::string fileName) : FFileName(std::move(fileName))
{
    Load();
}

TIniFile::TIniFile(std::string fileName, std::string shippedFileName)
    : FFileName(std::move(fileName)), FShippedFileName(std::move(shippedFileName))
{
    Load();
}

const std::string& TIniFile::SourceName() const
{
    if (FShippedFileName.empty() || platform::FileExists(FFileName)) return FFileName;
    return FShippedFileName;
}

TIniFile::Identity TIniFile::FileIdentity() const { return platform::FileIdentityOf(SourceName()); }

void TIniFile::Load()
{
    const Identity id = FileIdentity();
    std::vector<uint8_t> bytes;
    std::string error;
    if (id.Exists && !platform::ReadWholeFile(SourceName(), bytes, &error))
        throw CannotOpenFile(SourceName(), error);
    Parse(platform::DecodeText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    FLoaded = id;
    FLoadedOnce = true;
    FDirty = false;
}

void TIniFile::Refresh()
{
    // Pending changes of this object win over the file until they are written.
    if (FDirty || FUpdateCount > 0) return;
    if (!FLoadedOnce || !(FileIdentity() == FLoaded)) Load();
}

void TIniFile::Parse(const std::string& text)
{
    FSections.clear();
    FSections.push_back(Section{});  // lines before the first header
    // Lines end in CR LF, LF or CR alone; the file is written back with the ends it has.
    const size_t firstEnd = text.find_first_of("\r\n");
    if (firstEnd == std::string::npos || text.compare(firstEnd, 2, "\r\n") == 0)
        FEol = "\r\n";
    else
        FEol = text[firstEnd] == '\r' ? "\r" : "\n";
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        const bool last = end == std::string::npos;
        if (last) end = text.size();
        std::string raw = text.substr(pos, end - pos);
        if (last)
            pos = text.size();
        else
            pos = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);

        const std::string trimmed = Trim(raw);
        if (!trimmed.empty() && trimmed[0] == '[') {
            const size_t close = trimmed.find(']');
            if (close != std::string::npos) {
                Section s;
                s.Name = Trim(trimmed.substr(1, close - 1));
                s.HasHeader = true;
                s.Lines.push_back(Line{raw, false, {}, {}});
                FSections.push_back(std::move(s));
                continue;
            }
        }
        Line line{raw, false, {}, {}};
        const size_t eq = trimmed.find('=');
        if (FSections.back().HasHeader && eq != std::string::npos && trimmed[0] != ';') {
            line.IsKey = true;
            line.Key = Trim(trimmed.substr(0, eq));
            line.Value = Trim(trimmed.substr(eq + 1));
        }
        FSections.back().Lines.push_back(std::move(line));
    }
}

std::string TIniFile::Serialize() const
{
    const std::string& eol = FEol;
    std::string out;
    for (const Section& s : FSections)
        for (const Line& line : s.Lines) {
            out += line.Raw;
            out += eol;
        }
    return out;
}

TIniFile::Section* TIniFile::FindSection(const std::string& name)
{
    const std::string wanted = Trim(name);
    for (Section& s : FSections)
        if (s.HasHeader && SameName(s.Name, wanted)) return &s;
    return nullptr;
}

TIniFile::Line* TIniFile::FindKey(Section& section, const std::string& key)
{
    if (!section.KeyIndexValid) {
        section.KeyIndex.clear();
        for (size_t i = 0; i < section.Lines.size(); ++i)
            if (section.Lines[i].IsKey) section.KeyIndex.emplace(IndexKey(section.Lines[i].Key), i);  // first wins
        section.KeyIndexValid = true;
    }
    const auto it = section.KeyIndex.find(IndexKey(Trim(key)));
    return it == section.KeyIndex.end() ? nullptr : &section.Lines[it->second];
}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& defaultValue)
{
    Refresh();
    Section* s = FindSection(section);
    if (!s) return defaultValue;
    const Line* line = FindKey(*s, key);
    return line ? line->Value : defaultValue;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue)
{
    std::string text = ReadString(section, key, "");
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
    if (text.empty()) return defaultValue;
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        return defaultValue;
    }
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue)
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    Refresh();
    const std::string sectionName = Trim(OneLine(section));
    const std::string keyName = Trim(OneLine(key));
    const std::string text = OneLine(value);
    Section* s = FindSection(sectionName);
    if (!s) {
        // A blank line sets a new section apart from the one before it.
        Section& previous = FSections.back();
        if (!previous.Lines.empty() && !Trim(previous.Lines.back().Raw).empty())
            previous.Lines.push_back(Line{});
        Section fresh;
        fresh.Name = sectionName;
        fresh.HasHeader = true;
        fresh.Lines.push_back(Line{"[" + sectionName + "]", false, {}, {}});
        FSections.push_back(std::move(fresh));
        s = &FSections.back();
    }
    if (Line* line = FindKey(*s, keyName)) {
        line->Value = Trim(text);
        line->Raw = line->Key + "=" + text;
    } else {
        // After the section's last line that is not blank.
        size_t at = s->Lines.size();
        while (at > 1 && Trim(s->Lines[at - 1].Raw).empty()) --at;
        if (at == s->Lines.size() && s->KeyIndexValid)
            s->KeyIndex.emplace(IndexKey(keyName), at);
        else
            s->KeyIndexValid = false;
        s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(at),
                        Line{keyName + "=" + text, true, keyName, Trim(text)});
    }
    Changed();
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int32_t value)
{
    WriteString(section, key, std::to_string(value));
}

void TIniFile::WriteBool(const std::string& section, const std::string& key, bool value)
{
    WriteString(section, key, value ? "1" : "0");
}

bool TIniFile::SectionExists(const std::string& section)
{
    Refresh();
    return FindSection(section) != nullptr;
}

bool TIniFile::ValueExists(const std::string& section, const std::string& key)
{
    Refresh();
    Section* s = FindSection(section);
    return s && FindKey(*s, key) != nullptr;
}

std::vector<std::string> TIniFile::ReadSection(const std::string& section)
{
    Refresh();
    std::vector<std::string> keys;
    if (Section* s = FindSection(section))
        for (const Line& line : s->Lines)
            if (line.IsKey) keys.push_back(line.Key);
    return keys;
}

std::vector<std::string> TIniFile::ReadSections()
{
    Refresh();
    std::vector<std::string> names;
    for (const Section& s : FSections)
        if (s.HasHeader) names.push_back(s.Name);
    return names;
}

void TIniFile::EraseSection(const std::string& section)
{
    Refresh();
    const std::string wanted = Trim(section);
    bool erased = false;
    for (size_t i = FSections.size(); i-- > 0;) {
        if (FSections[i].HasHeader && SameName(FSections[i].Name, wanted)) {
            FSections.erase(FSections.begin() + static_cast<std::ptrdiff_t>(i));
            erased = true;
        }
    }
    if (erased) Changed();
}

void TIniFile::DeleteKey(const std::string& section, const std::string& key)
{
    Refresh();
    Section* s = FindSection(section);
    if (!s) return;
    const std::string wanted = Trim(key);
    for (size_t i = 0; i < s->Lines.size(); ++i) {
        if (s->Lines[i].IsKey && SameName(s->Lines[i].Key, wanted)) {
            s->Lines.erase(s->Lines.begin() + static_cast<std::ptrdiff_t>(i));
            s->KeyIndexValid = false;
            Changed();
            return;
        }
    }
}

void TIniFile::Changed()
{
    FDirty = true;
    if (FUpdateCount == 0) UpdateFile();
}

void TIniFile::BeginUpdate()
{
    if (FUpdateCount == 0) Refresh();
    ++FUpdateCount;
}

void TIniFile::EndUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0) UpdateFile();
}

void TIniFile::CancelUpdate()
{
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FDirty) {
        FDirty = false;
        FLoadedOnce = false;  // the next read takes the file as it is
    }
}

void TIniFile::UpdateFile()
{
    if (!FDirty) return;
    // GB18030 unless that would read back as other text (then UTF-8 with a byte order mark).
    const std::string bytes = platform::EncodeText(Serialize());
    std::string error;
    if (!platform::WriteFileAtomically(FFileName, bytes.data(), bytes.size(), &error))
        throw CannotCreateFile(FFileName, error);
    FDirty = false;
    FLoaded = FileIdentity();
    FLoadedOnce = true;
}
