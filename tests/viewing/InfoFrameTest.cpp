// The information panel: its field lists in InfoRecs.ini, the rows it shows for real camera files, show-all
// mode, the empty and missing cases, and the history with a user note.
#include "viewing/InfoFrame.h"
#include "browser/database/DataBaseHelper.h"
#include "browser/database/GpsUtils.h"
#include "browser/database/ImageLog.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/SmallTypes.h"
#include "controls/EditBoxes.h"
#include "controls/RollPanel.h"
#include "controls/ScrollBox.h"
#include "platform/ini/IniFile.h"
#include "support/TestSupport.h"
#include "viewing/ExifIpts.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
// The expected values come from a second, independent reader of the same file. The option -s3
// prints the bare value without the tag's name, and trimmed takes off the line end.
QString Exiftool(const QString& file, const QString& tag) {
    return QString::fromUtf8(ovtest::runTool("exiftool", {"-s3", "-" + tag, file})).trimmed();
}

// Reads the field's key, stored with the row's first column, and not the visible caption, so the
// result does not depend on the language. The rows come in the order in which they are shown.
QStringList FieldNames(QTreeWidget* tree) {
    QStringList names;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        names << tree->topLevelItem(i)->data(0, Qt::UserRole + 1).toString();
    return names;
}

// Reads through the same class that holds the panel's lists. File name and section have to be set
// before Load.
QStringList ReadSection(const QString& file, const QString& section) {
    TStrPersist p;
    p.FileName = file;
    p.Section = section;
    p.Load();
    return p.List;
}

class InfoFrameTest : public ::testing::Test {
protected:
    // Runs once for the suite. The C locale keeps the number formats the same on every machine,
    // and the logger's folder is placed in the sandbox so that notes do not reach a user's
    // catalogue. The folder needs its closing slash, since the catalogue's name is simply appended
    // to it.
    static void SetUpTestSuite() {
        QLocale::setDefault(QLocale::c());
        LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
        ImageLogger().CommonFolder = ovtest::sandboxRoot() + "/catalogue-info/";
        QDir().mkpath(ImageLogger().CommonFolder);
    }
    void SetUp() override {
        // The file does not exist yet, so each test starts with the default field lists.
        recs = dir.filePath("InfoRecs.ini");
        frame = std::make_unique<TfrInfo>();
        frame->resize(360, 800);
        AdaptInfoFrameToFont(frame.get());
        frame->SetImagePanelVisible(false);
        frame->LoadFieldLists(recs);
        // The translator has to be in place before TranslateCaptions, which gets its texts through
        // it.
        frame->OnTranslate = [](QString& text) { text = GetLanguageText(text, true); };
        frame->TranslateCaptions();
        // This name is stored with the notes the panel writes and is checked again in the test for
        // user notes.
        frame->AppName = "Ostrevan";
    }
    // Setting FileName changes nothing on screen by itself; RefreshInfo reads it and fills the
    // panels. An empty name stands for no selection.
    void Show(const QString& file) {
        frame->FileName = file;
        frame->SetScrollBarVisible(true);
        frame->RefreshInfo();
    }

    // Declared before the frame on purpose: members are destroyed in reverse order, and the frame
    // writes its field lists into this folder when it is destroyed.
    QTemporaryDir dir;
    QString recs;
    std::unique_ptr<TfrInfo> frame;
};
} // namespace

