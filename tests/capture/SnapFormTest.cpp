// The picture page: panning clamps, saving in the chosen format, the file list and the
// page operations.

#include "capture/CSnap.h"
#include "support/FakeUser.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QListWidget>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// --- clamps

struct ClampCase {
    const char* Name;
    // Where a drag would put the picture's top-left corner, in panel coordinates; Expected is
    // where it may end up.
    QPoint Moved;
    QSize Picture;
    QPoint Expected;
};

class ClampTest : public testing::TestWithParam<ClampCase> {};

// Panel 337 x 280, as the page lays it out.
TEST_P(ClampTest, Position)
{
    // On each axis the cases allow positions from panel size minus picture size up to 0, or just 0
    // when the picture is smaller than the panel. For 800 x 600 that is x from -463 to 0 and y
    // from -320 to 0.
    EXPECT_EQ(ClampSnapPosition(GetParam().Moved, QSize(337, 280), GetParam().Picture), GetParam().Expected);
}

// The axes are clamped separately: in the last case x = -900 stops at 337 - 1000 = -663, while y =
// -10 goes back to 0 because 200 is less than 280.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClampTest,
    testing::Values(ClampCase{"InsideLargePicture", {-100, -50}, {800, 600}, {-100, -50}},
                    ClampCase{"PastRightAndBottomEdges", {-1000, -1000}, {800, 600}, {337 - 800, 280 - 600}},
                    ClampCase{"NeverRightOfCorner", {40, 30}, {800, 600}, {0, 0}},
                    ClampCase{"SmallPictureStaysAtCorner", {-20, -20}, {100, 100}, {0, 0}},
                    ClampCase{"SmallPictureDraggedRight", {50, 50}, {100, 100}, {0, 0}},
                    ClampCase{"WideButLowPicture", {-900, -10}, {1000, 200}, {337 - 1000, 0}}),
    [](const testing::TestParamInfo<ClampCase>& info) { return std::string(info.param.Name); });

// --- the form

QImage TestPicture(QSize size)
{
    // Red follows x and green follows y, so a shifted or mirrored copy does not compare equal. The
    // values wrap at 256: the pixel at (300, 10) has red 44.
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) image.setPixelColor(x, y, QColor(x % 256, y % 256, 0x80));
    return image;
}

// Gives each test a page form attached to a shown host, with its own temporary folder, a fake user
// and a replaced save dialog.
class SnapFormTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        SettingsFile = Dir.filePath(QStringLiteral("settings.ini")).toStdString();
        // The settings file does not exist yet, so the form starts from its defaults.
        Form = std::make_unique<TZARNSnapForm>(SettingsFile, &Prompt);
        // Stands in for the modal dialog. It copies the offer before changing it, so a test can
        // check what was proposed even when the answer is a cancel, which is what an empty file
        // name means.
        Form->RunSaveDialog = [this](TSnapSaveChoice& choice) {
            Offered = choice;
            ++DialogRuns;
            if (Answer.FileName.isEmpty()) return false;
            choice.FileName = Answer.FileName;
            choice.FilterIndex = Answer.FilterIndex;
            return true;
        };
        Host.resize(604, 443);
        Form->AttachToMainWindow(&Host);
        Host.show();
        Form->ShowPage();
        // Delivers the pending show and layout events, so that the tests read settled sizes and
        // visibility.
        QApplication::processEvents();
    }

    // Writes through a separate, short-lived store, so the form has to load the settings again to
    // see the value.
    void Store(const char* key, const std::string& value)
    {
        TSettingsStore(SettingsFile).WriteString(zarnkeys::Snap, key, value);
        Form->LoadSnapSettings();
    }

    void Write(const QString& name, const QByteArray& bytes)
    {
        // A failed ASSERT leaves only this helper; the test calling it would go on.
        QFile f(Dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // The index in Entries also serves as the row that the list's click and open handlers take; -1
    // means the name is not listed.
    int RowOf(const QString& name) const
    {
        const auto& entries = Form->Files().Entries();
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].Name == name) return static_cast<int>(i);
        return -1;
    }

    // Members are destroyed in reverse order, so the form goes before the host that holds its
    // controls and before the prompt it points to, and the folder is removed last.
    QTemporaryDir Dir;
    std::string SettingsFile;
    TFakeUser Prompt;
    QWidget Host;
    std::unique_ptr<TZARNSnapForm> Form;
    TSnapSaveChoice Answer;
    TSnapSaveChoice Offered;
    int DialogRuns = 0;
};

