// Runs one file operation of the engine and prints the message it fails with, so tests can
// run it as another user or on a full file system: file-message-tool OPERATION PATH.
#include "core/Exceptions.h"
#include "search/FileStream.h"
#include "search/MemoryStream.h"
#include "search/PagedFileStream.h"
#include "settings/IniFile.h"

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: file-message-tool OPERATION PATH\n");
        return 2;
    }
    const std::string op = argv[1];
    const std::string path = argv[2];
    try {
        if (op == "ini-load") {
            TIniFile ini(path);
        } else if (op == "ini-save") {
            TIniFile ini(path);
            ini.WriteString("Variable", "Name1", std::string(64 << 10, 'x'));
        } else if (op == "memory-load") {
            TMemoryStream().LoadFromFile(path);
        } else if (op == "memory-save") {
            TMemoryStream s;
            s.SetSize(64 << 10);
            s.SaveToFile(path);
        } else if (op == "paged-load") {
            TPagedFileStream().LoadFromFile(path);
        } else if (op == "paged-save") {
            // Data, not zeros: a save keeps zero blocks as holes, which need no space.
            TPagedFileStream s;
            const std::string bytes(64 << 10, 'x');
            s.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
            s.SaveToFile(path);
        } else if (op == "file-open") {
            TFileStream s(path, TFileMode::fmOpenRead);
        } else if (op == "file-create") {
            TFileStream s(path, TFileMode::fmCreate);
        } else if (op == "snapshot-file") {
            const auto s = TFileStream::CreateLocked(path);
            if (!s) return 3;
            const std::string bytes(64 << 10, 'x');
            s->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
            s->SetSize(s->Position());
        } else {
            std::fprintf(stderr, "unknown operation %s\n", op.c_str());
            return 2;
        }
    } catch (const Exception& e) {
        std::printf("%s\n", e.Message().c_str());
        return 1;
    }
    return 0;
}