TEST_F(InfoFrameTest, FieldListsComeFromInfoRecsOrTheDefaults) {
    // No file: the defaults, and destroying the frame writes them.
    EXPECT_EQ(frame->VisibleFields[ifInfo].List, DefaultInfoFields());
    EXPECT_EQ(frame->VisibleFields[ifExif].List, DefaultExifFields());
    EXPECT_EQ(frame->VisibleFields[ifIptc].List, DefaultIptcFields());
    // Destroying the frame is what saves the lists here; nothing has called SaveFieldLists.
    frame.reset();
    EXPECT_EQ(ReadSection(recs, "EXIF_FIELDS"), DefaultExifFields());
    EXPECT_EQ(ReadSection(recs, "MAIN_VISIBLE"), DefaultInfoFields());

    // Stored lists are taken as they are, unknown names included; an empty section counts as missing.
    {
        IniFile ini(recs);
        // The section is erased first, because the defaults just written have more items than the
        // two that follow, and the rest would stay in the list.
        ini.EraseSection("EXIF_FIELDS");
        ini.WriteString("EXIF_FIELDS", "Item1", "Exif.Image.Model");
        ini.WriteString("EXIF_FIELDS", "Item2", "Exif.No.SuchTag");
        ini.EraseSection("MAIN_VISIBLE");
        ini.WriteString("MAIN_VISIBLE", "Item1", "ALS_FILE_NAME");
        ini.EraseSection("IPTC_FIELDS");
    }
    TfrInfo second;
    second.resize(360, 800);
    second.LoadFieldLists(recs);
    EXPECT_EQ(second.VisibleFields[ifExif].List, QStringList({"Exif.Image.Model", "Exif.No.SuchTag"}));
    EXPECT_EQ(second.VisibleFields[ifInfo].List, QStringList({"ALS_FILE_NAME"}));
    EXPECT_EQ(second.VisibleFields[ifIptc].List, DefaultIptcFields());
    second.FileName = ovtest::testFixture("cameras/Canon_40D.jpg");
    second.RefreshInfo();
    // The unknown name stays in the stored list but gets no row, since the file has no such tag.
    EXPECT_EQ(FieldNames(second.vstExif), QStringList({"Exif.Image.Model"}));
    EXPECT_EQ(FieldNames(second.VSTInfo), QStringList({"ALS_FILE_NAME"}));
    // The caption counts every line, shown or not.
    EXPECT_EQ(second.rpInfo->Caption(), GetLanguageText("cap_image_info") + " (10)");

    // An emptied list is saved as no section, so the defaults come back.
    second.VisibleFields[ifExif].List.clear();
    // Saved explicitly, because the next frame reads the file while this one is still alive.
    second.SaveFieldLists();
    TfrInfo third;
    third.LoadFieldLists(recs);
    EXPECT_EQ(third.VisibleFields[ifExif].List, DefaultExifFields());
}

