// The rename rule over the real camera files, the tag insertion, and both rename dialogs offscreen.
#include "main/browsing/FormRenaming.h"
#include "main/browsing/FormInputName.h"

#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "support/TestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

static void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

namespace {
QString NewNameOf(const QString& path, const QString& templ, const QString& counter = "1",
                  bool avoidClash = true, double date = NoDateTime) {
    QString name;
    getNewFileNameForRenaming(counter, path, name, avoidClash, false, date, templ);
    return name;
}

// The capture time of a file as an outside reader sees it, formatted by a pattern of exiftool's.
QString ExifToolDate(const QString& file, const char* format) {
    return QString::fromUtf8(
        ovtest::runTool("exiftool", {"-s3", "-d", format, "-DateTimeOriginal", file}).trimmed());
}
} // namespace

TEST(RenameRule, TemplatesOverTheRealCameraFiles) {
    const QString dir = ovtest::sandboxRoot() + "/rename-table/";
    for (const char* camera : {"Canon_40D", "Nikon_D70", "Pentax_K10D", "Sony_HDR-HC3", "Kodak_CX7530"}) {
        SCOPED_TRACE(camera);
        const QString file =
            ovtest::copyInto(ovtest::testFixture(QString("cameras/%1.jpg").arg(camera)), dir, "IMG_0001.JPG");
        const struct {
            QString templ;
            QString expected; // the file name
        } cases[] = {
            {"[year4].[month].[day]_[name]", ExifToolDate(file, "%Y.%m.%d") + "_IMG_0001.JPG"},
            {"[YEAR2][Month][day]-[hours][minutes][seconds]", ExifToolDate(file, "%y%m%d-%H%M%S") + ".JPG"},
            {"#[counter] [name] [name]", "#007 IMG_0001 IMG_0001.JPG"},
            {"a/b:c", "abc.JPG"},
            {"..", "...JPG"},
            {"<>|?*", "IMG_0001.JPG"},
            {"..", "...JPG"},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.templ.toStdString());
            EXPECT_EQ(NewNameOf(file, c.templ, "007"), dir + c.expected);
        }
        QFile::remove(file);
    }
    // A picture without any date takes the file's date.
    const QString plain = ovtest::copyInto(ovtest::testFixture("cameras/PaintTool_sample.jpg"), dir);
    ASSERT_EQ(SetFileDateTime(plain, QDateTimeToDays(QDateTime(QDate(2011, 2, 3), QTime(4, 5, 6)))), 0);
    EXPECT_EQ(NewNameOf(plain, "[year4]-[month]-[day] [hours]h[minutes]"), dir + "2011-02-03 04h05.jpg");
    // Dates before 1899-12-30, whose day counts hold the day and the time of day apart.
    for (const char* fixture : {"y1850.jpg", "y1899.jpg"}) {
        const QString old = ovtest::copyInto(
            ovtest::testFixture(QString("hostile/dates-before-1900/") + fixture), dir, "IMG_0001.JPG");
        EXPECT_EQ(NewNameOf(old, "[year4]-[month]-[day] [hours].[minutes].[seconds]").toStdString(),
                  (dir + ExifToolDate(old, "%Y-%m-%d %H.%M.%S") + ".JPG").toStdString());
        QFile::remove(old);
    }
}

// A date given to the rule is the one it names the file by, day zero and the days before it included; without
// one the file's capture date counts, an 1850 one too.
TEST(RenameRule, TheGivenDateOrTheCaptureDateNamesTheFile) {
    const QString dir = ovtest::sandboxRoot() + "/rename-dates/";
    const QString old =
        ovtest::copyInto(ovtest::testFixture("hostile/dates-before-1900/y1850.jpg"), dir, "old.jpg");
    const QString recent = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "new.jpg");
    const QString templ = "[year4].[month].[day]_[hours].[minutes].[seconds]";
    const struct {
        const char* name;
        QString file;
        double date;
        QString expected;
    } cases[] = {
        {"the capture date of 1850", old, NoDateTime, "1850.06.01_12.00.00.jpg"},
        {"a given date of 1890", recent, WallTimeToDays(QDate(1890, 6, 1), QTime(18, 30, 5)),
         "1890.06.01_18.30.05.jpg"},
        {"a given date of day zero", recent, 0, "1899.12.30_00.00.00.jpg"},
        {"the capture date of a camera", recent, NoDateTime,
         ExifToolDate(recent, "%Y.%m.%d_%H.%M.%S") + ".jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NewNameOf(c.file, templ, "1", true, c.date), dir + c.expected);
    }
}