TEST_F(SnapFormTest, PageOperationsMoveTheControlsIntoTheHost)
{
    EXPECT_EQ(Form->BasePanel->parentWidget(), &Host);
    EXPECT_EQ(Form->ListPicPath->parentWidget(), &Host);
    EXPECT_EQ(Form->BasePanel->geometry(), QRect(81, 123, 469, 280));
    EXPECT_EQ(Form->ListPicPath->geometry(), QRect(80, 88, 120, 20));
    EXPECT_TRUE(Form->BasePanel->isVisible());
    EXPECT_TRUE(Form->ListPicPath->isVisible());
    Form->HidePage();
    EXPECT_FALSE(Form->BasePanel->isVisible());
    EXPECT_FALSE(Form->ListPicPath->isVisible());
}

TEST_F(SnapFormTest, DraggingStopsAtThePanelEdges)
{
    Form->SetPicture(TestPicture({800, 600}));
    const QSize panel = Form->Panel4->size();
    ASSERT_GT(panel.width(), 200);
    // Only the distance from the press point counts: (500, 500) to (400, 450) moves the picture by
    // (-100, -50) from the corner.
    Form->SnapImgMouseDown({500, 500});
    Form->SnapImgMouseMove({400, 450});
    EXPECT_EQ(Form->SnapImg->pos(), QPoint(-100, -50));
    // Far beyond the picture's size, so the right and bottom edges of the picture stop at those of
    // the panel.
    Form->SnapImgMouseMove({-2000, -2000});
    EXPECT_EQ(Form->SnapImg->pos(), QPoint(panel.width() - 800, panel.height() - 600));
    Form->SnapImgMouseMove({900, 900});
    EXPECT_EQ(Form->SnapImg->pos(), QPoint(0, 0));
    Form->SnapImgMouseUp();
    Form->SnapImgMouseMove({0, 0});  // no button held: nothing moves
    EXPECT_EQ(Form->SnapImg->pos(), QPoint(0, 0));
}

TEST_F(SnapFormTest, StretchFillsThePanelAndBack)
{
    Form->SetPicture(TestPicture({800, 600}));
    Form->RunCommand(QStringLiteral("BTN_VIEW"));
    EXPECT_TRUE(Form->SnapImg->Stretch());
    EXPECT_EQ(Form->SnapImg->geometry(), Form->Panel4->rect());
    // A stretched picture has nothing outside the panel, so the same kind of drag must leave it in
    // place.
    Form->SnapImgMouseDown({100, 100});
    Form->SnapImgMouseMove({0, 0});
    EXPECT_EQ(Form->SnapImg->pos(), QPoint(0, 0));
    Form->RunCommand(QStringLiteral("BTN_VIEW"));
    EXPECT_FALSE(Form->SnapImg->Stretch());
    EXPECT_EQ(Form->SnapImg->size(), QSize(800, 600));
}

TEST_F(SnapFormTest, ClearEmptiesThePictureAndSaveThenWritesNothing)
{
    Form->SetPicture(TestPicture({40, 30}));
    Form->RunCommand(QStringLiteral("BTN_CLEAR"));
    EXPECT_TRUE(Form->Picture().isNull());
    // With a name set, the fake dialog would accept; zero runs therefore show that saving stops
    // before the dialog when there is no picture.
    Answer.FileName = Dir.filePath(QStringLiteral("never.jpg"));
    Form->RunCommand(QStringLiteral("BTN_SAVEPIC"));
    EXPECT_EQ(DialogRuns, 0);
    EXPECT_FALSE(QFile::exists(Answer.FileName));
}