TEST_F(InfoFrameTest, CameraFileShowsItsInformationAndChosenTags) {
    for (const char* name : {"Canon_40D.jpg", "Nikon_D70.jpg", "Olympus_C8080WZ.jpg"}) {
        SCOPED_TRACE(name);
        const QString file = ovtest::testFixture(QString("cameras/") + name);
        Show(file);
        // The frame is not shown in this test, and isVisible would be false for each of its
        // children. isHidden tells what the panel itself has decided.
        EXPECT_TRUE(frame->lbNoFiles->isHidden());
        EXPECT_FALSE(frame->ScrollBox->isHidden());
        EXPECT_FALSE(frame->rpInfo->isHidden());
        EXPECT_FALSE(frame->rpExif->isHidden());
        // None of these files has chosen IPTC fields to show, and a group without rows is hidden
        // together with its header.
        EXPECT_TRUE(frame->rpIPTC->isHidden());
        EXPECT_FALSE(frame->rpHistory->isHidden());
        EXPECT_TRUE(frame->rpImage->isHidden());
        // The picture and the histogram are made from Preview, which no one has set here.
        EXPECT_TRUE(frame->rpHistogram->isHidden());

        // Each default field has a row, in the order of the list.
        EXPECT_EQ(FieldNames(frame->VSTInfo), DefaultInfoFields());
        QTreeWidgetItem* fileName = frame->FindRow(frame->VSTInfo, "ALS_FILE_NAME");
        ASSERT_TRUE(fileName);
        EXPECT_EQ(fileName->text(0), GetLanguageText("ALS_FILE_NAME"));
        EXPECT_EQ(fileName->text(1), QString(name));
        ASSERT_TRUE(frame->FindRow(frame->VSTInfo, "FILE_RESOLUTION"));
        // The row begins with width and height, such as 100x68, followed by further text in
        // brackets, so only its start is compared.
        EXPECT_TRUE(
            frame->FindRow(frame->VSTInfo, "FILE_RESOLUTION")
                ->text(1)
                .startsWith(Exiftool(file, "ImageWidth") + "x" + Exiftool(file, "ImageHeight") + " ("));

        // Only chosen tags, in the file's order, each a default field.
        const QStringList shown = FieldNames(frame->vstExif);
        // Without a lower limit an empty list would pass the loop below.
        EXPECT_GE(shown.size(), 5);
        for (const QString& tag : shown)
            EXPECT_TRUE(DefaultExifFields().contains(tag)) << tag.toStdString();
        QTreeWidgetItem* model = frame->FindRow(frame->vstExif, "Exif.Image.Model");
        ASSERT_TRUE(model);
        // The caption is made from the key: the leading Exif is dropped and the dot becomes a
        // colon and a space.
        EXPECT_EQ(model->text(0), QString("Image: Model"));
        EXPECT_EQ(model->text(1), Exiftool(file, "Model"));
        QTreeWidgetItem* exposure = frame->FindRow(frame->vstExif, "Exif.Photo.ExposureTime");
        ASSERT_TRUE(exposure);
        // Only the start is compared, since the panel may put more text behind the number.
        EXPECT_TRUE(exposure->text(1).startsWith(Exiftool(file, "ExposureTime")));
        QTreeWidgetItem* date = frame->FindRow(frame->vstExif, "Exif.Image.DateTime");
        ASSERT_TRUE(date);
        // The tool calls this tag ModifyDate, while the key used by the panel is
        // Exif.Image.DateTime.
        EXPECT_EQ(date->text(1), Exiftool(file, "ModifyDate"));
        // Check boxes belong to show-all mode. An invalid check state means that the row has none,
        // which is not the same as an unchecked one.
        EXPECT_FALSE(frame->vstExif->topLevelItem(0)->data(0, Qt::CheckStateRole).isValid());

        // The caption column is shared and never takes more than 60 % of the width.
        EXPECT_EQ(frame->VSTInfo->columnWidth(0), frame->vstExif->columnWidth(0));
        // The frame is 360 wide, so the caption column may take at most 216. The lower limit of 40
        // catches a column that was not measured at all.
        EXPECT_LE(frame->VSTInfo->columnWidth(0), int(frame->width() * 0.6));
        EXPECT_GT(frame->VSTInfo->columnWidth(0), 40);
    }
}

TEST_F(InfoFrameTest, AVideoShowsWhatTheVideoToolTellsOfIt) {
    // No field list names a video's facts: they show without being chosen. The video tool gets time enough
    // for a loaded machine.
    VideoProbeTimeoutMs = 60000;
    Show(ovtest::testFixture("formats/QuickTime.mov"));
    EXPECT_FALSE(frame->rpExif->isHidden());
    const QStringList shown = FieldNames(frame->vstExif);
    for (const char* fact : {"Video.Duration", "Video.CreationTime", "Video.Width", "Video.Artist"})
        EXPECT_TRUE(shown.contains(fact)) << fact;
    QTreeWidgetItem* duration = frame->FindRow(frame->vstExif, "Video.Duration");
    ASSERT_TRUE(duration);
    EXPECT_EQ(duration->text(0), QString("Video: Duration"));
    // Hours, minutes and seconds, with the hour in one digit.
    EXPECT_EQ(duration->text(1), QString("0:00:05"));
}

