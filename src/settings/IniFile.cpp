/*
 * Keeps a whole section/key/value file in memory as sections of lines, each line holding both its
 * decoded text and its bytes as read. Public calls first go through Refresh, which loads the file
 * again when its identity has changed and no changes are pending, and then work on the sections
 * found by name. Writers alter the lines and end in Changed, which calls UpdateFile at once or
 * leaves that to the outermost EndUpdate. UpdateFile serializes the lines, replaces the file and
 * parses the written bytes again, so memory matches the disk. Pointers to sections and lines
 * therefore hold only until the next refresh, insertion or write.
 */
#include "settings/IniFile.h"

#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "core/Exceptions.h"
#include "core/KRTUtils.h"

#include <cerrno>
#include <strings.h>
#include <utility>

namespace {

// The cast keeps bytes from 128 up, which occur inside multi-byte characters, from turning
// negative where char is signed and so passing as blanks.
bool IsBlank(char c) { return c != 0 ? static_cast<unsigned char>(c) <= 32 : true; }

std::string Trim(const std::string& s)
{
    // For " a b " b stops at 1 and e at 4, which gives "a b". In an all-blank string b reaches e
    // and the result is empty.
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool SameName(const std::string& a, const std::string& b)
{
    // The sizes are compared first because strncasecmp looks at no more than a.size() bytes:
    // without that, "Max" would match "MaxRows".
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The key of a name in a section's index: letter case as SameName ignores it.
std::string IndexKey(const std::string& name)
{
    std::string key = name;
    // Just the ASCII letters change, so the bytes of multi-byte UTF-8 characters stay as they are.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

// A name or value must stay on its one line.
std::string OneLine(const std::string& s)
{
    std::string out = s;
    // Each break byte becomes one space, so CR LF leaves two.
    for (char& c : out)
        if (c == '\r' || c == '\n') c = ' ';
    return out;
}

}  // namespace

// With no shipped name, SourceName gives this file whether it exists or not.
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
    // Asked anew at each call, so the first write, which creates the user's file, also moves later
    // reads over to it.
    if (FShippedFileName.empty() || platform::FileExists(FFileName)) return FFileName;
    return FShippedFileName;
}

TIniFile::Identity TIniFile::FileIdentity() const { return platform::FileIdentityOf(SourceName()); }

void TIniFile::Load()
{
    // Taken before the bytes are read: if another writer replaces the file in between, the older
    // identity is stored and the next Refresh loads again.
    const Identity id = FileIdentity();
    std::vector<uint8_t> bytes;
    std::string error;
    // A missing file skips the read and parses as empty bytes. A failed read throws before Parse,
    // so the lines and identity held so far stay as they were.
    if (id.Exists && !platform::ReadWholeFile(SourceName(), bytes, &error))
        throw CannotOpenFile(SourceName(), error);
    Parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    FLoaded = id;
    FLoadedOnce = true;
    FDirty = false;
}

void TIniFile::Refresh()
{
    // Pending changes of this object win over the file until they are written.
    if (FDirty || FUpdateCount > 0) return;
    // FLoadedOnce is cleared by CancelUpdate to force a load even when the file itself has not
    // changed.
    if (!FLoadedOnce || !(FileIdentity() == FLoaded)) Load();
}

namespace {

// Both members are views into the text that was split, which must outlive them.
struct TRawLine {
    std::string_view Body;
    std::string_view Eol;
};

// Lines end in CR LF, LF or CR alone. Neither byte is part of a GB18030 or UTF-8
// sequence, so the bytes and their decoded text split into the same lines.
std::vector<TRawLine> SplitLines(std::string_view text)
{
    std::vector<TRawLine> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            // A last line without a line end gets an empty Eol. Text that does end in a line end
            // yields no extra empty line after it.
            lines.push_back({text.substr(pos), {}});
            break;
        }
        // compare clamps its range at the end of the text, so a CR as the very last byte counts as
        // a line end of one byte.
        const size_t eolSize = text.compare(end, 2, "\r\n") == 0 ? 2 : 1;
        lines.push_back({text.substr(pos, end - pos), text.substr(end, eolSize)});
        pos = end + eolSize;
    }
    return lines;
}

}  // namespace

