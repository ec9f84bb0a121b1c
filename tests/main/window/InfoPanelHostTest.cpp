// The main window's information panel: made at start-up in the right panel's host, it shows the file that is
// current on the time line, nothing for a folder, and a note instead of an encoded file's information.
#include "main/window/InfoPanelHost.h"

#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "controls/RollPanel.h"
#include "main/window/OvMainForm.h"
#include "main/window/RightPanel.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/InfoFrame.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
QString Exiftool(const QString& file, const QString& tag) {
    return QString::fromUtf8(ovtest::runTool("exiftool", {"-s3", "-" + tag, file})).trimmed();
}

QString RowValue(TfrInfo* frame, QTreeWidget* tree, const QString& field) {
    QTreeWidgetItem* row = frame->FindRow(tree, field);
    return row ? row->text(1) : QString();
}

// English texts and sandbox folders for one test; the other tests of this program run without a language.
struct SandboxFolders {
    std::shared_ptr<TMultiLangObj> Language = CurrentLanguage();
    QString Settings = SettingsPath, Common = CommonPath;
    SandboxFolders() {
        LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
        SettingsPath = ovtest::sandboxRoot() + "/settings/";
        CommonPath = ovtest::sandboxRoot() + "/common/";
        QDir().mkpath(SettingsPath);
        QDir().mkpath(CommonPath);
    }
    ~SandboxFolders() {
        SetCurrentLanguage(Language);
        SettingsPath = Settings;
        CommonPath = Common;
    }
};
} // namespace

TEST(InfoPanelHost, TheRightPanelShowsTheInformationOfFilesButNotOfEncodedOnes) {
    SandboxFolders sandbox;
    QTemporaryDir dir;
    const QString jpg = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir.path());
    const QString enc = dir.filePath("secret.enc");
    ASSERT_TRUE(ovtest::writeFile(enc, "x"));

    TTimeSyncModel model;
    TRightPanel panel(model);
    TfrInfo* frame = CreateInfoPanel(panel, &panel);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->parentWidget(), panel.InfoHost());
    EXPECT_EQ(frame->AppName, QString("Ostrevan"));
    EXPECT_EQ(frame->InfoRecsFile, CommonPath + "InfoRecs.ini");
    EXPECT_TRUE(frame->rpImage->isHidden());
    EXPECT_TRUE(frame->rpHistogram->isHidden());
    // No file yet: only the label.
    EXPECT_FALSE(frame->lbNoFiles->isHidden());
    EXPECT_EQ(frame->lbNoFiles->text(), GetLanguageText("cap_no_files_sel"));
    EXPECT_EQ(frame->rpExif->Caption(), GetLanguageText("cap_exif"));

    panel.ShowInfoPanelFile(jpg);
    EXPECT_EQ(frame->FileName, jpg);
    EXPECT_FALSE(frame->isHidden());
    EXPECT_EQ(RowValue(frame, frame->vstExif, "Exif.Image.Model"), Exiftool(jpg, "Model"));

    auto* caption = panel.findChild<QLabel*>("lblInfoCaption");
    ASSERT_TRUE(caption);
    panel.ShowInfoPanelFile(enc);
    EXPECT_TRUE(frame->FileName.isEmpty());
    EXPECT_TRUE(frame->isHidden());
    EXPECT_EQ(caption->text(), GetLanguageTextCap("ALS_ENCODED_FILE"));

    panel.ShowInfoPanelFile(QString());
    EXPECT_FALSE(frame->isHidden());
    EXPECT_FALSE(frame->lbNoFiles->isHidden());
    EXPECT_TRUE(caption->text().isEmpty());

    // Messages of the panel go to the program's box, answered 2.
    int shown = 0;
    MessageDialogHook = [&shown](TGJMessage&) { return ++shown, 1; };
    int result = 0;
    frame->OnShowMessage(1, "Caption", "Text", result);
    EXPECT_EQ(result, 2);
    frame->OnShowMessage(0, "Caption", "Text", result);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(shown, 1);
    MessageDialogHook = nullptr;
}