TEST_F(InfoFrameTest, ShowAllModeLetsTheUserChooseTheRows) {
    const QString file = ovtest::testFixture("cameras/Canon_40D.jpg");
    Show(file);
    // Counted before the switch, so that the longer list can be compared with it.
    const int chosen = frame->vstExif->topLevelItemCount();
    // Goes the way of a click on the panel's button, and the same call switches the mode off again
    // further down.
    frame->DoPanelButton(frame->btnShowExif);
    ASSERT_TRUE(frame->ShowAll[ifExif]);
    const int all = frame->vstExif->topLevelItemCount();
    EXPECT_GT(all, chosen);
    // Tags known only by a hexadecimal number are left out, even in the mode that shows
    // everything.
    for (const QString& name : FieldNames(frame->vstExif))
        EXPECT_FALSE(name.contains(".0x")) << name.toStdString();
    QTreeWidgetItem* model = frame->FindRow(frame->vstExif, "Exif.Image.Model");
    ASSERT_TRUE(model);
    // The check mark tells whether the field is in the visible list; it is not stored apart from
    // it.
    EXPECT_EQ(model->checkState(0), Qt::Checked);
    QTreeWidgetItem* original = frame->FindRow(frame->vstExif, "Exif.Photo.DateTimeOriginal");
    ASSERT_TRUE(original);
    EXPECT_EQ(original->checkState(0), Qt::Unchecked);

    // Clicking rows: one field added, one removed.
    emit frame->vstExif->itemClicked(original, 0);
    // The row is looked up again instead of using model, so the test does not rely on the first
    // click leaving the rows in place.
    emit frame->vstExif->itemClicked(frame->FindRow(frame->vstExif, "Exif.Image.Model"), 0);
    // A click changes the list in memory at once. The file follows when the mode is switched off.
    EXPECT_TRUE(frame->VisibleFields[ifExif].List.contains("Exif.Photo.DateTimeOriginal"));
    EXPECT_FALSE(frame->VisibleFields[ifExif].List.contains("Exif.Image.Model"));

    // Switching show-all off saves the lists and shows the chosen rows.
    int changed = 0;
    frame->OnFieldsChanged = [&changed] { ++changed; };
    frame->DoPanelButton(frame->btnShowExif);
    EXPECT_EQ(changed, 1);
    // The frame is still alive, so it is the switch that has saved the lists and not the
    // destructor.
    EXPECT_TRUE(ReadSection(recs, "EXIF_FIELDS").contains("Exif.Photo.DateTimeOriginal"));
    EXPECT_FALSE(ReadSection(recs, "EXIF_FIELDS").contains("Exif.Image.Model"));
    EXPECT_TRUE(frame->FindRow(frame->vstExif, "Exif.Photo.DateTimeOriginal"));
    EXPECT_FALSE(frame->FindRow(frame->vstExif, "Exif.Image.Model"));
}

TEST_F(InfoFrameTest, NoFileMissingFileAndFileWithoutMetadata) {
    // With no selection a message takes the place of the whole scrolling area.
    Show(QString());
    EXPECT_FALSE(frame->lbNoFiles->isHidden());
    EXPECT_TRUE(frame->ScrollBox->isHidden());
    EXPECT_EQ(frame->lbNoFiles->text(), GetLanguageText("cap_no_files_sel"));

    // A missing file says only that, whatever rows are chosen.
    Show(dir.filePath("gone.jpg"));
    EXPECT_TRUE(frame->lbNoFiles->isHidden());
    EXPECT_FALSE(frame->rpInfo->isHidden());
    // The chosen fields are set aside for a missing file: one row tells the problem, with the
    // cause as its value.
    ASSERT_EQ(frame->VSTInfo->topLevelItemCount(), 1);
    EXPECT_EQ(frame->VSTInfo->topLevelItem(0)->text(0), GetLanguageText("ALS_FILE_PROBLEM"));
    EXPECT_EQ(frame->VSTInfo->topLevelItem(0)->text(1), GetLanguageText("ALS_ERROR_NOT_FOUND"));
    EXPECT_TRUE(frame->rpExif->isHidden());
    // The history belongs to the path and not to the file's content, so its panel stays even when
    // the file is gone.
    EXPECT_FALSE(frame->rpHistory->isHidden());
    EXPECT_EQ(frame->rpHistory->Caption(), GetLanguageText("ALS_IMAGE_LOG") + " (0)");

    const QString plain = ovtest::copyInto(ovtest::testFixture("formats/BMP.bmp"), dir.path());
    Show(plain);
    EXPECT_FALSE(frame->rpInfo->isHidden());
    // A bitmap without metadata has no rows for this group, which hides it; the file's own facts
    // are still shown.
    EXPECT_TRUE(frame->rpExif->isHidden());
    EXPECT_TRUE(frame->FindRow(frame->VSTInfo, "ALS_FILE_NAME"));

    // A broken file shows what can be read.
    Show(ovtest::testFixture("broken/corrupted.jpg"));
    EXPECT_FALSE(frame->rpInfo->isHidden());
    EXPECT_EQ(frame->FindRow(frame->VSTInfo, "ALS_FILE_NAME")->text(1), QString("corrupted.jpg"));
}

