#pragma once
// A throw-away program folder for guide tests and helpers to write files into it.

#include "platform/Files.h"
#include "platform/TextCodec.h"

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <string>
#include <vector>

class TGuideFolder {
public:
    TGuideFolder() : FDir(QDir::tempPath() + "/zarn-guide-XXXXXX")
    {
        // One level below the temporary folder, so writes outside it can be seen.
        QDir().mkpath(FDir.path() + "/zarn/gam");
    }
    [[nodiscard]] QString Path() const { return FDir.path() + "/zarn/"; }
    [[nodiscard]] std::string Std(const std::string& relative = "") const { return Path().toStdString() + relative; }
    [[nodiscard]] QString Outside() const { return FDir.path() + "/"; }

    // Writes UTF-8 text as GB18030 (as the collection is shipped) or as it stands.
    void Write(const std::string& relative, const std::string& utf8, bool gb18030 = true) const
    {
        const std::string bytes = gb18030 ? platform::EncodeGB18030(utf8) : utf8;
        ASSERT_TRUE(platform::WriteFileAtomically(Std(relative), bytes.data(), bytes.size()));
    }
    [[nodiscard]] std::string Read(const std::string& relative) const
    {
        std::vector<uint8_t> data;
        if (!platform::ReadWholeFile(Std(relative), data)) return "<missing>";
        return std::string(data.begin(), data.end());
    }
    [[nodiscard]] bool Exists(const std::string& relative) const { return platform::FileExists(Std(relative)); }
    // Every file below the temporary folder, as paths relative to it, sorted.
    [[nodiscard]] QStringList Files() const
    {
        QStringList out;
        const QString root = FDir.path() + "/";
        std::vector<QString> dirs{FDir.path()};
        while (!dirs.empty()) {
            const QDir d(dirs.back());
            dirs.pop_back();
            for (const QFileInfo& fi : d.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
                if (fi.isDir())
                    dirs.push_back(fi.filePath());
                else
                    out << fi.filePath().mid(root.size());
            }
        }
        out.sort();
        return out;
    }

private:
    QTemporaryDir FDir;
};