void TIniFile::Parse(std::string_view bytes)
{
    FEncoding = platform::DetectTextEncoding(bytes);
    // The mark is kept out of the first line, where it would hide a header; Serialize puts it
    // back.
    const std::string_view body = bytes.substr(platform::ByteOrderMark(FEncoding).size());
    const std::vector<TRawLine> raws = SplitLines(body);
    const std::string decoded = platform::DecodeAs(body, FEncoding);
    const std::vector<TRawLine> texts = SplitLines(decoded);
    // An empty file, or a single line without a line end, gives no pattern to follow, so added
    // lines get CR LF.
    FEol = raws.empty() || raws.front().Eol.empty() ? "\r\n" : std::string(raws.front().Eol);

    FSections.clear();
    FSections.push_back(Section{});  // lines before the first header
    for (size_t i = 0; i < raws.size(); ++i) {
        Line line;
        line.Raw = raws[i].Body;
        line.Eol = raws[i].Eol;
        line.Edited = false;
        // Raw and decoded lines are paired by index, which holds only while both splits have the
        // same count; otherwise each line is decoded by itself.
        line.Text = texts.size() == raws.size() ? std::string(texts[i].Body) : platform::DecodeAs(line.Raw, FEncoding);

        const std::string trimmed = Trim(line.Text);
        if (!trimmed.empty() && trimmed[0] == '[') {
            // Text after the first "]" is ignored for the name: "[ a ] x" is section "a". Without
            // a "]" the line is tried as a key line instead.
            const size_t close = trimmed.find(']');
            if (close != std::string::npos) {
                Section s;
                s.Name = Trim(trimmed.substr(1, close - 1));
                s.HasHeader = true;
                s.Lines.push_back(std::move(line));
                FSections.push_back(std::move(s));
                continue;
            }
        }
        const size_t eq = trimmed.find('=');
        // Lines before the first header are never keys. The split is at the first "=", so "a=b=c"
        // gives key "a" and value "b=c". Finding an "=" also proves that trimmed is not empty
        // before its first character is read.
        if (FSections.back().HasHeader && eq != std::string::npos && trimmed[0] != ';') {
            line.IsKey = true;
            line.Key = Trim(trimmed.substr(0, eq));
            line.Value = Trim(trimmed.substr(eq + 1));
        }
        FSections.back().Lines.push_back(std::move(line));
    }
}

TIniFile::Line TIniFile::NewLine(std::string text) const
{
    // Raw stays empty and Edited keeps its default of true, which makes Serialize encode Text for
    // this line.
    Line line;
    line.Text = std::move(text);
    line.Eol = FEol;
    return line;
}

TIniFile::Line TIniFile::KeyLine(const std::string& key, const std::string& value) const
{
    Line line = NewLine(key + "=" + value);
    line.IsKey = true;
    line.Key = key;
    // Value is trimmed as Parse would trim it, while Text keeps the blanks given: " 5" is written
    // as "k= 5" and read as "5".
    line.Value = Trim(value);
    return line;
}

std::string TIniFile::Serialize(platform::TTextEncoding encoding) const
{
    // The lines we wrote, encoded in one go ("\n" stays one byte in either encoding and
    // is in no line).
    std::string edited;
    // This condition and the order of the lines must match the second loop below, which takes the
    // encoded lines back one by one. Under another encoding than the file's, the raw bytes cannot
    // be used and every line is encoded.
    for (const Section& s : FSections)
        for (const Line& line : s.Lines)
            if (line.Edited || encoding != FEncoding) (edited += line.Text) += '\n';
    const std::string encoded = platform::EncodeAs(edited, encoding);

    std::string out(platform::ByteOrderMark(encoding));
    size_t next = 0;
    const Line* last = nullptr;
    for (const Section& s : FSections)
        for (const Line& line : s.Lines) {
            if (last && last->Eol.empty()) out += FEol;  // a last line that no longer is
            if (line.Edited || encoding != FEncoding) {
                // Cuts the next encoded line out up to its separator, and next then stands behind
                // that separator.
                const size_t end = encoded.find('\n', next);
                out.append(encoded, next, end - next);
                next = end + 1;
            } else {
                out += line.Raw;
            }
            out += line.Eol;
            last = &line;
        }
    return out;
}

// Joins the lines just as Serialize does, inserted line ends included, since UpdateFile compares
// the decoded bytes with this text.
std::string TIniFile::Text() const
{
    std::string text;
    const Line* last = nullptr;
    for (const Section& s : FSections)
        for (const Line& line : s.Lines) {
            if (last && last->Eol.empty()) text += FEol;
            text += line.Text;
            text += line.Eol;
            last = &line;
        }
    return text;
}