// A history entry dated in the hour that summer time skips (written under another clock) shows its date.
TEST_F(InfoFrameTest, HistoryDatesInTheHourSummerTimeSkips) {
    // The history is found by the file's path. A copy in this test's temporary folder has a path
    // no other test has written to.
    const QString file = ovtest::copyInto(ovtest::testFixture("cameras/Pentax_K10D.jpg"), dir.path());
    {
        // The entry is written straight into the catalogue instead of through the panel, which
        // would date it now. The block closes this connection before the panel reads.
        TpvDatabaseConnection connection(nullptr, ImageLogger().CommonFolder);
        ASSERT_TRUE(connection.Connected());
        TLogData note;
        note.EVENTTYPE = letUserNote;
        // In Berlin the clock goes from 02:00 to 03:00 on this day, so 02:30:09 does not exist
        // there. The date is stored as wall time in days; taken through local time it would be
        // shifted or lost.
        note.DATE = WallTimeToDays(QDate(2026, 3, 29), QTime(2, 30, 9));
        note.APPNAME = "Other";
        note.PATHIN = file;
        note.CAPTION = "Night shot";
        ASSERT_TRUE(WriteLogEntry(connection, note));
    }
    // The logger may still hold a catalogue an earlier test of another suite connected it to.
    ImageLogger().Disconnect();
    // Set after the entry was written and before it is read, which makes it the zone of the
    // reader.
    const ovtest::ScopedTimeZone berlin("Europe/Berlin");
    Show(file);
    // A history line is the note's text and its date with an equals sign between them.
    EXPECT_EQ(frame->HistoryLines.join('|').toStdString(), "Night shot=29.03.2026 02:30:09");
}

