// Index tree, page files, markup rendering and the search, without widgets.

#include "guide/GuideFiles.h"
#include "guide/GuideIndex.h"
#include "guide/GuideMarkup.h"
#include "guide/GuideSearch.h"
#include "guide/GuideSettings.h"
#include "guide/GuideTestFiles.h"
#include "core/Exceptions.h"

#include <gtest/gtest.h>

namespace {

// Splits on the line feed alone, so a carriage return stays on its line and text ending in a line
// feed yields one last empty line. Index cases written with "\r\n" therefore hand the tree builder
// lines that still end in "\r".
QStringList Lines(const char* utf8)
{
    return QString::fromUtf8(utf8).split(u'\n');
}

// The tree as "caption(children...)" text, icons where asked.
QString Shape(const std::vector<std::unique_ptr<TGuideNode>>& nodes, bool icons = false)
{
    QStringList parts;
    for (const auto& n : nodes) {
        QString s = n->Caption;
        if (icons) s += QStringLiteral("#%1/%2").arg(n->ImageIndex).arg(n->SelectedIndex);
        // A leaf gets no brackets, so "A(B) C" and "A(B C)" tell apart a sibling of the parent
        // from a second child. The icons flag must be passed down, or only the roots would show
        // their numbers.
        if (!n->Children.empty()) s += u'(' + Shape(n->Children, icons) + u')';
        parts << s;
    }
    return parts.join(u' ');
}

// Name becomes the suffix of the generated test name, so it has to be unique within its suite and
// made of letters, digits or underscores. The same holds for the other case tables here.
struct IndexCase {
    const char* Name;
    const char* Index;
    const char* Shape;
};

class GuideIndexShape : public testing::TestWithParam<IndexCase> {};

TEST_P(GuideIndexShape, BuildsTreeFromLeadingBlanks)
{
    TGuideIndex index;
    index.Build(Lines(GetParam().Index));
    EXPECT_EQ(Shape(index.Roots()).toStdString(), GetParam().Shape);
}

// Depth is relative, as two cases show. In DepthJumpThenSmallerStep B has three blanks but sits
// one level under A; C has two, one blank less, and so goes up one level and becomes a root. In
// DropTwoLevels E goes from three blanks to one and lands beside B under A. A page line leaves the
// depth alone: C after "[b.txt]" is still a child of A. A leading tab is cut from the caption but
// adds no depth.
INSTANTIATE_TEST_SUITE_P(
    Depths, GuideIndexShape,
    testing::Values(
        IndexCase{"FiveEntries", "[a.txt]\nA\n B\n  C\n D\nE", "A(B(C) D) E"},
        IndexCase{"BlankAndControlLinesIgnored", "[a.txt]\r\n\r\n \t \r\nA\r\n B\r\n", "A(B)"},
        IndexCase{"TabsAreNoDepth", "[a.txt]\nA\n\tB", "A B"},
        IndexCase{"DropTwoLevels", "[a.txt]\nA\n B\n  C\n   D\n E", "A(B(C(D)) E)"},
        IndexCase{"DepthJumpThenSmallerStep", "[a.txt]\nA\n   B\n  C", "A(B) C"},
        IndexCase{"FirstEntryIndented", "[a.txt]\n  A\n  B\nC", "A B C"},
        IndexCase{"PageLinesBetweenEntries", "[a.txt]\nA\n B\n[b.txt]\n C\nD", "A(B C) D"}),
    [](const testing::TestParamInfo<IndexCase>& info) { return info.param.Name; });

TEST(GuideIndex, IconsAndPageFiles)
{
    TGuideIndex index;
    // A name with blanks around it is the name the update stores, trimmed.
    index.Build(Lines("[ help.txt  ]\n使用帮助\n 开始\n[]\n游戏网上资源\n 网站\n[[demo.txt]]\n演示\n 金钱\n  锁定"));
    // The first root has icons 1/2, the second 9/9, and the remaining entries, roots or not, 3/4.
    EXPECT_EQ(Shape(index.Roots(), true).toStdString(),
              "使用帮助#1/2(开始#3/4) 游戏网上资源#9/9(网站#3/4) 演示#3/4(金钱#3/4(锁定#3/4))");
    // The flat order lists a parent before its children and finishes one root before the next. An
    // entry carries the name from the nearest page line above it. "[]" resets that name to empty,
    // and "[[demo.txt]]" loses just its outer pair of brackets.
    const auto order = index.DisplayOrder();
    ASSERT_EQ(order.size(), 7u);
    QStringList files;
    for (const TGuideNode* n : order) files << n->Caption + u'=' + n->PageFile;
    EXPECT_EQ(files.join(u',').toStdString(),
              "使用帮助=help.txt,开始=help.txt,游戏网上资源=,网站=,演示=[demo.txt],金钱=[demo.txt],锁定=[demo.txt]");
}

TEST(GuideIndex, ShortPageLineGivesEmptyName)
{
    TGuideIndex index;
    // Neither "[" nor "[x" has a closing bracket, and both leave the entry below without a page
    // file. They still count as page lines, not entries, hence two roots. ReadIndexSectionNames
    // differs here: it reads "[b" as "b".
    index.Build(Lines("[\nA\n[x\nB"));
    ASSERT_EQ(index.Roots().size(), 2u);
    EXPECT_TRUE(index.Roots()[0]->PageFile.isEmpty());
    EXPECT_TRUE(index.Roots()[1]->PageFile.isEmpty());
}

TEST(GuideIndex, TopLevelEntryShowsItsFirstChild)
{
    TGuideIndex index;
    index.Build(Lines("[a.txt]\nA\n B\n C\nD"));
    // The four outcomes: a root leads to its first child, a deeper entry to itself, a root without
    // children to null, and null to null. Callers must therefore be ready for null even when an
    // entry is selected.
    EXPECT_EQ(PageEntryOf(index.Roots()[0].get())->Caption.toStdString(), "B");
    EXPECT_EQ(PageEntryOf(index.Roots()[0]->Children[1].get())->Caption.toStdString(), "C");
    EXPECT_EQ(PageEntryOf(index.Roots()[1].get()), nullptr);
    EXPECT_EQ(PageEntryOf(nullptr), nullptr);
}

TEST(GuideIndex, MissingFileRaisesAndEmptiesTree)
{
    TGuideFolder folder;
    TGuideIndex index;
    // The tree is filled first, so that the empty root list below shows that a failed load
    // discards the old tree instead of keeping it.
    index.Build(Lines("A"));
    EXPECT_THROW(index.Load(folder.Path() + "gam/zarngam.idx"), EFOpenError);
    EXPECT_TRUE(index.Roots().empty());
}

struct TitleCase {
    const char* Name;
    const char* Page;
    const char* Title;
};

class GuideTitle : public testing::TestWithParam<TitleCase> {};

TEST_P(GuideTitle, TakesFirstTitleLine)
{
    EXPECT_EQ(FindGuideTitle(Lines(GetParam().Page)).toStdString(), GetParam().Title);
}

// The key is the word in any letter case, exactly one blank, then "=". What follows is taken as it
// stands: " spaced " keeps both blanks and "a=b" keeps its second equals sign. The first matching
// line wins, and no match gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Rule, GuideTitle,
    testing::Values(TitleCase{"WordAndBlank", "x\nTitle =金币攻略\nTitle =second", "金币攻略"},
                    TitleCase{"AnyLetterCase", "TITLE = spaced ", " spaced "},
                    TitleCase{"WordAloneDoesNotCount", "Title=no\ntitle =yes", "yes"},
                    TitleCase{"TwoBlanksDoNotCount", "Title  =no", ""},
                    TitleCase{"NoTitle", "{\\p\\sA\n}", ""},
                    TitleCase{"LaterEqualsKept", "Title =a=b", "a=b"}),
    [](const testing::TestParamInfo<TitleCase>& info) { return info.param.Name; });