TEST(RenameRule, ClashesGetANumberAndTheExampleUsesNow) {
    const QString dir = ovtest::sandboxRoot() + "/rename-clash/";
    ovtest::writeFile(dir + "x.jpg", "taken");
    const QString y = dir + "y.jpg";
    ovtest::writeFile(y, "mine");
    EXPECT_EQ(NewNameOf(y, "x"), dir + "x [1].jpg");
    ovtest::writeFile(dir + "x [1].jpg", "taken too");
    EXPECT_EQ(NewNameOf(y, "x"), dir + "x [2].jpg");
    // A folder of that name is taken as well; the file's own name is no clash.
    QDir().mkpath(dir + "z.jpg");
    EXPECT_EQ(NewNameOf(y, "z"), dir + "z [1].jpg");
    EXPECT_EQ(NewNameOf(y, "y"), y);
    // The preview does not look for clashes.
    EXPECT_EQ(NewNameOf(y, "x", "1", false), dir + "x.jpg");
    // A name longer than a file name may be is cut, keeping the extension.
    const QString longName = NewNameOf(y, QString(300, 'n'));
    EXPECT_EQ(QFileInfo(longName).fileName(), QString(251, 'n') + ".jpg");

    QString sample;
    getNewFileNameForRenaming("1", "filename", sample, false, true, NoDateTime, "[name]_[year4]_#[counter]");
    EXPECT_EQ(sample, QString("filename_%1_#1").arg(QDate::currentDate().year()));
}

// The plan numbers the clashes in the order of the files, against the disk and against the files before;
// a name a file leaves is free for the files after it.
TEST(RenameRule, ThePlanGivesEachFileTheNameTheRenameWillGive) {
    const QString dir = ovtest::sandboxRoot() + "/rename-plan/";
    QDir(dir).removeRecursively();
    for (const char* name :
         {"a.JPG", "b.JPG", "c.jpg", "d.JPG", "party.JPG", "party [2].JPG", "e.jpg", "party [5].JPG"})
        ovtest::writeFile(dir + name, name);
    // party.JPG and party [5].JPG are in the batch, party [2].JPG is not.
    const QStringList files = {dir + "a.JPG",     dir + "party [5].JPG", dir + "b.JPG", dir + "c.jpg",
                               dir + "party.JPG", dir + "d.JPG",         dir + "e.jpg"};
    TRenamePlan plan;
    QStringList names;
    for (const QString& f : files) {
        const QString name = plan.NewPath("1", f, 1, "party");
        plan.Renamed(f, name);
        names << QFileInfo(name).fileName();
    }
    EXPECT_EQ(names, QStringList({"party [1].JPG", "party [3].JPG", "party [4].JPG", "party.jpg", "party.JPG",
                                  "party [5].JPG", "party [1].jpg"}));
    // What a single name asks for: the same as the rule with the clash check, before anything is renamed.
    TRenamePlan fresh;
    EXPECT_EQ(fresh.NewPath("1", dir + "a.JPG", 1, "party"), NewNameOf(dir + "a.JPG", "party"));
    // Thousands of files of one name cost no more each than a few: the names given are not tried again.
    TRenamePlan many;
    QString last;
    for (int i = 0; i < 3000; ++i) {
        const QString f = dir + QString("x%1.jpg").arg(i);
        last = many.NewPath("1", f, 1, "same");
        many.Renamed(f, last);
    }
    EXPECT_EQ(QFileInfo(last).fileName(), "same [2999].jpg");
}

TEST(RenameRule, ForbiddenCharacters) {
    EXPECT_EQ(RemoveForbiddenNameChars("a\"b'c*d/e:f<g>h?i\\j|k\tl"), "abcdefghijkl");
    EXPECT_EQ(RemoveForbiddenNameChars(QString(300, 'x') + "/"), QString(255, 'x'));
    EXPECT_EQ(RemoveForbiddenNameChars(QString::fromUtf8("\xC3\xA9t\xC3\xA9")),
              QString::fromUtf8("\xC3\xA9t\xC3\xA9"));
}