// Phone pictures the format table has no row for are named by their content, whatever their names say.
TEST(InfoPanelHost, ThePanelNamesTheKindOfPhonePictures) {
    SandboxFolders sandbox;
    QTemporaryDir dir;
    // A HEIF of still pictures is a HEIC under its plain brand.
    const QString heif =
        ovtest::copyInto(ovtest::testFixture("wild/phone-exif-at-end.heic"), dir.path(), "b.heif");
    QByteArray bytes = ovtest::readFile(heif);
    ASSERT_EQ(bytes.mid(4, 8), QByteArray("ftypheic"));
    bytes.replace(8, 4, "mif1");
    ASSERT_TRUE(ovtest::writeFile(heif, bytes));
    const struct {
        QString Path;
        const char* Kind;
    } files[] = {
        {ovtest::copyInto(ovtest::testFixture("wild/phone-exif-at-end.heic"), dir.path(), "a.HEIC"), "HEIC"},
        {heif, "HEIF"},
        {ovtest::copyInto(ovtest::testFixture("wild/photo.avif"), dir.path(), "c.avif"), "AVIF"},
        {ovtest::copyInto(ovtest::testFixture("wild/nikon-p7000-xmp.webp"), dir.path(), "d.webp"), "WebP"},
        {ovtest::copyInto(ovtest::testFixture("no-date/simple.webp"), dir.path(), "e.bin"), "WebP"},
        {ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir.path(), "f.jpg"), "JPG"},
    };
    TTimeSyncModel model;
    TRightPanel panel(model);
    TfrInfo* frame = CreateInfoPanel(panel, &panel);
    ASSERT_TRUE(frame);
    for (const auto& f : files) {
        SCOPED_TRACE(f.Path.toStdString());
        panel.ShowInfoPanelFile(f.Path);
        EXPECT_EQ(RowValue(frame, frame->VSTInfo, "ALS_FILE_TYPE"), QString(f.Kind));
    }
    // The EXIF of the phone's picture is there beside its kind.
    panel.ShowInfoPanelFile(files[0].Path);
    EXPECT_FALSE(RowValue(frame, frame->vstExif, "Exif.Image.Model").isEmpty());
}

TEST(InfoPanelHost, TheMainWindowShowsTheCurrentTimelineFile) {
    SandboxFolders sandbox;
    QTemporaryDir dir;
    const QString camera = dir.path() + "/camera/";
    QDir().mkpath(camera);
    const QString nikon = ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), camera);
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), camera);

    const int storedHeight = Settings.FileInfoHeight;
    Settings.FileInfoHeight = -30; // a share of the screen's height until it is first laid out
    TOvMainForm form;
    form.SaveSettings = [] { return true; };
    form.CloseSteps.FreeSessions = [] {};
    form.CloseSteps.WriteSettings = [] {};
    form.CloseSteps.EmptyCaches = [] {};
    form.CloseSteps.MarkNormalClose = [] {};
    form.CloseSteps.DeleteStartFolder = nullptr;
    ovtest::ShowStarted(form);
    TfrInfo* frame = form.findChild<TfrInfo*>();
    ASSERT_TRUE(frame);
    // Below the source tree, in the splitter.
    QWidget* slot = form.findChild<QWidget*>("PanelFileInfo");
    ASSERT_TRUE(slot);
    EXPECT_TRUE(slot->isAncestorOf(frame));
    EXPECT_GT(Settings.FileInfoHeight, 0);
    Settings.FileInfoHeight = storedHeight;

    form.AddFolderFiles(camera);
    ASSERT_EQ(form.Timeline()->Model().Count(), 2);
    int index = -1;
    for (int i = 0; i < form.Timeline()->Model().Count(); ++i)
        if (form.Timeline()->Model().Data(i)->FullPath == nikon) index = i;
    ASSERT_GE(index, 0);
    emit form.Timeline()->ItemClicked(index, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->FileName == nikon; }, 10000));
    ASSERT_EQ(frame->FileName, nikon);
    EXPECT_FALSE(frame->isHidden());
    EXPECT_EQ(RowValue(frame, frame->VSTInfo, "ALS_FILE_NAME"), QString("Nikon_D70.jpg"));
    EXPECT_EQ(RowValue(frame, frame->vstExif, "Exif.Image.Model"), Exiftool(nikon, "Model"));
    EXPECT_TRUE(RowValue(frame, frame->vstExif, "Exif.Photo.ExposureTime")
                    .startsWith(Exiftool(nikon, "ExposureTime")));

    // Choosing the folder in the source tree empties the panel.
    ASSERT_GT(form.FileTree()->topLevelItemCount(), 0);
    form.FileTree()->clearSelection();
    form.Sync().CurrentFileIndex = -1;
    form.Sync().CurrentFolderIndex = 0;
    form.FileTree()->topLevelItem(0)->setSelected(true);
    form.OnFillRightPanel();
    EXPECT_TRUE(frame->FileName.isEmpty());
    EXPECT_FALSE(frame->lbNoFiles->isHidden());
    form.close();
}