// The page holds the awkward forms together: "{\pA" lacks "\s" and so is no heading for A, "Inner"
// is a section inside A, and "}{\p\sB" closes A and opens B on one line. Inside B, "}{ block"
// closes one nested block and opens another, which leaves the depth unchanged.
const char* const SectionPage =
    "Title =Demo\n"
    "{\\pA\n"
    "{\\p\\sA\n"
    "a1\n"
    "  {\\p\\sInner\n"
    "  inner text\n"
    "  }\n"
    "a2\n"
    "}{\\p\\sB\n"
    "b1\n"
    "{\n"
    "}{ block\n"
    "}\n"
    "b2\n"
    "}\n"
    "after\n";

struct SectionCase {
    const char* Name;
    const char* Caption;
    const char* Taken;  // lines joined with "|"
};

class GuideSection : public testing::TestWithParam<SectionCase> {};

TEST_P(GuideSection, CutsOneLevel)
{
    const QStringList taken = CutGuideSection(Lines(SectionPage), QString::fromUtf8(GetParam().Caption));
    EXPECT_EQ(taken.join(u'|').toStdString(), GetParam().Taken);
}

// The heading line is taken and the brace that ends the section is not. For A the depth goes 1, 2
// at Inner, back to 1 at "  }", which is kept, and 0 at "}{\p\sB", which ends it. For B the blocks
// return to depth 1 before b2, so b2 still belongs to it, and the last brace keeps "after" out. An
// unknown caption, or one in another letter case, gives no lines.
INSTANTIATE_TEST_SUITE_P(
    Blocks, GuideSection,
    testing::Values(SectionCase{"NestedBlockInside", "A", "{\\p\\sA|a1|  {\\p\\sInner|  inner text|  }|a2"},
                    SectionCase{"SecondFormAndNestedReopen", "B", "}{\\p\\sB|b1|{|}{ block|}|b2"},
                    SectionCase{"NestedHeadingIsASectionToo", "Inner", "  {\\p\\sInner|  inner text"},
                    SectionCase{"Missing", "C", ""},
                    SectionCase{"CaptionComparedExactly", "a", ""}),
    [](const testing::TestParamInfo<SectionCase>& info) { return info.param.Name; });