TIniFile::Section* TIniFile::FindSection(const std::string& name)
{
    const std::string wanted = Trim(name);
    // The HasHeader test keeps an empty name from matching the lines before the first header.
    for (Section& s : FSections)
        if (s.HasHeader && SameName(s.Name, wanted)) return &s;
    return nullptr;
}

TIniFile::Line* TIniFile::FindKey(Section& section, const std::string& key)
{
    // The index holds positions, not pointers, so it survives a reallocation of Lines, but whoever
    // shifts key lines must clear KeyIndexValid.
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
    // A key that is present with an empty value gives the empty string, not the default.
    return line ? line->Value : defaultValue;
}

int32_t TIniFile::ReadInteger(const std::string& section, const std::string& key, int32_t defaultValue)
{
    std::string text = ReadString(section, key, "");
    // Turns the "0x" form into the "$" form that StrToInt reads: "0x1F" becomes "$1F".
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
    // Missing keys and empty values both arrive here as empty text.
    if (text.empty()) return defaultValue;
    try {
        return StrToInt(text);
    } catch (const EConvertError&) {
        return defaultValue;
    }
}

bool TIniFile::ReadBool(const std::string& section, const std::string& key, bool defaultValue)
{
    // Text that is no integer, such as "yes", gives the default.
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value)
{
    // Taking in other writers' changes first keeps this write from putting older lines back over
    // them.
    Refresh();
    const std::string sectionName = Trim(OneLine(section));
    const std::string keyName = Trim(OneLine(key));
    const std::string text = OneLine(value);
    Section* s = FindSection(sectionName);
    if (!s) {
        // A blank line sets a new section apart from the one before it.
        Section& previous = FSections.back();
        // In a new file the lines before the first header are empty, so its first section starts
        // without a blank line.
        if (!previous.Lines.empty() && !Trim(previous.Lines.back().Text).empty())
            previous.Lines.push_back(NewLine({}));
        Section fresh;
        fresh.Name = sectionName;
        fresh.HasHeader = true;
        fresh.Lines.push_back(NewLine("[" + sectionName + "]"));
        // push_back may move the sections, so previous is not used after it and s is taken from
        // the vector again.
        FSections.push_back(std::move(fresh));
        s = &FSections.back();
    }
    if (Line* line = FindKey(*s, keyName)) {
        // The same value again leaves the line as it stands.
        if (line->Value != Trim(text)) {
            line->Value = Trim(text);
            // The key keeps the spelling it has in the file, but blanks around "=" go: "Size = 1"
            // set to 2 becomes "Size=2".
            line->Text = line->Key + "=" + text;
            line->Edited = true;
        }
    } else {
        // After the section's last line that is not blank.
        size_t at = s->Lines.size();
        while (at > 1 && Trim(s->Lines[at - 1].Text).empty()) --at;
        // A line added at the very end moves no other, so the index just gains one entry; this
        // spares a rebuild for each key when a long section is written.
        if (at == s->Lines.size() && s->KeyIndexValid)
            s->KeyIndex.emplace(IndexKey(keyName), at);
        else
            s->KeyIndexValid = false;
        // With a header, "a=1" and one blank line, at is 2 and the new key goes before the blank.
        // It cannot fall below 1, so the header stays first.
        s->Lines.insert(s->Lines.begin() + static_cast<std::ptrdiff_t>(at), KeyLine(keyName, text));
    }
    // Reached for an unchanged value too, so a write outside an update creates the user's file
    // even when the shipped one already held that value.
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

// Lists only the first section of that name; a key that occurs twice in it is listed twice.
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
    // Going backwards, an erase shifts only sections already looked at, so none is skipped.
    for (size_t i = FSections.size(); i-- > 0;) {
        if (FSections[i].HasHeader && SameName(FSections[i].Name, wanted)) {
            FSections.erase(FSections.begin() + static_cast<std::ptrdiff_t>(i));
            erased = true;
        }
    }
    if (erased) Changed();
}