// "/" and ":" typed into a template stay there but not in the names: the example line and the box's tip say
// so.
TEST(FormRenaming, TheExampleSaysWhichCharactersAreLeftOut) {
    const std::shared_ptr<TMultiLangObj> language = CurrentLanguage();
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    TFormRenaming form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.cmbTemplate->toolTip().endsWith(
        "These characters are left out of file names: \" ' * / : < > ? \\ |"))
        << form.cmbTemplate->toolTip().toStdString();
    form.cmbTemplate->setEditText("party");
    EXPECT_EQ(form.Label2->text(), "party");
    form.cmbTemplate->lineEdit()->clear();
    QTest::keyClicks(form.cmbTemplate->lineEdit(), "a/b:c/");
    EXPECT_EQ(form.TemplateText(), "a/b:c/");
    EXPECT_EQ(form.Label2->text(), "abc\nThese characters are left out of file names: / :");
    form.close();
    SetCurrentLanguage(language);
}

TEST(RenameRule, InsertingATagKeepsItOnce) {
    const struct {
        const char* templ;
        const char* token;
        int start, end;
        const char* out;
    } cases[] = {
        {"[name]_[counter]", "[name]", -1, 16, "_[counter][name]"},    // the caret at the end: appended
        {"[counter]", "[name]", 0, 0, "[name][counter]"},              // at the caret
        {"[year4]_x_[day]", "[month]", 8, 9, "[year4]_[month]_[day]"}, // over the selection
        {"a [NAME] b", "[name]", -1, 0, "a b[name]"},                  // any case, with its blank
        {"ab [name]_[counter]", "[counter]", 2, 2, "ab[counter] [name]_"},
        // Taken out before the caret: the caret moves with the text.
        {"[name]xy", "[name]", 7, 7, "x[name]y"},
        {"", "[day]", -1, 0, "[day]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.templ);
        EXPECT_EQ(InsertTagIntoTemplate(c.templ, c.token, c.start, c.end), QString(c.out));
    }
}

TEST(FormRenaming, PresetsOwnTemplateExampleAndPreview) {
    const QString dir = ovtest::sandboxRoot() + "/rename-dialog/";
    QStringList files;
    for (int i = 0; i < 120; ++i) {
        const QString f = dir + QString("p%1.jpg").arg(i, 3, 10, QChar('0'));
        ovtest::writeFile(f, "x");
        files << f;
    }
    SetRenameTemplate(Settings, "  my_[name]  ");
    TFormRenaming form;
    form.Files = files;
    int shown = 0, closed = 0;
    form.OnFormShow = [&] { ++shown; };
    form.OnFormClose = [&] { ++closed; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(form.windowTitle(), GetLanguageTextCap("ALS_FILE_RENAMING"));
    // Seven presets with their examples, then the user's own template, which is chosen.
    ASSERT_EQ(form.cmbTemplate->count(), 8);
    EXPECT_TRUE(form.cmbTemplate->itemText(6).startsWith("[counter]_[name] ("));
    EXPECT_TRUE(form.cmbTemplate->itemText(6).endsWith(" 1_filename)"));
    EXPECT_EQ(form.TemplateText(), "my_[name]");
    EXPECT_EQ(form.Label2->text(), "my_filename");
    EXPECT_EQ(form.ListViewRenaming->topLevelItemCount(), 120);

    // The seventh preset puts its template in, without the example; the preview numbers 001 to 120.
    form.cmbTemplate->setCurrentIndex(6);
    EXPECT_EQ(form.cmbTemplate->currentText(), "[counter]_[name]");
    EXPECT_EQ(GetRenameTemplate(Settings), "[counter]_[name]");
    form.FinishPreview();
    EXPECT_FALSE(form.PreviewPending());
    EXPECT_EQ(form.ListViewRenaming->topLevelItem(0)->text(1), "001_p000.jpg");
    EXPECT_EQ(form.ListViewRenaming->topLevelItem(119)->text(1), "120_p119.jpg");
    EXPECT_EQ(form.lblNewName->text(), "001_p000.jpg");
    EXPECT_EQ(form.ListViewRenaming->headerItem()->text(1), GetLanguageTextCap("ALS_NEW_NAME"));

    // A typed template becomes the eighth entry; an empty one cannot be applied.
    form.cmbTemplate->setEditText("[day]-[name]");
    EXPECT_EQ(form.cmbTemplate->currentIndex(), 7);
    EXPECT_EQ(form.cmbTemplate->itemText(7), "[day]-[name]");
    EXPECT_TRUE(form.BitBtn1->isEnabled());
    form.cmbTemplate->setEditText("   ");
    EXPECT_FALSE(form.BitBtn1->isEnabled());

    // The tag box: the chosen tag goes in once, at the end when the box has no caret inside.
    form.cmbTemplate->setEditText("[name]_[counter]");
    form.cmbTags->setCurrentIndex(0);
    form.AddTag();
    EXPECT_EQ(form.TemplateText(), "_[counter][name]");

    // Closing by the window counts as Cancel.
    form.reject();
    EXPECT_EQ(form.result(), int(TFormRenaming::mrCancelled));
    EXPECT_EQ(closed, 1);
}

TEST(FormRenaming, ApplyGivesOne) {
    SetRenameTemplate(Settings, "[name]_x");
    TFormRenaming form;
    form.Files = {ovtest::sandboxRoot() + "/a.jpg"};
    ovtest::whenModalShows([&](QWidget&) { QTest::mouseClick(form.BitBtn1, Qt::LeftButton); });
    EXPECT_EQ(form.exec(), int(TFormRenaming::mrApply));
}

TEST(FormInputMCName, CaptionTextAndResults) {
    const QString path = ovtest::sandboxRoot() + "/Pics/IMG_1.JPG";
    {
        TFormInputMCName form;
        form.SetupNameDialog(TFormInputMCName::ModeFile, path);
        EXPECT_EQ(form.windowTitle(), GetLanguageTextCap("ALS_FILE_RENAMING") + " - IMG_1.JPG");
        EXPECT_EQ(form.edColorName->text(), "IMG_1.JPG");
        EXPECT_EQ(form.edColorName->maxLength(), 256);
        ovtest::whenModalShows([&](QWidget&) {
            EXPECT_TRUE(form.btMore->isVisible());
            form.edColorName->setText("  holiday 1.jpg  ");
            QTest::keyClick(form.edColorName, Qt::Key_Return);
        });
        EXPECT_EQ(form.exec(), int(TFormInputMCName::mrSave));
        EXPECT_EQ(form.NewName, "holiday 1.jpg");
        EXPECT_TRUE(form.edColorName->text().isEmpty());
    }
    const struct {
        int key; // 0: the more button
        int result;
    } cases[] = {{Qt::Key_Escape, TFormInputMCName::mrCancelled}, {0, TFormInputMCName::mrMore}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        TFormInputMCName form;
        form.SetupNameDialog(TFormInputMCName::ModeFile, path);
        ovtest::whenModalShows([&](QWidget&) {
            if (c.key)
                QTest::keyClick(form.edColorName, Qt::Key(c.key));
            else
                QTest::mouseClick(form.btMore, Qt::LeftButton);
        });
        EXPECT_EQ(form.exec(), c.result);
        if (c.result == TFormInputMCName::mrMore) {
            EXPECT_TRUE(form.NewName.isEmpty());
        }
    }
    // The other modes: a folder is named after its last element; a note has no name in the caption and no
    // more button.
    TFormInputMCName folder;
    folder.SetupNameDialog(TFormInputMCName::ModeFolder, ovtest::sandboxRoot() + "/Pics/");
    EXPECT_EQ(folder.windowTitle(), GetLanguageTextCap("ALS_FOLDER_RENAMING") + " - Pics");
    TFormInputMCName note;
    note.SetupNameDialog(TFormInputMCName::ModeNote, path);
    EXPECT_EQ(note.windowTitle(), GetLanguageTextCap("ALS_ADD_USR_DATA"));
    note.show();
    EXPECT_FALSE(note.btMore->isVisible());
    EXPECT_TRUE(note.edColorName->text().isEmpty());
    note.reject();
    EXPECT_EQ(note.result(), int(TFormInputMCName::mrClosed));
}