TEST(GuideMarkup, EscapeDropsBracesAndKeepsTags)
{
    // Closing braces are dropped wherever they stand and blanks become "&nbsp;", while the tags
    // pass through unescaped. Page text can therefore carry its own HTML.
    EXPECT_EQ(EscapeGuideText(QStringLiteral(" a}b <i>c</i>}")).toStdString(), "&nbsp;ab&nbsp;<i>c</i>");
    EXPECT_EQ(EscapeGuideText(QString::fromUtf8("}金 币}")).toStdString(), "金&nbsp;币");
}

// Shared by the markup tests. The first value ends up in the title tag, the second is put before
// "backgnd.jpg", so it needs its trailing slash, and the third is the target of the publisher
// link.
const TGuidePageContext Context{QString::fromUtf8("演示攻略"), QStringLiteral("/opt/zarn/"),
                                QStringLiteral("https://publisher.example/")};

struct RowCase {
    const char* Name;
    const char* Line;
    const char* Html;  // output lines joined with "|"
};

class GuideMarkupRow : public testing::TestWithParam<RowCase> {};

TEST_P(GuideMarkupRow, ConvertsOneLine)
{
    QStringList html = MarkupToHtml({QString::fromUtf8(GetParam().Line)}, Context);
    // The frame is 14 lines before the body and 4 after it, 18 in all. More than 18 means the line
    // produced some output, and the slice below cuts out just that. A line added to the frame
    // shifts both numbers here and in the nested section test.
    ASSERT_EQ(html.size() > 18, true);
    html = html.mid(14, html.size() - 18);
    EXPECT_EQ(html.join(u'|').toStdString(), GetParam().Html);
}

// In links the two uses of the text differ: the href keeps a real blank, since "&nbsp;" would
// change the address, while the visible text has it escaped. Codes may combine, as "\c\l" and
// "\c\h" do, and an unknown code such as "\x" is printed as plain text. A "|" in the expected text
// marks the start of a new output line, so the place of each line break is checked too.
INSTANTIATE_TEST_SUITE_P(
    Codes, GuideMarkupRow,
    testing::Values(
        RowCase{"Empty", "   ", "<BR>"},
        RowCase{"CloseBrace", "  }  ", "<BR>"},
        RowCase{"SectionHeading", " {\\p\\s金币 攻略", "<b>金币&nbsp;攻略</b>|<hr>"},
        RowCase{"NextSectionHeading", "}{\\p\\s下一节", "<br>|<b>下一节</b>|<hr>"},
        RowCase{"CentredLink", "\\c\\l http://a.example/x y", "<center>|<a href=\"http://a.example/x y\">|"
                                                              "&nbsp;http://a.example/x&nbsp;y</a></center>"},
        RowCase{"CentredPublisherLink", "\\c\\l Wendelcorp ",
                "<center>|<a href=\"https://publisher.example/\">|&nbsp;Wendelcorp</a></center>"},
        RowCase{"CentredHeading", "\\c\\h标题 一", "<center>|<font size=+1><b>标题&nbsp;一|</b></font></center>"},
        RowCase{"Centred", "\\c居中}", "<center>居中</center>"},
        RowCase{"Heading", "\\h大字", "<font size=+1><b>大字</b></font>"},
        RowCase{"LinkKeepsBlankInTarget", "\\lgam/my page.htm",
                "<a href=\"gam/my page.htm\">gam/my&nbsp;page.htm</a><br>"},
        RowCase{"Bold", "\\s粗体", "<b>粗体</b>"},
        RowCase{"PlainKeepsLeadingBlanks", "   三个空格", "&nbsp;&nbsp;&nbsp;三个空格"},
        RowCase{"PlainWithOpeningBrace", "{ block", "{&nbsp;block"},
        RowCase{"UnknownCodeIsPlain", "\\x y", "\\x&nbsp;y"}),
    [](const testing::TestParamInfo<RowCase>& info) { return info.param.Name; });