void TIniFile::WriteSection(const std::string& section,
                            const std::vector<std::pair<std::string, std::string>>& entries)
{
    if (entries.empty()) {
        EraseSection(section);
        return;
    }
    Refresh();
    Section* s = FindSection(section);
    if (!s) {
        // WriteString creates the section at the first entry and appends the others after it.
        for (const auto& [key, value] : entries) WriteString(section, key, value);
        return;
    }
    const size_t first = static_cast<size_t>(s - FSections.data());
    // Later sections of the same name go, as erasing would remove them. They all lie behind first,
    // so s and its name stay usable during the loop.
    for (size_t i = FSections.size(); i-- > first + 1;)
        if (FSections[i].HasHeader && SameName(FSections[i].Name, s->Name))
            FSections.erase(FSections.begin() + static_cast<std::ptrdiff_t>(i));
    s = &FSections[first];

    // The blank lines that set the section apart from the next one stay at its end.
    size_t tail = s->Lines.size();
    while (tail > 1 && Trim(s->Lines[tail - 1].Text).empty()) --tail;
    // The old key lines by their exact spelling (the first of a name wins), for reuse.
    std::unordered_map<std::string, Line*> old;
    // The pointers lead into s->Lines, which must not grow or shrink until the new lines replace
    // it.
    for (Line& line : s->Lines)
        if (line.IsKey) old.emplace(line.Key, &line);
    // Old lines that are not moved into this list are dropped, comments and unlisted keys
    // included.
    std::vector<Line> lines;
    lines.push_back(std::move(s->Lines.front()));  // the header
    for (const auto& [key, value] : entries) {
        const std::string keyName = Trim(OneLine(key));
        const std::string text = OneLine(value);
        const auto it = old.find(keyName);
        // For an old line "A = 1", the entry A with value 1 moves the line with its bytes, while
        // value 2 or the spelling "a" makes a new line.
        if (it != old.end() && it->second->Value == Trim(text)) {
            lines.push_back(std::move(*it->second));
            // The line has been moved from, so a second entry of the same name must not find it
            // again.
            old.erase(it);
            continue;
        }
        lines.push_back(KeyLine(keyName, text));
    }
    for (size_t i = tail; i < s->Lines.size(); ++i) lines.push_back(std::move(s->Lines[i]));
    s->Lines = std::move(lines);
    s->KeyIndexValid = false;
    Changed();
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
            // The key lines behind the erased one have moved up by one, so their stored positions
            // no longer hold.
            s->KeyIndexValid = false;
            Changed();
            return;
        }
    }
}

void TIniFile::Changed()
{
    // Must be set before UpdateFile, which returns at once when nothing is pending.
    FDirty = true;
    if (FUpdateCount == 0) UpdateFile();
}

void TIniFile::BeginUpdate()
{
    // Refresh has to come before the count goes up, since it does nothing inside an update. All
    // changes of the block then build on this one state of the file.
    if (FUpdateCount == 0) Refresh();
    ++FUpdateCount;
}

void TIniFile::EndUpdate()
{
    // Only the outermost call writes, and a call without a matching BeginUpdate does nothing. The
    // count is already 0 if UpdateFile throws.
    if (FUpdateCount > 0 && --FUpdateCount == 0) UpdateFile();
}

void TIniFile::CancelUpdate()
{
    // An inner cancel only lowers the count; changes are dropped when the outermost level is
    // cancelled.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FDirty) {
        // Memory still holds the dropped changes. Clearing FDirty lets Refresh run again, and
        // clearing FLoadedOnce makes it load although the file is unchanged.
        FDirty = false;
        FLoadedOnce = false;  // the next read takes the file as it is
    }
}

void TIniFile::UpdateFile()
{
    if (!FDirty) return;
    // In the file's own encoding, unless that would not read back as the text we hold:
    // then the whole file as UTF-8 with a byte order mark, which always does.
    std::string bytes = Serialize(FEncoding);
    // DecodeText gets only the bytes, as a later load will, so this catches text whose bytes would
    // be taken for another encoding.
    if (FEncoding != platform::TTextEncoding::Utf8Bom && platform::DecodeText(bytes) != Text())
        bytes = Serialize(platform::TTextEncoding::Utf8Bom);
    std::string error;
    // The target is FFileName even when the lines came from the shipped file. On failure FDirty
    // and the edited lines stay, ready for another try.
    if (!platform::WriteFileAtomically(FFileName, bytes.data(), bytes.size(), &error))
        throw CannotCreateFile(FFileName, error);
    FDirty = false;
    // This also gives edited lines their raw bytes and sets FEncoding to the encoding written,
    // which later calls of Serialize rely on.
    Parse(bytes);  // the lines as they now stand in the file
    // Storing the identity of our own write keeps the next Refresh from reading the file again.
    FLoaded = FileIdentity();
    FLoadedOnce = true;
}
