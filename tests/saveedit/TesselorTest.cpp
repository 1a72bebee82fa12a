// The save-file editor window, driven as a user would, answered by a fake user.
#include "support/FakeUser.h"
#include "support/WaitFor.h"
#include "saveedit/uHexEditor.h"
#include "saveedit/uTesselor.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QDateTime>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QStatusBar>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets its own scratch folder and its own fake user, so files, scripted answers and
// recorded errors do not leak from one test to the next. The form holds a pointer to the user, so
// a form must be gone before the fixture is. Keeping it in a local of the test body ensures that.
class TesselorTest : public ::testing::Test {
protected:
    // Replaces a file that already exists, since WriteOnly truncates, so a test can call it again
    // to start over with the same name. The data is flushed when `f` goes out of scope, before the
    // caller gets the path. The check is an EXPECT because ASSERT macros need a function that
    // returns void.
    QString WriteFile(const QString& name, const Bytes& data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
        return path;
    }
    // Returns an empty vector both for an empty file and for one that cannot be opened. Tests that
    // must tell the two apart check QFile::exists as well.
    static Bytes ReadFile(const QString& path)
    {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        const QByteArray b = f.readAll();
        return Bytes(b.begin(), b.end());
    }
    // Makes bytes whose value depends on the offset, so a shifted or misplaced write shows. Offset
    // 0 gives 03, offset 1 gives 0A, and offset 99 gives 99 * 7 + 3 = 696, which is B8 modulo 256.
    // The pattern repeats every 256 bytes.
    static Bytes Counting(size_t n)
    {
        Bytes b(n);
        for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
        return b;
    }
    // Shows the window and waits until it is active, because the tests send it key strokes and
    // shortcuts that depend on focus. Without arguments the form starts with no file named.
    std::unique_ptr<TTesselorForm> Open(const QStringList& args = {})
    {
        auto form = std::make_unique<TTesselorForm>(&user, args);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get(), 20000));
        return form;
    }
    // Types into a field as the user does (select all, then the keys).
    static void Type(QLineEdit* edit, const QString& text)
    {
        // The fields react to each key, so halfway texts count too: typing 500 into the address
        // field passes through 5 and 50. A test must therefore expect the effect of the last text,
        // not of a single change.
        edit->setFocus();
        edit->clear();
        QTest::keyClicks(edit, text);
    }
    // Copies the entire content, edits included, so it suits small files. The test with the 3 GiB
    // file reads a few bytes through ReadAt instead.
    static Bytes StreamBytes(const TTesselorForm& form) { return form.Stream->Bytes(); }
    // Dates the file an hour back, so that a change the test makes gets a time of its
    // own (file times advance in clock ticks).
    static void Age(const QString& path)
    {
        // ReadWrite opens the file without emptying it, and setFileTime needs an open file. A
        // failed ASSERT here leaves just this helper, so the calling test goes on with the failure
        // recorded.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    }
    // Another program writes into the file where it is.
    static void WriteInPlace(const QString& path, qint64 offset, const QByteArray& bytes)
    {
        // ReadWrite keeps the rest of the content and the same file on disk; WriteOnly alone would
        // truncate it. The bytes reach the file when `f` is destroyed at the end of the call.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.seek(offset));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }
    // The edit of the outside-change cases: 77 at offset 10 hexadecimal.
    static void EditAt10(TTesselorForm& form)
    {
        // The address has to be typed first, because a value field writes at the address the form
        // currently stands on. Counting puts 73 at this offset, so 77 is a real change and
        // Modified() must turn true.
        Type(form.AddrEdit, "10");
        Type(form.ByteEdit, "77");
        ASSERT_TRUE(form.Modified());
    }
    // What the window holds after EditAt10 on a file made by Counting, with nothing of a later
    // outside write in it. `size` must be greater than 0x10.
    static Bytes ViewAfterEdit(size_t size)
    {
        Bytes view = Counting(size);
        view[0x10] = 0x77;
        return view;
    }

    // The folder and what the tests left in it are deleted with the fixture, so a test that takes
    // away its write permission has to give it back.
    QTemporaryDir dir;
    TFakeUser user;
};

// The view starts at offset 0: the byte field shows 03 for offset 0, and cell (2, 1) shows 0A for
// offset 1. Arguments after the file name have no effect.
TEST_F(TesselorTest, StartsWithTheFileNamedOnTheCommandLine)
{
    const QString path = WriteFile("save game 1.sav", Counting(1000));
    auto form = Open({path, "ignored"});

    EXPECT_EQ(form->FileName, path);
    EXPECT_EQ(form->AddrEdit->text(), "00000000");
    EXPECT_EQ(form->ByteEdit->text(), "03");
    EXPECT_EQ(form->HexEditor->Editor->Page().Cell(2, 1), "0A");
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(user.Errors.isEmpty());
}

// Cells are addressed as (column, row). Column 0 holds the row's address and bytes start at column
// 1, row 1, sixteen to a row. Cell (4, 7) is thus offset 6 * 16 + 3 = 99, the last of the 100
// bytes, and cell (5, 7) is the first one past the end.
TEST_F(TesselorTest, ShortFileShowsUnreadableCellsThatIgnoreTyping)
{
    const QString path = WriteFile("small.sav", Counting(100));
    auto form = Open({path});
    const TStreamPage& page = form->HexEditor->Editor->Page();

    EXPECT_EQ(page.Cell(4, 7), "B8");  // offset 99
    EXPECT_EQ(page.Cell(5, 7), "??");
    EXPECT_EQ(form->HexEditor->ScrollBarMaximum(), 100);

    // Typing in a cell past the end must not lengthen the data. That differs from the value
    // fields, which do extend it.
    form->HexEditor->Editor->Page().SelectCell(5, 7);
    QTest::keyClicks(form->HexEditor->Editor, "12");
    EXPECT_EQ(StreamBytes(*form).size(), 100u);
    EXPECT_FALSE(form->Modified());
}

TEST_F(TesselorTest, AddressFieldMovesTheViewAndRejectsBadText)
{
    auto form = Open({WriteFile("a.sav", Counting(0x1000))});
    Type(form->AddrEdit, "500");
    EXPECT_EQ(form->Stream->Position(), 0x500);
    EXPECT_EQ(form->HexEditor->Editor->PageAddress(), 0x500u);
    EXPECT_EQ(form->AddrEdit->text(), "500") << "the user's text stays while typing";

    // The key is appended to the text, giving 500g. The message shows the text with the $ that
    // marks it as hexadecimal, and the position stays at the last address that could be read.
    QTest::keyClicks(form->AddrEdit, "g");
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_EQ(user.Errors[0], "'$500g' is not a valid integer value");
    EXPECT_EQ(form->Stream->Position(), 0x500);

    // A file has no modules: its own name with an offset is that offset (the form the
    // modifier shows), any other name is bad text.
    form->AddrEdit->setText("A.SAV+123");
    // The handler is called directly here, so a conversion error reaches the test as an exception
    // instead of ending up in user.Errors. The file name is matched without regard to case: A.SAV
    // stands for a.sav.
    form->AddrEditChange();
    EXPECT_EQ(form->Stream->Position(), 0x123);
    form->AddrEdit->setText("game+10");
    EXPECT_THROW(form->AddrEditChange(), EConvertError);
    EXPECT_EQ(form->Stream->Position(), 0x123);
}

// A page is 0x120 bytes, which is 18 rows of 16. Going back twice from 0x120 passes 0 and lands at
// -0x120, shown as the 32-bit value FFFFFEE0. The address is not clamped at zero; the cells there
// are unreadable instead.
TEST_F(TesselorTest, OpeningAnotherFileStartsAtZeroAndPagesFromThere)
{
    auto form = Open({WriteFile("a.sav", Counting(0x1000))});
    Type(form->AddrEdit, "500");
    form->OpenFile(WriteFile("b.sav", Counting(0x800)));
    EXPECT_EQ(form->AddrEdit->text(), "00000000");
    EXPECT_EQ(form->HexEditor->Editor->PageAddress(), 0u);

    form->actViewNextPage->trigger();
    EXPECT_EQ(form->AddrEdit->text(), "00000120");
    EXPECT_EQ(form->HexEditor->Editor->PageAddress(), 0x120u);
    EXPECT_EQ(form->HexEditor->ScrollBarPosition(), 0x120) << "the bar follows, so the wheel goes on from here";
    form->actViewPrevPage->trigger();
    form->actViewPrevPage->trigger();
    EXPECT_EQ(form->AddrEdit->text(), "FFFFFEE0");
    EXPECT_EQ(form->HexEditor->Editor->Page().Cell(1, 1), "??");
    EXPECT_EQ(form->HexEditor->Editor->Page().Cell(0, 1), "FFFFFEE0");
}

// A file that cannot be opened must leave the loaded one untouched, both its name and its bytes.
// An empty file, in contrast, opens normally and has no readable cell.
TEST_F(TesselorTest, MissingAndEmptyFiles)
{
    const QString first = WriteFile("first.sav", Counting(64));
    auto form = Open({first});
    const QString missing = dir.filePath("missing.sav");
    user.OpenFile = missing;
    form->actFileOpen->trigger();
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_EQ(user.Errors[0], "Cannot open file " + missing + ": No such file or directory");
    EXPECT_EQ(form->FileName, first);
    EXPECT_EQ(StreamBytes(*form), Counting(64));

    form->OpenFile(WriteFile("empty.sav", {}));
    EXPECT_EQ(form->HexEditor->Editor->Page().Cell(1, 1), "??");
    EXPECT_EQ(form->HexEditor->ScrollBarMaximum(), 0);
    form->FindDlg->FindEdit->setText("1");
    form->FindDlg->FindButton->click();
    // A search in empty data says that nothing matches instead of reporting an error. value(0)
    // yields a default entry when nothing was asked, so the comparison fails cleanly where an
    // index would go out of range.
    EXPECT_EQ(user.Asked.value(0).Text, "没有找到匹配的结果");
}

// Shared by the open and the close tests. In the close test opensNext means that the window
// closed, since in both cases it says whether the action the question interrupted went ahead.
struct SaveQuestionCase {
    const char* name;
    TPromptAnswer answer;
    bool opensNext;      // the open dialog's file is loaded
    bool savedFirst;     // the changes reached the first file
};

class TesselorOpenQuestionTest : public TesselorTest, public ::testing::WithParamInterface<SaveQuestionCase> {};

TEST_P(TesselorOpenQuestionTest, OpenAsksAboutUnsavedChanges)
{
    const SaveQuestionCase& qc = GetParam();
    const QString first = WriteFile("first.sav", Counting(64));
    const QString second = WriteFile("second.sav", Bytes(32, 0xEE));
    auto form = Open({first});
    // Two hexadecimal digits make one byte, typed into the cell selected at the start, offset 0.
    // Counting puts 03 there, so FF changes the data and the question becomes due.
    QTest::keyClicks(form->HexEditor->Editor, "FF");  // byte 0
    ASSERT_TRUE(form->Modified());

    // Answers and file names must be in place before the trigger, because the question and the
    // open dialog are answered while trigger() runs.
    user.Answers = {qc.answer};
    user.OpenFile = second;
    form->actFileOpen->trigger();

    ASSERT_EQ(user.Asked.size(), 1);
    EXPECT_EQ(user.Asked[0].Text, "文件内容已经修改，是否要存盘？");
    EXPECT_EQ(user.Asked[0].Caption, "提示");
    EXPECT_EQ(form->FileName, qc.opensNext ? second : first);
    // Yes saves to the first file before the second is loaded, No drops the change, and Cancel
    // keeps both the file and the edit. After No or Cancel the file on disk still starts with 03.
    EXPECT_EQ(ReadFile(first)[0], qc.savedFirst ? 0xFF : 0x03);
    if (!qc.opensNext) {
        EXPECT_TRUE(form->Modified());
        EXPECT_EQ(StreamBytes(*form)[0], 0xFF);
    } else {
        EXPECT_FALSE(form->Modified());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, TesselorOpenQuestionTest,
                         ::testing::Values(SaveQuestionCase{"Cancel", TPromptAnswer::Cancel, false, false},
                                           SaveQuestionCase{"Yes", TPromptAnswer::Yes, true, true},
                                           SaveQuestionCase{"No", TPromptAnswer::No, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

class TesselorCloseQuestionTest : public TesselorTest, public ::testing::WithParamInterface<SaveQuestionCase> {};

TEST_P(TesselorCloseQuestionTest, ClosingWithChangesAsksFirst)
{
    const SaveQuestionCase& qc = GetParam();
    const QString path = WriteFile("game.sav", Counting(64));
    auto form = Open({path});
    QTest::keyClicks(form->HexEditor->Editor, "FF");
    user.Answers = {qc.answer};

    // close() returns false when the form refuses the close event, which happens for Cancel. The
    // window then has to stay visible with its edit unsaved.
    EXPECT_EQ(form->close(), qc.opensNext);  // here: whether the window closed
    EXPECT_EQ(user.Asked.value(0).Text, "文件内容已经修改，是否要存盘？");
    EXPECT_EQ(form->isVisible(), !qc.opensNext);
    EXPECT_EQ(ReadFile(path)[0], qc.savedFirst ? 0xFF : 0x03);
}

INSTANTIATE_TEST_SUITE_P(Answers, TesselorCloseQuestionTest,
                         ::testing::Values(SaveQuestionCase{"Cancel", TPromptAnswer::Cancel, false, false},
                                           SaveQuestionCase{"Yes", TPromptAnswer::Yes, true, true},
                                           SaveQuestionCase{"No", TPromptAnswer::No, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TesselorTest, ClosingWithoutChangesAsksNothing)
{
    auto form = Open({WriteFile("game.sav", Counting(64))});
    EXPECT_TRUE(form->close());
    EXPECT_TRUE(user.Asked.isEmpty());
}

// The field is a pointer to member because the table of cases is built before any form exists. A
// test applies it to its own form with form.get()->*field, as unique_ptr has no ->* operator.
struct TypedFieldCase {
    const char* name;
    QLineEdit* TTesselorForm::*field;
    const char* text;
    Bytes bytes;  // at offset 10 hexadecimal
};

class TesselorTypedFieldTest : public TesselorTest, public ::testing::WithParamInterface<TypedFieldCase> {};

TEST_P(TesselorTypedFieldTest, TypedValuesAreWrittenAtTheAddress)
{
    const TypedFieldCase& tc = GetParam();
    // Filling with AA makes a write that is too long visible. The longest value is 8 bytes at
    // 0x10, which ends at 0x18, well inside the 64 bytes, so the byte after it can be checked.
    auto form = Open({WriteFile("game.sav", Bytes(64, 0xAA))});
    Type(form->AddrEdit, "00000010");
    Type(form.get()->*tc.field, tc.text);

    const Bytes data = StreamBytes(*form);
    EXPECT_EQ(Bytes(data.begin() + 0x10, data.begin() + 0x10 + static_cast<long>(tc.bytes.size())), tc.bytes);
    EXPECT_EQ(data[0x10 + tc.bytes.size()], 0xAA) << "nothing written beyond the value";
    EXPECT_TRUE(user.Errors.isEmpty()) << user.Errors.join('\n').toStdString();
    EXPECT_TRUE(form->Modified()) << "the close question must know about typed values";
    EXPECT_EQ(form->HexEditor->Editor->Page().Cell(1, 1), QString("%1").arg(tc.bytes[0], 2, 16, QChar('0')).toUpper().toStdString())
        << "the grid shows the new bytes";
}

// Values are stored little-endian: 1234 becomes 34 12. Text too large for the field keeps its low
// bits, so 1FF in the byte field writes FF. The DWord and Single rows expect the same bytes
// because 41280000 is the bit pattern of 10.5 as a 32-bit float.
INSTANTIATE_TEST_SUITE_P(
    Fields, TesselorTypedFieldTest,
    ::testing::Values(TypedFieldCase{"Byte", &TTesselorForm::ByteEdit, "1FF", {0xFF}},
                      TypedFieldCase{"Word", &TTesselorForm::WordEdit, "1234", {0x34, 0x12}},
                      TypedFieldCase{"DWord", &TTesselorForm::DWordEdit, "41280000", {0x00, 0x00, 0x28, 0x41}},
                      TypedFieldCase{"Single", &TTesselorForm::SingleEdit, "10.5", {0x00, 0x00, 0x28, 0x41}},
                      TypedFieldCase{"Double", &TTesselorForm::DoubleEdit, "2.5",
                                     {0, 0, 0, 0, 0, 0, 0x04, 0x40}}),
    [](const auto& info) { return std::string(info.param.name); });

// The word lands at offsets 8 and 9, so 4 bytes grow to 10 and the gap from 4 to 7 is filled with
// zeros.
TEST_F(TesselorTest, TypedValuePastTheEndLengthensTheDataWithZeros)
{
    auto form = Open({WriteFile("game.sav", Bytes(4, 0xAA))});
    Type(form->AddrEdit, "8");
    Type(form->WordEdit, "BEEF");
    EXPECT_EQ(StreamBytes(*form), (Bytes{0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0, 0xEF, 0xBE}));
}

TEST_F(TesselorTest, OffsetsUpToFFFFFFFFWorkInAFileOver2GiB)
{
    // 3 GiB, sparse: opened without reading it.
    const QString path = WriteFile("huge.sav", {});
    // The resize extends the file without writing its content. Having no edited page after opening
    // shows that the form made no changes of its own.
    ASSERT_TRUE(QFile::resize(path, 0xC0000000LL));
    auto form = Open({path});
    EXPECT_EQ(form->Stream->EditedPages(), 0u);

    // This address is above 2^31, so it would turn negative if it were kept in a signed 32-bit
    // number. It lies 16 bytes before the end, which leaves room for the four-byte value without
    // changing the size.
    Type(form->AddrEdit, "BFFFFFF0");
    EXPECT_EQ(form->HexEditor->Editor->Page().Cell(1, 1), "00");
    EXPECT_EQ(form->DWordEdit->text(), "00");
    Type(form->DWordEdit, "12345678");
    // Five bytes are read for a value of four, so that the last one shows whether the write went
    // too far.
    uint8_t bytes[5] = {};
    ASSERT_EQ(form->Stream->ReadAt(0xBFFFFFF0, bytes, 5), 5);
    EXPECT_EQ(Bytes(bytes, bytes + 5), (Bytes{0x78, 0x56, 0x34, 0x12, 0}));
    EXPECT_EQ(form->HexEditor->Editor->Page().Cell(1, 1), "78");
    EXPECT_TRUE(form->Modified());
    EXPECT_EQ(form->Stream->Size(), 0xC0000000LL);

    // The last offset: the value lengthens the data.
    Type(form->AddrEdit, "FFFFFFFF");
    Type(form->ByteEdit, "5A");
    ASSERT_EQ(form->Stream->ReadAt(0xFFFFFFFF, bytes, 1), 1);
    EXPECT_EQ(bytes[0], 0x5A);
    EXPECT_EQ(form->Stream->Size(), 0x100000000LL);
    EXPECT_TRUE(user.Errors.isEmpty()) << user.Errors.join('\n').toStdString();
}

// Modified() has to follow the bytes and not the typing. In the byte field AA becomes 0AA, which
// still means AA, so there is nothing to save. The word typed at the end shows that the flag does
// turn on for a real change.
TEST_F(TesselorTest, ATypedValueThatChangesNoByteLeavesTheFileUnchanged)
{
    auto form = Open({WriteFile("game.sav", Bytes(16, 0xAA))});
    Type(form->AddrEdit, "4");
    // A leading zero typed before the shown value writes the same bytes again.
    for (QLineEdit* field : {form->ByteEdit, form->WordEdit, form->DWordEdit, form->DoubleEdit}) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Home);
        QTest::keyClick(field, Qt::Key_0);
        EXPECT_FALSE(form->Modified()) << field->objectName().toStdString();
    }
    EXPECT_EQ(StreamBytes(*form), Bytes(16, 0xAA));
    Type(form->WordEdit, "1234");
    EXPECT_TRUE(form->Modified());
}

TEST_F(TesselorTest, BadTypedTextShowsTheConversionErrorAndWritesNothing)
{
    auto form = Open({WriteFile("game.sav", Bytes(16, 0xAA))});
    Type(form->SingleEdit, "x");
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_EQ(user.Errors[0], "'x' is not a valid floating point value");
    EXPECT_EQ(StreamBytes(*form), Bytes(16, 0xAA));
    EXPECT_FALSE(form->Modified());
}

// Names a field to type into and the field that must then show the converted text, both as
// pointers to members for the same reason as in TypedFieldCase.
struct ConverterCase {
    const char* name;
    QLineEdit* TTesselorForm::*from;
    const char* text;
    QLineEdit* TTesselorForm::*to;
    const char* expected;
};

class TesselorConverterTest : public TesselorTest, public ::testing::WithParamInterface<ConverterCase> {};

TEST_P(TesselorConverterTest, ConvertsWithoutTouchingTheData)
{
    const ConverterCase& cc = GetParam();
    auto form = Open({WriteFile("game.sav", Bytes(16, 1))});
    Type(form.get()->*cc.from, cc.text);
    EXPECT_EQ((form.get()->*cc.to)->text(), cc.expected);
    EXPECT_EQ(StreamBytes(*form), Bytes(16, 1));
}

// The conversions work on 32 bits. FFFFFFFF is read as unsigned and gives 4294967295, while -1
// becomes its two's complement, FFFFFFFF. Hexadecimal results are padded to eight digits, so 4660
// gives 00001234.
INSTANTIATE_TEST_SUITE_P(
    Texts, TesselorConverterTest,
    ::testing::Values(ConverterCase{"HexMax", &TTesselorForm::HexNumEdit, "FFFFFFFF", &TTesselorForm::DecNumEdit, "4294967295"},
                      ConverterCase{"HexSmall", &TTesselorForm::HexNumEdit, "1a", &TTesselorForm::DecNumEdit, "26"},
                      ConverterCase{"DecMinusOne", &TTesselorForm::DecNumEdit, "-1", &TTesselorForm::HexNumEdit, "FFFFFFFF"},
                      ConverterCase{"Dec", &TTesselorForm::DecNumEdit, "4660", &TTesselorForm::HexNumEdit, "00001234"}),
    [](const auto& info) { return std::string(info.param.name); });

// The pattern 4D 5A lies at 0x20 and 0x90. Asking for a result beyond the last one shows a message
// and does not move, so the next step back goes from 0x90 to 0x20. The same holds at the first
// result.
TEST_F(TesselorTest, FindWalksThroughTheResults)
{
    Bytes data(0x100, 0);
    data[0x20] = 0x4D;
    data[0x21] = 0x5A;
    data[0x90] = 0x4D;
    data[0x91] = 0x5A;
    auto form = Open({WriteFile("game.sav", data)});
    form->actSearchFind->trigger();
    ASSERT_TRUE(form->FindDlg->isVisible());
    form->FindDlg->FindEdit->setText("0x4D 0x5A");
    form->FindDlg->FindButton->click();

    EXPECT_FALSE(form->FindDlg->isVisible());
    EXPECT_EQ(form->AddrEdit->text(), "00000020");
    EXPECT_EQ(form->HexEditor->Editor->PageAddress(), 0x20u) << "the view follows the result";
    form->actSearchFindNext->trigger();
    EXPECT_EQ(form->AddrEdit->text(), "00000090");
    form->actSearchFindNext->trigger();
    EXPECT_EQ(user.Asked.value(0).Text, "没有更多结果");
    form->actSearchFindPrev->trigger();
    EXPECT_EQ(form->AddrEdit->text(), "00000020");
    form->actSearchFindPrev->trigger();
    EXPECT_EQ(user.Asked.value(1).Text, "没有更多结果");
    EXPECT_EQ(form->AddrEdit->text(), "00000020");
    EXPECT_TRUE(user.Errors.isEmpty());
}

// The number 300 does not fit in a byte. The dialog stays open with the text as typed so the user
// can correct it; after a successful search it closes.
TEST_F(TesselorTest, FindWithBadTextKeepsTheDialogOpen)
{
    auto form = Open({WriteFile("game.sav", Bytes(16, 0))});
    form->actSearchFind->trigger();
    form->FindDlg->FindEdit->setText("300");
    form->FindDlg->FindButton->click();
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_TRUE(user.Errors[0].contains("255")) << user.Errors[0].toStdString();
    EXPECT_TRUE(form->FindDlg->isVisible());
    EXPECT_EQ(form->FindDlg->FindEdit->text(), "300");
}

TEST_F(TesselorTest, FindsAPatternAcrossThe64KiBReadBoundary)
{
    Bytes data(200 * 1024, 0);
    const Bytes pattern{0xDE, 0xAD, 0xBE, 0xEF};
    // The pattern takes offsets 65534 to 65537, two bytes on each side of 65536. A search that
    // looks at each block by itself would miss it, and one that overlaps its blocks carelessly
    // could count it twice, hence the check for exactly one result.
    std::copy(pattern.begin(), pattern.end(), data.begin() + 65534);
    auto form = Open({WriteFile("big.sav", data)});
    form->FindDlg->FindEdit->setText("0xDE 0xAD 0xBE 0xEF");
    form->FindDlg->FindButton->click();
    EXPECT_EQ(form->AddrEdit->text(), "0000FFFE");
    EXPECT_EQ(form->Searcher->Count(), 1u);
}

// After a save under a new name the form belongs to the new file and counts as unmodified. The
// file it came from must keep its old bytes.
TEST_F(TesselorTest, SaveAsWritesTheDataAndRemembersTheName)
{
    auto form = Open({WriteFile("game.sav", Counting(32))});
    QTest::keyClicks(form->HexEditor->Editor, "00");
    user.SaveFile = dir.filePath("copy.sav");
    form->actFileSaveAs->trigger();
    EXPECT_EQ(form->FileName, user.SaveFile);
    EXPECT_FALSE(form->Modified());
    Bytes expected = Counting(32);
    expected[0] = 0;
    EXPECT_EQ(ReadFile(user.SaveFile), expected);
    EXPECT_EQ(ReadFile(dir.filePath("game.sav")), Counting(32));
}

TEST_F(TesselorTest, SavingThroughALinkKeepsTheLink)
{
    const QString target = WriteFile("real.sav", Counting(16));
    const QString link = dir.filePath("link.sav");
    // Replacing the link's own path with a new file would turn the link into a regular file and
    // leave the target unchanged. The save has to reach the file the link points to.
    ASSERT_TRUE(QFile::link(target, link));
    auto form = Open({link});
    QTest::keyClicks(form->HexEditor->Editor, "00");
    form->actFileSave->trigger();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadFile(target)[0], 0);
}

// New clears the name as well as the data, so a later save cannot fall back on the old path and
// empty that file. With no name given for the save, nothing is written.
TEST_F(TesselorTest, NewEmptiesTheDataAndSaveThenAsksForAName)
{
    const QString path = WriteFile("game.sav", Counting(32));
    auto form = Open({path});
    QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier);  // hidden item, working shortcut
    EXPECT_TRUE(form->FileName.isEmpty());
    EXPECT_TRUE(StreamBytes(*form).empty());
    EXPECT_EQ(form->HexEditor->Editor->Page().Cell(1, 1), "??");
    form->actFileSave->trigger();  // save as, cancelled
    EXPECT_EQ(ReadFile(path), Counting(32));
}

TEST_F(TesselorTest, FailedSaveKeepsTheOldFileWhole)
{
    const QString path = WriteFile("game.sav", Counting(100));
    auto form = Open({path});
    // Typing at 0x3000 makes the data 12289 bytes long, above the limit of 4096 set below, so the
    // save gets part of the way before it fails.
    Type(form->AddrEdit, "3000");
    Type(form->ByteEdit, "77");  // the data grows to 0x3001 bytes
    ASSERT_TRUE(form->Modified());

    // A file size limit makes the temporary file fail half way, also for root.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. With the signal ignored, the write fails
    // with EFBIG instead, which gives the message "File too large".
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // Lowering just the soft limit lets the process raise it again without special rights. The
    // limit holds for the whole process, so it also applies to a save that runs in a worker
    // thread.
    small.rlim_cur = 4096;
    setrlimit(RLIMIT_FSIZE, &small);
    form->actFileSave->trigger();
    // The limit and the handler are put back before any ASSERT can leave the test; otherwise later
    // tests would run with them too.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_EQ(user.Errors[0], "Cannot create file " + path + ": File too large");
    EXPECT_EQ(ReadFile(path), Counting(100));
    EXPECT_TRUE(form->Modified());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"game.sav"}) << "no temporary file left";
}

TEST_F(TesselorTest, SaveDoesNothingAPlainWriteCouldNot)
{
    if (geteuid() == 0) GTEST_SKIP() << "root ignores file modes (the atomic write's own tests run as nobody)";
    // A read-only file is refused with the designed message and kept.
    const QString path = WriteFile("game.sav", Counting(100));
    auto form = Open({path});
    QTest::keyClicks(form->HexEditor->Editor, "ff");
    // Replacing a file by renaming needs write permission on the folder, not on the file, so an
    // atomic write could get past this mode. The save has to respect it and refuse.
    QFile::setPermissions(path, QFile::ReadOwner);
    form->actFileSave->trigger();
    ASSERT_EQ(user.Errors.size(), 1);
    EXPECT_EQ(user.Errors[0], "Cannot create file " + path + ": Permission denied");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(ReadFile(path), Counting(100));
    EXPECT_TRUE(form->Modified());

    // A writable file in a folder the user may not write is written in place.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner);
    form->actFileSave->trigger();
    // Restored before the checks, because the scratch folder could not be emptied at the end
    // without it. The error count stays at the one from the refused save.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(user.Errors.size(), 1u);
    EXPECT_EQ(ReadFile(path)[0], 0xFF);
    EXPECT_FALSE(form->Modified());
}

TEST_F(TesselorTest, ActionsWithoutHandlersAndSharedShortcutsAreDisabled)
{
    auto form = Open();
    for (QAction* a : {form->actEditCopy, form->actEditDelete, form->actFileCompare, form->actSearchMarkup,
                       form->actEditRedo, form->actSearchReplace, form->actSearchGoto, form->actViewAsWord})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    for (QAction* a : {form->actFileNew, form->actViewAsByte, form->actSearchFindPrev, form->actViewEditPanel})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();

    QStringList fileMenu;
    for (QAction* a : form->FileMenu->actions())
        if (!a->isSeparator()) fileMenu << a->text();
    // The New action is enabled but not listed here. It is reached through its shortcut, as the
    // test for New does.
    EXPECT_EQ(fileMenu, (QStringList{"打开(&O)", "保存(&S)", "另存为(&A)...", "退出(&X)"}));
    EXPECT_FALSE(form->EditMenu->menuAction()->isVisible());
}

TEST_F(TesselorTest, ToolBarAndStatusBarSwitches)
{
    auto form = Open();
    form->actViewToolBar->trigger();
    EXPECT_FALSE(form->ToolBar->isVisible());
    form->actViewToolBar->trigger();
    EXPECT_TRUE(form->ToolBar->isVisible());
    form->actViewStatusBar->trigger();
    EXPECT_FALSE(form->StatusBar->isVisible());
}

TEST_F(TesselorTest, WindowPlacementIsKeptBetweenRuns)
{
    // The settings folder is shared by the tests of one run, so a placement left by an earlier
    // window has to go first.
    QFile::remove(TTesselorForm::PlacementFile());
    {
        // The inner scope destroys the first window before the second is built, like two runs of
        // the program. Closing it is what leaves the placement file for the next one.
        auto form = Open();
        form->setGeometry(40, 50, 700, 500);
        ASSERT_TRUE(form->close());
    }
    ASSERT_TRUE(QFile::exists(TTesselorForm::PlacementFile()));
    auto form = Open();
    EXPECT_EQ(form->size(), QSize(700, 500));
    EXPECT_EQ(form->geometry().topLeft(), QPoint(40, 50));
}

// A user's session: a byte in the grid, a dword in the panel, a find, a save.
TEST_F(TesselorTest, EditFindAndSaveChangeExactlyTheIntendedBytes)
{
    Bytes original = Counting(0x400);
    // Neighbouring bytes from Counting differ by 7, so CA FE cannot occur anywhere else and the
    // search has a single place to go.
    original[0x2A0] = 0xCA;
    original[0x2A1] = 0xFE;
    const QString path = WriteFile("session.sav", original);
    auto form = Open({path});

    // Column 6 of row 2 is offset 16 + 5 = 21, which is 15 in hexadecimal.
    form->HexEditor->Editor->Page().SelectCell(6, 2);  // offset 15 hexadecimal
    QTest::keyClicks(form->HexEditor->Editor, "5c");
    EXPECT_EQ(form->ByteEdit->text(), "5C") << "the panel shows the typed byte";
    Type(form->AddrEdit, "100");
    Type(form->DWordEdit, "DEADBEEF");
    form->FindDlg->FindEdit->setText("0xCA 0xFE");
    form->FindDlg->FindButton->click();
    EXPECT_EQ(form->AddrEdit->text(), "000002A0");
    form->actFileSave->trigger();

    Bytes expected = original;
    expected[0x15] = 0x5C;
    expected[0x100] = 0xEF;
    expected[0x101] = 0xBE;
    expected[0x102] = 0xAD;
    expected[0x103] = 0xDE;
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_TRUE(user.Errors.isEmpty()) << user.Errors.join('\n').toStdString();
}


// Another program wrote into the open file after the edit (at 0x20, in the edited page,
// and at 0x2000): the save asks, and whatever the answer no file mixes the two.
struct ChangedFileCase {
    const char* name;
    TPromptAnswer answer;
    bool overwritten;     // the file holds the window's content
    bool savedElsewhere;  // the save as file holds it
};

class TesselorChangedFileTest : public TesselorTest, public ::testing::WithParamInterface<ChangedFileCase> {};

TEST_P(TesselorChangedFileTest, SavingOverAChangedFileAsksFirst)
{
    const ChangedFileCase& cc = GetParam();
    const QString path = WriteFile("t.sav", Counting(16 * 1024));
    // The form opens the file with the old time, and the writes below give it a new one. Without
    // this step both could fall into the same clock tick and the change might not show in the
    // time.
    Age(path);
    auto form = Open({path});
    EditAt10(*form);
    WriteInPlace(path, 0x20, "OUT!");
    WriteInPlace(path, 0x2000, "OUT!");
    // Taken after both outside writes, so it holds the OUT! marks and not the edit, while `view`
    // holds the edit and not the marks. Every file is compared with one of the two as a whole,
    // which is how a mixture would be caught.
    const Bytes outside = ReadFile(path);
    const Bytes view = ViewAfterEdit(16 * 1024);
    const QString elsewhere = dir.filePath("elsewhere.sav");
    user.Answers = {cc.answer};
    // Set for each answer, but it must be used for No alone. The check that this file exists just
    // in that case covers a save that goes to the wrong place.
    user.SaveFile = elsewhere;

    form->actFileSave->trigger();
    ASSERT_EQ(user.Asked.size(), 1);
    EXPECT_EQ(user.Asked[0].Text,
              "文件已被其他程序修改。是否用本程序中的内容覆盖它？\n\n是：覆盖该文件\n否：另存为其他文件\n取消：不保存");
    EXPECT_EQ(user.Asked[0].Caption, "提示");
    EXPECT_EQ(user.Asked[0].Buttons, TPromptButtons::YesNoCancel);
    EXPECT_EQ(user.Asked[0].Default, TPromptAnswer::Cancel);
    EXPECT_EQ(ReadFile(path), cc.overwritten ? view : outside);
    EXPECT_EQ(QFile::exists(elsewhere), cc.savedElsewhere);
    if (cc.savedElsewhere) {
        EXPECT_EQ(ReadFile(elsewhere), view);
    }
    EXPECT_EQ(form->Modified(), !cc.overwritten && !cc.savedElsewhere);
    EXPECT_TRUE(user.Errors.isEmpty()) << user.Errors.join('\n').toStdString();

    // The file the window wrote is its own: the next save asks nothing.
    if (cc.overwritten || cc.savedElsewhere) {
        // The address is still 10, so 78 replaces the 77. FileName is the path just written, which
        // after the answer No is the new file and not the original.
        Type(form->ByteEdit, "78");
        form->actFileSave->trigger();
        EXPECT_EQ(user.Asked.size(), 1);
        EXPECT_EQ(ReadFile(form->FileName)[0x10], 0x78);
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, TesselorChangedFileTest,
                         ::testing::Values(ChangedFileCase{"Overwrite", TPromptAnswer::Yes, true, false},
                                           ChangedFileCase{"SaveElsewhere", TPromptAnswer::No, false, true},
                                           ChangedFileCase{"Cancel", TPromptAnswer::Cancel, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TesselorTest, AfterAnOutsideTruncateTheEditsCanStillBeSaved)
{
    for (const bool saveAs : {true, false}) {
        SCOPED_TRACE(saveAs ? "save as" : "save, overwriting");
        // Written again in each round, because the save-as round leaves the original truncated to
        // nothing.
        const QString path = WriteFile("t.sav", Counting(16 * 1024));
        Age(path);
        auto form = Open({path});
        EditAt10(*form);
        // Nothing can be read back from the file after this, so the complete 16 KiB expected below
        // has to come from what the form kept for itself.
        ASSERT_TRUE(QFile::resize(path, 0));
        user.Answers = {TPromptAnswer::Yes};
        user.SaveFile = dir.filePath("kept.sav");
        (saveAs ? form->actFileSaveAs : form->actFileSave)->trigger();
        EXPECT_TRUE(user.Errors.isEmpty()) << user.Errors.join('\n').toStdString();
        EXPECT_EQ(ReadFile(saveAs ? user.SaveFile : path), ViewAfterEdit(16 * 1024));
        EXPECT_FALSE(form->Modified());
    }
}

TEST_F(TesselorTest, ALargeFileChangedWhereItLiesIsNeverSavedMixed)
{
    // Too large to be read whole: its unedited bytes come from the file itself.
    const QString path = WriteFile("big.sav", Counting(16 * 1024));
    // The first 16 KiB come from Counting and the rest up to 65 MiB is a hole of zeros, so the
    // file is large without taking much space or time.
    ASSERT_TRUE(QFile::resize(path, 65 << 20));
    Age(path);
    auto form = Open({path});
    // A clone is a separate file that outside writes do not reach. The original bytes would still
    // be there and the failure tested below would not occur.
    if (QString(form->Stream->SourceKind()) == "clone") GTEST_SKIP() << "this folder keeps a clone of the file";
    EditAt10(*form);
    WriteInPlace(path, 0x20, "OUT!");
    WriteInPlace(path, 0x2000, "OUT!");
    const Bytes outside = ReadFile(path);

    user.SaveFile = dir.filePath("elsewhere.sav");
    // Both ways of saving have to fail, because the bytes at 0x2000 as they were at opening are
    // gone. Neither may leave a file behind that combines the edit with the other program's data.
    form->actFileSave->trigger();
    form->actFileSaveAs->trigger();
    EXPECT_TRUE(user.Asked.isEmpty()) << "there is nothing to choose between";
    const QString reason = ": the file was changed by another program while it was open";
    EXPECT_EQ(user.Errors, (QStringList{"Cannot create file " + path + reason, "Cannot create file " + user.SaveFile + reason}));
    EXPECT_EQ(ReadFile(path), outside);
    EXPECT_FALSE(QFile::exists(user.SaveFile));
    EXPECT_TRUE(form->Modified());
}

// The worker of a save waits here until the test lets it go on.
class TGate {
public:
    void Pass()
    {
        std::unique_lock<std::mutex> lock(FMutex);
        FReached = true;
        FChanged.notify_all();
        // The condition is tested before waiting, so a gate that was opened earlier does not
        // block. Once open it stays open, which is why the worker is held at its first step and
        // passes the later ones freely.
        FChanged.wait(lock, [this] { return FOpen; });
    }
    bool Reached()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        return FReached;
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(FMutex);
        FOpen = true;
        FChanged.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FChanged;
    bool FReached = false;
    bool FOpen = false;
};

// While the worker is held, the window serves its user: `during` runs then, and the
// worker goes on when it returns.
void SaveHeldAt(TTesselorForm& form, QAction* save, const std::function<void()>& during)
{
    TGate gate;
    bool ran = false;
    form.OnSaveStep = [&gate](uint64_t, uint64_t) { gate.Pass(); };
    QTimer::singleShot(0, &form, [&] {
        // An EXPECT does not leave the lambda, so the gate is opened even when the worker never
        // arrived or a check in `during` failed. Leaving early would keep the worker waiting and
        // the save would not end.
        EXPECT_TRUE(WaitFor([&] { return gate.Reached(); }));
        during();
        ran = true;
        gate.Open();
    });
    save->trigger();
    // The callback refers to the local gate, so it has to be removed before this function returns.
    // A later save would otherwise call into a destroyed object.
    form.OnSaveStep = nullptr;
    EXPECT_TRUE(ran) << "the window was not served during the save";
}

TEST_F(TesselorTest, ASaveRunsBesideTheLiveWindowAndStopsAtCancel)
{
    const QString path = WriteFile("game.sav", Counting(64 * 1024));
    auto form = Open({path});
    QTest::keyClicks(form->HexEditor->Editor, "FF");
    SaveHeldAt(*form, form->actFileSave, [&] {
        EXPECT_TRUE(form->Saving());
        EXPECT_TRUE(form->SaveProgress->isVisible());
        EXPECT_TRUE(form->SaveCancel->isVisible());
        EXPECT_EQ(form->SaveProgress->accessibleName(), "保存进度");
        EXPECT_EQ(form->SaveCancel->accessibleName(), "取消保存");
        EXPECT_EQ(form->SaveCancel->text(), "取消");
        EXPECT_FALSE(form->actFileOpen->isEnabled()) << "no other file while this one is written";
        EXPECT_FALSE(form->actFileSave->isEnabled());
        // The window goes on working.
        const int64_t at = form->Stream->Position();
        form->actViewNextPage->trigger();
        EXPECT_EQ(form->Stream->Position(), at + form->HexEditor->LargeStep());
        EXPECT_FALSE(form->close()) << "closing waits for the save";
        // Clicked while the worker is still held, so the request is in place before the worker
        // moves on. After the gate opens it finds the cancellation instead of finishing the file.
        QTest::mouseClick(form->SaveCancel, Qt::LeftButton);
    });
    EXPECT_FALSE(form->Saving());
    EXPECT_FALSE(form->SaveProgress->isVisible());
    EXPECT_TRUE(form->actFileSave->isEnabled());
    EXPECT_TRUE(user.Errors.isEmpty()) << "a cancelled save is silent: " << user.Errors.join('\n').toStdString();
    EXPECT_EQ(ReadFile(path), Counting(64 * 1024));
    EXPECT_TRUE(form->Modified());
    // Hidden files are listed too, because a temporary file could have a name that begins with a
    // dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"game.sav"}) << "no temporary file left";
}

TEST_F(TesselorTest, EditsMadeWhileSavingStayToBeSaved)
{
    const QString path = WriteFile("game.sav", Counting(64 * 1024));
    auto form = Open({path});
    QTest::keyClicks(form->HexEditor->Editor, "FF");
    // The typing happens after the save has started and before it ends. Offset 0x2000 holds 03
    // from Counting, so 55 is a real change that the running save must not pick up.
    SaveHeldAt(*form, form->actFileSave, [&] {
        Type(form->AddrEdit, "2000");
        Type(form->ByteEdit, "55");
    });
    Bytes expected = Counting(64 * 1024);
    expected[0] = 0xFF;
    EXPECT_EQ(ReadFile(path), expected) << "the save writes what there was when it began";
    // The end of the save may clear the flag just for what it wrote. If it cleared it outright,
    // the edit at 0x2000 would be lost on closing without a question.
    EXPECT_TRUE(form->Modified());
    EXPECT_EQ(StreamBytes(*form)[0x2000], 0x55);

    // The second save writes the later edit. It must also recognise the file from the first save
    // as its own, or it would ask about a change by another program.
    form->actFileSave->trigger();
    expected[0x2000] = 0x55;
    EXPECT_EQ(ReadFile(path), expected);
    EXPECT_FALSE(form->Modified());
    EXPECT_TRUE(user.Asked.isEmpty()) << "the file is the one the window wrote";
    EXPECT_TRUE(user.Errors.isEmpty()) << user.Errors.join('\n').toStdString();
}

}  // namespace