TEST(GuideMarkup, HeaderAndFooterLinesExactly)
{
    // No input lines leave the bare frame, which pins the 14 and 4 lines the other markup tests
    // cut away. The declared charset is gb2312, while the page writer encodes as GB18030, a
    // superset of it.
    const QStringList html = MarkupToHtml({}, Context);
    const QStringList expected{
        "<html>",
        "<head>",
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
        QString::fromUtf8("<title>演示攻略</title>"),
        "<meta name=\"GENERATOR\" content=\"ZARN II by Ostrelsoft\">",
        "<style type=\"text/css\">",
        "<!--",
        QString::fromUtf8(".p3{font-size:14.8px;font-family:宋体;}"),
        "-->",
        "</style>",
        "</head>",
        "<body background=\"/opt/zarn/backgnd.jpg\">",
        "<table width=\"100%\" border=0 cellspacing=0 cellpadding=0>",
        "<tr><td width=\"100%\" class=p3>",
        "</td></tr>",
        "</table>",
        "</body>",
        "</html>",
    };
    EXPECT_EQ(html, expected);
}

TEST(GuideMarkup, NestedSectionRendersAsHeadingAndBreak)
{
    // Runs the cut and the rendering in sequence, as for a real page. The indented inner heading
    // loses its two blanks, plain "  inner text" keeps them as "&nbsp;", and the kept inner "  }"
    // turns into a break.
    const QStringList section = CutGuideSection(Lines(SectionPage), QStringLiteral("A"));
    const QStringList html = MarkupToHtml(section, Context);
    EXPECT_EQ(html.mid(14, html.size() - 18).join(u'|').toStdString(),
              "<b>A</b>|<hr>|a1|<b>Inner</b>|<hr>|&nbsp;&nbsp;inner&nbsp;text|<BR>|a2");
}

TEST(GuideFiles, PageWrittenInGB18030WithCrLf)
{
    TGuideFolder folder;
    WriteGuidePage(folder.Path() + "showtmp.htm", {QString::fromUtf8("宋体"), QStringLiteral("x")});
    // Each line gets CR LF, the last one included, and the two Chinese characters take two bytes
    // each.
    EXPECT_EQ(folder.Read("showtmp.htm"), "\xCB\xCE\xCC\xE5\r\nx\r\n");
}

TEST(GuideFiles, ReadsGB18030AndUtf8AndAnyLineEnd)
{
    TGuideFolder folder;
    folder.Write("gam/a.txt", "攻略\r\n第二行\n第三行\r第四行", true);
    folder.Write("gam/b.txt", "\xEF\xBB\xBF攻略\r\n", false);
    // A page from a Linux editor: UTF-8 without a byte order mark.
    folder.Write("gam/c.txt", "Café · Кошка\r\n主角金币\n", false);
    // The first file mixes CR LF, LF and a lone CR, and each counts as one line end. The encoding
    // is found from the bytes, with no hint from the caller, and a byte order mark is dropped.
    // Unlike Lines above, a final line end adds no empty line.
    EXPECT_EQ(ReadGuideLines(folder.Path() + "gam/a.txt").join(u'|').toStdString(), "攻略|第二行|第三行|第四行");
    EXPECT_EQ(ReadGuideLines(folder.Path() + "gam/b.txt").join(u'|').toStdString(), "攻略");
    EXPECT_EQ(ReadGuideLines(folder.Path() + "gam/c.txt").join(u'|').toStdString(), "Café · Кошка|主角金币");
    EXPECT_THROW((void)ReadGuideLines(folder.Path() + "gam/missing.txt"), EFOpenError);
}

TEST(GuideFiles, NamesLookedUpIgnoringCase)
{
    TGuideFolder folder;
    folder.Write("gam/ZarnGam.idx", "A");
    // Folder and file are both matched without regard to case, and the backslash becomes a slash.
    // If nothing matches, the path comes back as it was asked for, so a result does not prove that
    // the file exists.
    EXPECT_EQ(GuidePath(folder.Path(), "GAM\\zarngam.IDX").toStdString(), folder.Std("gam/ZarnGam.idx"));
    EXPECT_EQ(GuidePath(folder.Path(), "gam/none.txt").toStdString(), folder.Std("gam/none.txt"));
}

