// The guide collection shipped in the program folder: every entry has its section, the
// sections close where they should, the files keep the code page of existing
// collections, and "zarn.ini" and the background are there.

#include "guide/GuideFiles.h"
#include "guide/GuideIndex.h"
#include "guide/GuideMarkup.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"

#include <QImage>
#include <QSet>

#include <gtest/gtest.h>

namespace {

const QString Home = QStringLiteral(ZARN_PROGRAM_DIR "/");

// Collects the captions below `node` at any depth, but not that of `node` itself.
void Descendants(const TGuideNode& node, QSet<QString>& out)
{
    for (const auto& child : node.Children) {
        out.insert(child->Caption);
        Descendants(*child, out);
    }
}

TEST(ShippedGuide, EveryEntryHasItsOwnSection)
{
    TGuideIndex index;
    // The last test opens gam/ZarnGam.idx by its exact name, so on a case-sensitive file system
    // GuidePath has to match this lower-case spelling to it.
    index.Load(GuidePath(Home, "gam/zarngam.idx"));
    // Fatal, because the next two lines index the roots unchecked.
    ASSERT_GE(index.Roots().size(), 3u);
    EXPECT_EQ(index.Roots()[0]->Caption.toStdString(), "使用帮助");
    EXPECT_EQ(index.Roots()[1]->Caption.toStdString(), "游戏网上资源");
    QSet<QString> captions;
    for (const TGuideNode* n : index.DisplayOrder()) captions.insert(n->Caption);
    for (const TGuideNode* entry : index.DisplayOrder()) {
        // A root must have children, and no page is read for it.
        if (entry->Parent == nullptr) {
            EXPECT_FALSE(entry->Children.empty()) << entry->Caption.toStdString();
            continue;
        }
        const QStringList lines = ReadGuideLines(GuidePath(Home, "gam/" + entry->PageFile));
        EXPECT_FALSE(FindGuideTitle(lines).isEmpty()) << entry->PageFile.toStdString();
        const QStringList section = CutGuideSection(lines, entry->Caption);
        // The heading and at least one line after it; a failure ends the whole test.
        ASSERT_GE(section.size(), 2) << entry->Caption.toStdString();
        // A section that ran on into the next entry's would hold that entry's heading.
        QSet<QString> allowed;
        Descendants(*entry, allowed);
        // Skips the entry's own heading, which is not in `allowed`. Headings of nested entries
        // are, since a parent's section may contain them.
        for (const QString& line : section.mid(1)) {
            const QString t = TrimGuideText(line);
            for (const QString& prefix : {QStringLiteral("{\\p\\s"), QStringLiteral("}{\\p\\s")}) {
                // For a caption X, `{\p\sX` leaves X once five characters are cut, `}{\p\sX` once
                // six are. A heading that is no entry's caption is ignored.
                if (t.startsWith(prefix) && captions.contains(t.mid(prefix.size()))) {
                    EXPECT_TRUE(allowed.contains(t.mid(prefix.size())))
                        << entry->Caption.toStdString() << " runs into " << t.toStdString();
                }
            }
        }
    }
}

TEST(ShippedGuide, DemoGameGuideUsesEveryCode)
{
    const QStringList lines = ReadGuideLines(GuidePath(Home, "gam/DEMOGAME.TXT"));
    for (const char* code : {"\\c\\h", "\\c\\l", "\\c", "\\h", "\\l", "\\s", "{\\p\\s", "}{\\p\\s"}) {
        bool used = false;
        for (const QString& line : lines) used = used || TrimGuideText(line).startsWith(QLatin1String(code));
        EXPECT_TRUE(used) << code;
    }
}

TEST(ShippedGuide, FilesInGB18030AndConfigAndBackground)
{
    for (const char* name : {"gam/ZarnGam.idx", "gam/HELP.TXT", "gam/NETRES.TXT", "gam/DEMOGAME.TXT"}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile((Home + name).toStdString(), bytes)) << name;
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // Pure ASCII is valid UTF-8 too, so a file needs some non-ASCII text to pass.
        EXPECT_FALSE(platform::IsValidUtf8(text)) << name << " is not in the collection's code page";
        // These bytes are U+FFFD, which decoders put in place of input they cannot map.
        EXPECT_EQ(platform::DecodeText(text).find("\xEF\xBF\xBD"), std::string::npos) << name;
    }
    const TGuideConfig config = ReadGuideConfig(Home);
    EXPECT_TRUE(config.DownloadUrl.startsWith("https://")) << config.DownloadUrl.toStdString();
    EXPECT_TRUE(config.PublisherUrl.startsWith("https://")) << config.PublisherUrl.toStdString();
    const QImage background(Home + "backgnd.jpg");
    // Fatal, since a null image has no pixels and the average below divides by their number.
    ASSERT_FALSE(background.isNull());
    // 64 bits, as about 8.5 million white pixels at 255 each would overflow an int.
    qint64 sum = 0;
    for (int y = 0; y < background.height(); ++y)
        for (int x = 0; x < background.width(); ++x) sum += qGray(background.pixel(x, y));
    EXPECT_LT(sum / (background.width() * background.height()), 48) << "light page text needs a dark background";
}

}  // namespace