struct SaveCase {
    const char* Name;
    const char* File;
    // Filter numbers start at 1: 1 is JPEG and 2 is BMP.
    int Filter;
    const char* Magic;  // the file's first two bytes
};

// SnapFormTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SnapSaveTest : public SnapFormTest, public testing::WithParamInterface<SaveCase> {};

// The file holds what the chosen filter says, whatever its name, and loads back.
TEST_P(SnapSaveTest, EncodedByTheChosenFilter)
{
    const QImage picture = TestPicture({64, 48});
    Form->SetPicture(picture);
    Answer.FileName = Dir.filePath(QString::fromLatin1(GetParam().File));
    Answer.FilterIndex = GetParam().Filter;
    Form->Label2Click();
    ASSERT_EQ(DialogRuns, 1);
    EXPECT_TRUE(Prompt.Errors.isEmpty()) << Prompt.Errors.join(u'\n').toStdString();
    QFile file(Answer.FileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray head = file.read(2);
    EXPECT_EQ(head, QByteArray(GetParam().Magic, 2));
    file.close();
    QImageReader reader(Answer.FileName);
    // Goes by the content and ignores the suffix, which is wrong on purpose in two of the cases.
    reader.setDecideFormatFromContent(true);
    const QImage back = reader.read();
    ASSERT_FALSE(back.isNull()) << reader.errorString().toStdString();
    EXPECT_EQ(back.size(), picture.size());
    // JPEG changes pixel values, so for it only the size is compared. The BMP may load in another
    // pixel format and is converted before the comparison.
    if (GetParam().Filter == 2) {
        EXPECT_EQ(back.convertToFormat(QImage::Format_RGB888), picture);  // BMP is lossless
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SnapSaveTest,
                         testing::Values(SaveCase{"Jpeg", "shot.jpg", 1, "\xFF\xD8"},
                                         SaveCase{"Bmp", "shot.bmp", 2, "BM"},
                                         SaveCase{"JpegFilterWinsOverName", "shot.bmp", 1, "\xFF\xD8"},
                                         SaveCase{"BmpFilterWinsOverName", "shot.jpg", 2, "BM"}),
                         [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.Name); });

TEST_F(SnapFormTest, SaveFormatChoosesTheDialogFilter)
{
    // With no stored value the JPEG filter is chosen, whereas a stored value other than the exact
    // "JPEG" leads to BMP below.
    EXPECT_EQ(Form->SaveFilterIndex(), 1);  // nothing stored
    Store(zarnkeys::SaveFormat, "BMP");
    EXPECT_EQ(Form->SaveFilterIndex(), 2);
    Store(zarnkeys::SaveFormat, "JPEG");
    EXPECT_EQ(Form->SaveFilterIndex(), 1);
    Store(zarnkeys::SaveFormat, "jpeg");  // compared exactly
    EXPECT_EQ(Form->SaveFilterIndex(), 2);
}

TEST_F(SnapFormTest, MissingSaveFolderIsCreatedForTheDialog)
{
    // Neither of the two levels exists yet, so the whole path has to be created, and it remains
    // after the cancel.
    const QString folder = Dir.filePath(QStringLiteral("shots/PIC"));
    Store(zarnkeys::SavePath, folder.toStdString());
    Store(zarnkeys::SaveFormat, "BMP");
    Form->SetPicture(TestPicture({8, 8}));
    Form->Label2Click();  // cancelled
    EXPECT_EQ(DialogRuns, 1);
    EXPECT_EQ(Offered.InitialFolder, folder);
    EXPECT_EQ(Offered.FilterIndex, 2);
    EXPECT_TRUE(QDir(folder).exists());
}

TEST_F(SnapFormTest, WriteErrorIsReportedAndThePictureStays)
{
    Form->SetPicture(TestPicture({8, 8}));
    // The parent folders are missing, so the file cannot be opened for writing; unlike the
    // configured save folder, they are not created.
    Answer.FileName = Dir.filePath(QStringLiteral("no/such/folder/x.jpg"));
    Form->Label2Click();
    EXPECT_EQ(Prompt.Errors.size(), 1);
    EXPECT_FALSE(Form->Picture().isNull());
}

TEST_F(SnapFormTest, FileListShowsFoldersThenReadablePictures)
{
    QDir(Dir.path()).mkdir(QStringLiteral("sub"));
    // The later name is written first, so the order checked below cannot come from the order of
    // creation; the capital suffix must be accepted too.
    TestPicture({4, 4}).save(Dir.filePath(QStringLiteral("b.BMP")), "BMP");
    TestPicture({4, 4}).save(Dir.filePath(QStringLiteral("a.jpg")), "JPG");
    Write(QStringLiteral("notes.txt"), "text");
    Write(QStringLiteral("old.wmf"), "metafile");  // not readable here
    Form->ShowFolder(Dir.path());
    QStringList names;
    for (const auto& e : Form->Files().Entries()) names << e.Name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("sub"), QStringLiteral("a.jpg"), QStringLiteral("b.BMP")}));
    // One row for each entry, which RowOf relies on.
    EXPECT_EQ(Form->ListPicFile->count(), 3);
    EXPECT_EQ(Form->ListPicPath->currentData().toString(), QDir(Dir.path()).absolutePath());

    // Opening a folder's row enters it, and BTN_UPC leads back to its parent.
    Form->ListPicFileOpen(RowOf(QStringLiteral("sub")));
    EXPECT_EQ(Form->Files().Folder(), QDir(Dir.filePath(QStringLiteral("sub"))).absolutePath());
    Form->RunCommand(QStringLiteral("BTN_UPC"));
    EXPECT_EQ(Form->Files().Folder(), QDir(Dir.path()).absolutePath());
}