TEST(GuideFiles, ConfigFromZarnIni)
{
    TGuideFolder folder;
    EXPECT_THROW((void)ReadGuideConfig(folder.Path()), EFOpenError);
    // Section names play no part: the key is found under "[x]" here and with no section further
    // down. Keys match in any letter case, blanks around the value are cut, and the first of two
    // equal keys wins.
    folder.Write("ZARN.INI", "[x]\r\ndowngamurl = http://a.example/gam \r\nDownGamUrl=http://second\r\n");
    TGuideConfig config = ReadGuideConfig(folder.Path());
    EXPECT_EQ(config.DownloadUrl.toStdString(), "http://a.example/gam");
    EXPECT_EQ(config.PublisherUrl.toStdString(), DefaultPublisherUrl);
    folder.Write("ZARN.INI", "PublisherUrl=https://p.example/\r\n");
    config = ReadGuideConfig(folder.Path());
    // The two addresses fall back differently when absent: the download address is empty, the
    // publisher address is DefaultPublisherUrl.
    EXPECT_TRUE(config.DownloadUrl.isEmpty());
    EXPECT_EQ(config.PublisherUrl.toStdString(), "https://p.example/");
}

// One search step: the text typed, the entry selected before (-1 none), the entry found.
struct FindStep {
    const char* Text;
    int Selected;
    int Found;
};

TEST(GuideSearch, SameTextMovesOnNewTextStartsAtTop)
{
    // The steps share one finder, so their order matters. "Gold" repeated starts after the
    // selected entry: 0, then 1, then 4, passing over "gold mine" at 3 because of its case, then
    // -1 at the end. A changed text ignores the selection and starts at the top, which is why
    // "gold" with 4 selected finds 3.
    const std::vector<QString> captions{"Gold", "Gold rush", "HP", "gold mine", "Gold end"};
    const FindStep steps[] = {
        {"Gold", -1, 0}, {"Gold", 0, 1}, {"Gold", 1, 4}, {"Gold", 4, -1},  // no wrap-around
        {"gold", 4, 3},                                                    // case-sensitive, new text
        {"Gold", 2, 0},                                                    // new again: from the top
        {"Gold", -1, 0},                                                   // same text, nothing selected
        {"", 0, -1},                                                       // empty matches nothing
    };
    TGuideFinder finder;
    for (const FindStep& s : steps)
        EXPECT_EQ(finder.FindNext(s.Text, captions, s.Selected), s.Found) << s.Text << " from " << s.Selected;
    // The history compares without case and keeps the first spelling, so "gold" adds nothing after
    // "Gold". The empty text is not stored either.
    EXPECT_EQ(finder.History().join(u',').toStdString(), "Gold");
    finder.SetHistory({});
    (void)finder.FindNext("HP", captions, -1);
    (void)finder.FindNext("hp", captions, -1);
    EXPECT_EQ(finder.History().join(u',').toStdString(), "HP");
}

}  // namespace

namespace {

TEST(GuideSettings, StoreKeepsFlagAndHistory)
{
    TGuideFolder folder;
    const std::string file = folder.Std("settings.ini");
    TGuideStoreSettings settings(file);
    // No file exists yet, so this is the default. The file is then rewritten under the same
    // object, which has to read it afresh on each call. Section and key match in any letter case.
    EXPECT_FALSE(settings.ReadCheckUpdate());  // the guide page's default
    folder.Write("settings.ini", "[guide]\r\nCheck Update=1\r\n");
    EXPECT_TRUE(settings.ReadCheckUpdate());
    folder.Write("settings.ini", "[GUIDE]\r\ncheck update=0\r\n");
    EXPECT_FALSE(settings.ReadCheckUpdate());

    QStringList history;
    // Two entries more than the limit, oldest first, so the store has to drop exactly entries 1
    // and 2, which mid(2) mirrors.
    for (int i = 1; i <= TGuideStoreSettings::MaxHistory + 2; ++i) history << QString::fromUtf8("金钱%1").arg(i);
    settings.WriteHistory(history);
    TGuideStoreSettings reader(file);
    EXPECT_EQ(reader.ReadHistory(), history.mid(2));  // the newest are kept
    EXPECT_FALSE(reader.ReadCheckUpdate());
    // Writing replaces the whole stored list. The other object sees it at once, since both work on
    // the same file and hold no copy of their own.
    reader.WriteHistory({"a"});
    EXPECT_EQ(settings.ReadHistory(), QStringList{"a"});
}

}  // namespace