TEST_F(InfoFrameTest, UserNotesGoIntoTheHistory) {
    const QString file = ovtest::copyInto(ovtest::testFixture("cameras/Pentax_K10D.jpg"), dir.path());
    Show(file);
    ASSERT_EQ(frame->vstImageLog->topLevelItemCount(), 0);

    QStringList seenCaptions;
    int prepared = 0;
    // The event is fired for each box that is opened, so the cancelled one counts as well.
    frame->OnEditFormCreated = [&prepared](QWidget*) { ++prepared; };
    // The hook stands in for the modal box, which would wait for a user. It gets the finished box
    // and returns the result: 1 accepts the text, 2 cancels.
    EditBoxHook = [&seenCaptions](TfmEditBox& box) {
        seenCaptions << box.windowTitle();
        EXPECT_EQ(box.Edit->maxLength(), 400);
        box.Edit->setText("Sunset at the pier");
        return 1;
    };
    frame->btnAddHistoryClick();
    // A cancelled box stores nothing.
    EditBoxHook = [](TfmEditBox& box) {
        box.Edit->setText("not this one");
        return 2;
    };
    frame->btnAddHistoryClick();
    // The hook is global and would outlive this test, catching the boxes of later ones.
    EditBoxHook = nullptr;

    EXPECT_EQ(prepared, 2);
    // One title, because only the first of the two hooks records it.
    EXPECT_EQ(seenCaptions, QStringList({LookupLangText(CurrentLanguage().get(), "ALS_ADD_USR_DATA")}));
    ASSERT_EQ(frame->vstImageLog->topLevelItemCount(), 1);
    EXPECT_EQ(frame->vstImageLog->topLevelItem(0)->text(0), QString("Sunset at the pier"));
    EXPECT_EQ(frame->rpHistory->Caption(), GetLanguageText("ALS_IMAGE_LOG") + " (1)");
    ASSERT_EQ(frame->HistoryEntries.size(), 1u);
    EXPECT_EQ(frame->HistoryEntries[0].APPNAME, QString("Ostrevan"));
    EXPECT_EQ(frame->HistoryEntries[0].PATHIN, file);

    // Pressing the row shows the entry's details through the owner's message event.
    QString caption, text;
    // The owner shows the message and gives the answer back through the last parameter.
    frame->OnShowMessage = [&](int kind, const QString& c, const QString& t, int& result) {
        EXPECT_EQ(kind, 1);
        caption = c, text = t, result = 2;
    };
    // The row's rectangle is needed for the click, and it is reliable only after the tree has been
    // shown and laid out.
    frame->show();
    QApplication::processEvents();
    const QRect row = frame->vstImageLog->visualItemRect(frame->vstImageLog->topLevelItem(0));
    // Sent to the viewport, since this is the widget of an item view that receives the mouse and
    // to which the row's rectangle refers.
    QTest::mouseClick(frame->vstImageLog->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(caption, GetLanguageText("ALS_EVENT_TYPE") + ": " + GetLanguageText("ALS_USER_LOG"));
    EXPECT_TRUE(text.contains("Sunset at the pier"));
    // The event type is already the message's caption, so the text leaves it out. The second
    // parameter of HistoryEntryText decides this; the tooltip has no caption and uses the full
    // form.
    EXPECT_FALSE(text.contains(GetLanguageText("ALS_EVENT_TYPE")));
    const QString details = TfrInfo::HistoryEntryText(frame->HistoryEntries[0], true);
    EXPECT_TRUE(details.startsWith(GetLanguageText("ALS_EVENT_TYPE") + ": " +
                                   GetLanguageText("ALS_USER_LOG") + "\r\n"));
    EXPECT_TRUE(details.contains(GetLanguageText("ALS_USER_LOG") + ": Sunset at the pier"));
    EXPECT_EQ(frame->vstImageLog->topLevelItem(0)->toolTip(0), details);

    // A note may hold "=": its row keeps the whole text, with the date as the value.
    EditBoxHook = [](TfmEditBox& box) {
        box.Edit->setText("ISO=100, f=8");
        return 1;
    };
    frame->btnAddHistoryClick();
    EditBoxHook = nullptr;
    ASSERT_EQ(frame->vstImageLog->topLevelItemCount(), 2);
    // The newest entry comes first, so the second note is now in row 0. Splitting the line at its
    // first equals sign would have left just ISO here.
    EXPECT_EQ(frame->vstImageLog->topLevelItem(0)->text(0), QString("ISO=100, f=8"));
    // The note was dated with the current time, so the test can check no more than the format of
    // the date.
    EXPECT_TRUE(QRegularExpression("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d$")
                    .match(frame->vstImageLog->topLevelItem(0)->text(1))
                    .hasMatch())
        << frame->vstImageLog->topLevelItem(0)->text(1).toStdString();

    // Another file has its own (empty) history.
    Show(ovtest::copyInto(ovtest::testFixture("cameras/Pentax_K10D.jpg"), dir.path(), "other.jpg"));
    EXPECT_EQ(frame->vstImageLog->topLevelItemCount(), 0);
}

TEST_F(InfoFrameTest, ANoteThatCannotBeStoredTellsTheUserWhy) {
    const QString file = ovtest::copyInto(ovtest::testFixture("cameras/Pentax_K10D.jpg"), dir.path());
    Show(file);
    // The catalogue becomes read-only before the logger's next connection.
    ImageLogger().Disconnect();
    const QString catalogue = ImageLogger().CommonFolder + "quenvar.dat";
    ASSERT_TRUE(QFileInfo::exists(catalogue));
    // The catalogue is shared by the whole suite, so its permissions are kept here and put back at
    // the end.
    const QFile::Permissions permissions = QFile::permissions(catalogue);
    QFile::setPermissions(catalogue, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    QString caption, text;
    frame->OnShowMessage = [&](int kind, const QString& c, const QString& t, int& result) {
        EXPECT_EQ(kind, 1);
        caption = c, text = t, result = 2;
    };
    EditBoxHook = [](TfmEditBox& box) {
        box.Edit->setText("Sunrise");
        return 1;
    };
    frame->btnAddHistoryClick();
    EditBoxHook = nullptr;
    // Ends the connection made while the file was read-only, so that the next test opens the
    // catalogue anew with its usual permissions.
    ImageLogger().Disconnect();
    QFile::setPermissions(catalogue, permissions);
    EXPECT_EQ(caption, GetLanguageText("ALS_USER_NOTE_NOT_STORED"));
    // The message names both the file and the cause, so the user knows what to change and where.
    EXPECT_TRUE(text.contains(catalogue)) << text.toStdString();
    EXPECT_TRUE(text.contains(GetLanguageText("ALS_DB_CAUSE_READ_ONLY"))) << text.toStdString();
    // The row must not appear, because the list would then show a note that is gone at the next
    // refresh.
    EXPECT_EQ(frame->vstImageLog->topLevelItemCount(), 0);
}

TEST(InfoFrameTexts, TagCaptionsAndEntryTexts) {
    const struct {
        const char* key;
        const char* caption;
    } cases[] = {{"Exif.Photo.FNumber", "Photo: FNumber"},
                 {"iptc.Application2.Keywords", "Application2: Keywords"},
                 {"Xmp.dc.subject", "Xmp: dc: subject"},
                 {"Plain", "Plain"}};
    // The leading Exif or iptc is dropped, and the remaining dots become a colon and a space. Xmp
    // stays in the caption, and a key without dots is returned as it is.
    for (const auto& c : cases)
        EXPECT_EQ(TfrInfo::MakeTagCaption(c.key), QString(c.caption)) << c.key;

    TLogData copy;
    copy.EVENTTYPE = letCopy;
    copy.PATHIN = "/a/b.jpg";
    copy.PATHOUT = "/c/";
    copy.APPNAME = "Other";
    // The lines are joined by a carriage return and a line feed, with none after the last. Only
    // the two paths and the program appear; the empty caption gives no line.
    EXPECT_EQ(TfrInfo::HistoryEntryText(copy, false),
              GetLanguageText("ALS_FILE_NAME_BEFORE") + ": /a/b.jpg\r\n" +
                  GetLanguageText("ALS_FILE_NAME_AFTER") + ": /c/\r\n" + GetLanguageText("ALS_APP_NAME") +
                  ": Other");
    TLogData geo;
    geo.EVENTTYPE = letGeoTag;
    // The caption of a geo tag holds latitude and longitude with a slash between them. They are
    // taken apart and formatted one by one, with the flag telling the longitude from the latitude.
    geo.CAPTION = "12.5/-3.25";
    const QString text = TfrInfo::HistoryEntryText(geo, false);
    EXPECT_TRUE(text.contains(FormatGpsCoordinate(12.5, false))) << text.toStdString();
    EXPECT_TRUE(text.contains(FormatGpsCoordinate(-3.25, true))) << text.toStdString();
    TLogData unknown;
    // A type without a name gives an empty text, even when the event type is asked for. The known
    // types run from 0 to 10, so 11 is the first number past the end.
    unknown.EVENTTYPE = 42;
    EXPECT_TRUE(TfrInfo::HistoryEntryText(unknown, true).isEmpty());
    EXPECT_TRUE(LogEventTypeName(11).isEmpty());
}

TEST(InfoFrameTexts, EveryTextThePanelShowsHasAnEnglishText) {
    // Loaded here as well, because this test has no fixture and may run before the suite that
    // loads the language.
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    // The names of the information fields are language keys too, so they head the list.
    QStringList keys = DefaultInfoFields();
    keys << "ALS_INCHES"
         << "ALS_CM"
         << "cap_image"
         << "ALS_HISTOGRAM"
         << "cap_image_info"
         << "cap_exif"
         << "cap_iptc"
         << "ALS_IMAGE_LOG"
         << "ALS_ADD_NEW_FILTER"
         << "ALS_VIEW"
         << "ALS_EDIT"
         << "cap_show_all"
         << "cap_no_files_sel"
         << "hint_view"
         << "hint_color"
         << "hint_edit_iptc"
         << "hint_show"
         << "ALS_ADD_USR_DATA"
         << "ALS_ADD_USR_DATA_CAPTION"
         << "cap_color"
         << "cap_monochrome"
         << "ALS_EVENT_TYPE"
         << "ALS_FILES_COUNT"
         << "ALS_APP_NAME"
         << "ALS_FILE_NAME_BEFORE"
         << "ALS_FILE_NAME_AFTER"
         << "ALS_FILE_NAME_ORIGINAL"
         << "ALS_ACCNT_NAME"
         << "ALS_SERVICE"
         << "ALS_LATITUDE"
         << "ALS_LONGITUDE"
         << "ALS_USER_LOG"
         << "ALS_OK"
         << "hint_input_text";
    // A lookup without a result gives back the key itself, so a text equal to its key is one that
    // the language file lacks.
    for (const QString& key : keys)
        EXPECT_NE(LookupLangText(CurrentLanguage().get(), key), key) << key.toStdString();
    for (int type = 0; type <= 10; ++type) {
        EXPECT_FALSE(LogEventTypeName(type).isEmpty());
        EXPECT_FALSE(LogEventTypeName(type).startsWith("ALS_")) << type;
    }
}

TEST_F(InfoFrameTest, PictureAndHistogramFollowThePreview) {
    // Reverses what SetUp has chosen, as this test needs the picture panel.
    frame->SetImagePanelVisible(true);
    frame->show();
    QImage preview(400, 300, QImage::Format_RGB32);
    preview.fill(QColor(200, 40, 40));
    // Set before Show, because RefreshInfo makes both the thumbnail and the histogram from it.
    frame->Preview = preview;
    Show(ovtest::testFixture("cameras/Canon_40D.jpg"));
    QApplication::processEvents();
    EXPECT_FALSE(frame->rpImage->isHidden());
    EXPECT_FALSE(frame->rpHistogram->isHidden());
    EXPECT_FALSE(frame->ImThumb->pixmap().isNull());
    EXPECT_FALSE(frame->ImGistrogram->pixmap().isNull());

    frame->DoPanelButton(frame->btnHistogram);
    EXPECT_TRUE(frame->Monochrome);
    // The hint names what the next press brings and not the present state, so it offers colour
    // while the histogram is monochrome.
    EXPECT_EQ(frame->btnHistogram->toolTip(), GetLanguageText("cap_color"));
    frame->DoPanelButton(frame->btnHistogram);
    EXPECT_FALSE(frame->Monochrome);
    EXPECT_EQ(frame->btnHistogram->toolTip(), GetLanguageText("cap_monochrome"));

    // Without a picture both panels go; with the picture panel switched off it stays away.
    frame->Preview = QImage();
    Show(ovtest::testFixture("cameras/Canon_40D.jpg"));
    EXPECT_TRUE(frame->rpImage->isHidden());
    EXPECT_TRUE(frame->rpHistogram->isHidden());
    frame->Preview = preview;
    frame->SetImagePanelVisible(false);
    Show(ovtest::testFixture("cameras/Canon_40D.jpg"));
    EXPECT_TRUE(frame->rpImage->isHidden());
    // The switch for the picture panel does not touch the histogram, which needs nothing but a
    // preview.
    EXPECT_FALSE(frame->rpHistogram->isHidden());
}