TEST_F(SnapFormTest, UpFromARootGoesToTheTopLevel)
{
    Form->ShowFolder(QStringLiteral("/"));
    // Above "/" there is no parent folder, so going up leads to a list of starting places that
    // includes the root and the home folder.
    Form->Label1Click();
    EXPECT_TRUE(Form->Files().AtTop());
    QStringList paths;
    for (const auto& e : Form->Files().Entries()) paths << e.Path;
    EXPECT_TRUE(paths.contains(QStringLiteral("/")));
    EXPECT_TRUE(paths.contains(QDir::homePath()));
    Form->Label1Click();  // nothing above the top level
    EXPECT_TRUE(Form->Files().AtTop());
}

TEST_F(SnapFormTest, ClickLoadsPicturesAndIgnoresTheRest)
{
    QDir(Dir.path()).mkdir(QStringLiteral("folder"));
    TestPicture({30, 20}).save(Dir.filePath(QStringLiteral("good.jpg")), "JPG");
    Write(QStringLiteral("broken.jpg"), "this is no picture");
    Form->ShowFolder(Dir.path());

    Form->ListPicFileClick(RowOf(QStringLiteral("good.jpg")));
    ASSERT_EQ(Form->Picture().size(), QSize(30, 20));
    // A file that cannot be decoded leaves the earlier picture in place and, as checked at the
    // end, shows no error.
    Form->ListPicFileClick(RowOf(QStringLiteral("broken.jpg")));
    EXPECT_EQ(Form->Picture().size(), QSize(30, 20));
    // A click on a folder does not enter it; that takes ListPicFileOpen.
    Form->ListPicFileClick(RowOf(QStringLiteral("folder")));
    EXPECT_EQ(Form->Picture().size(), QSize(30, 20));
    EXPECT_EQ(Form->Files().Folder(), QDir(Dir.path()).absolutePath());
    EXPECT_TRUE(Prompt.Errors.isEmpty());
}

TEST_F(SnapFormTest, NewPictureStartsAtTheCorner)
{
    Form->SetPicture(TestPicture({800, 600}));
    // Moves the first picture to (-100, -100); without this the second would be at the corner
    // anyway and the test would prove nothing.
    Form->SnapImgMouseDown({0, 0});
    Form->SnapImgMouseMove({-100, -100});
    Form->SnapImgMouseUp();
    Form->SetPicture(TestPicture({50, 50}));
    EXPECT_EQ(Form->SnapImg->geometry(), QRect(0, 0, 50, 50));
}

}  // namespace
