// The main road from two camera folders to corrected copies, through the real main window.
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "controls/Messages.h"
#include "controls/QProgBar.h"
#include "main/saving/FormSaving.h"
#include "main/saving/Saving.h"
#include "main/window/OvMainForm.h"
#include "platform/shell/ShellPaths.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

namespace {
// Builds two sets of pictures whose true capture times are known, writes them with one clock
// running ahead, and checks that the window finds the error and that the saved copies carry the
// true times. Hooks stand in for the user at message boxes and in the save dialog, so each is set
// before the step that opens its box. The sources are hashed before the window exists and again
// after the save, and exiftool, not the program's own reader, supplies the dates that are
// compared. Times are held in days, so seconds are scaled by this factor.
const double Sec = 1.0 / 86400.0;
const double EventStart = QDateTimeToDays(QDateTime(QDate(2026, 5, 9), QTime(17, 0, 0)));
// The second camera's clock runs 1 h 2 min 3 s ahead.
const int OffsetSeconds = 3723;

QString ExifTime(double t) {
    return DaysToQDateTime(t).toString("yyyy:MM:dd HH:mm:ss");
}

// TrueTime is the real moment in days, without the camera's clock error; the error goes only into
// the EXIF dates, so the test can compare copies with the truth.
struct Shot {
    QString Path;
    double TrueTime = 0;
};

// Pictures of one event, each with the whole EXIF block of a real camera and its own capture time.
std::vector<Shot> MakeCamera(const QString& dir, const QString& fixture, const QString& prefix, int skipEvery,
                             int skipAt, double clockError, QColor colour) {
    // Leftovers of an earlier run would be counted as extra pictures. The path must end in a
    // slash, since file names are appended to it directly.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    std::vector<Shot> shots;
    for (int i = 0; i < 14; ++i) {
        if (i % skipEvery == skipAt) continue; // a moment this camera missed
        const QString path = dir + QString("%1%2.jpg").arg(prefix).arg(100 + i);
        QImage img(96, 64, QImage::Format_RGB32);
        img.fill(colour.darker(100 + 5 * i));
        EXPECT_TRUE(img.save(path, "JPEG", 80));
        // The gaps run 2407, 2407 and 2386 s in turn: 17:00:00, 17:40:07, 18:20:14, 19:00:00.
        shots.push_back({path, EventStart + i * 2400 * Sec + (i % 3) * 7 * Sec});
    }
    int code = -1;
    // This must come before the dates are written, because the copied EXIF block brings the
    // fixture's own capture dates with it.
    ovtest::runTool("exiftool",
                    {"-q", "-overwrite_original", "-TagsFromFile", ovtest::testFixture(fixture), "-exif:all",
                     "--Orientation", dir},
                    &code);
    EXPECT_EQ(code, 0);
    QStringList args{"-q", "-overwrite_original"};
    for (const Shot& s : shots) {
        // With an error of 3723 s, the shot taken at 17:00:00 is stamped 18:02:03.
        const QString camera = ExifTime(s.TrueTime + clockError * Sec);
        args << "-DateTimeOriginal=" + camera << "-ModifyDate=" + camera << "-CreateDate=" + camera << s.Path
             << "-execute";
    }
    // exiftool runs the last command at the end of the argument file, so the trailing separator is
    // dropped.
    args.removeLast();
    // The argument file goes beside the camera folder, not into it, so adding the folder does not
    // meet it.
    const QString argFile = dir + "../args_" + prefix + ".txt";
    EXPECT_TRUE(ovtest::writeFile(argFile, args.join('\n').toUtf8() + '\n'));
    ovtest::runTool("exiftool", {"-@", argFile}, &code, 120000);
    EXPECT_EQ(code, 0);
    return shots;
}

QByteArray Hash(const QString& path) {
    return QCryptographicHash::hash(ovtest::readFile(path), QCryptographicHash::Sha256);
}

// Returns null when no action has that object name, so the caller must check before triggering it.
QAction* Command(TOvMainForm& f, const char* name) {
    for (QAction* a : f.findChildren<QAction*>())
        if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}
} // namespace

TEST(EndToEnd, TwoCamerasAlignedAndSavedIntoSubFolders) {
    const QString root = ovtest::sandboxRoot() + "/e2e/";
    SettingsPath = root + "settings/";
    QDir().mkpath(SettingsPath);
    // Skips 3, 8 and 13 of the 14 moments, leaving 11 pictures; the second camera skips 1, 5, 9
    // and 13, leaving 10. That makes 21 sources, and some moments exist on one camera only.
    const std::vector<Shot> a =
        MakeCamera(root + "canon/", "cameras/Canon_40D.jpg", "IMG_", 5, 3, 0, QColor(200, 180, 120));
    const std::vector<Shot> b = MakeCamera(root + "nikon/", "cameras/Nikon_D70.jpg", "DSC_", 4, 1,
                                           OffsetSeconds, QColor(120, 160, 200));
    std::map<QString, Shot> sources;
    std::map<QString, QByteArray> hashes;
    for (const auto* cam : {&a, &b})
        for (const Shot& s : *cam) {
            sources[s.Path] = s;
            hashes[s.Path] = Hash(s.Path);
        }

    QStringList asked;
    MessageDialogHook = [&](TGJMessage& box) {
        asked << box.TextLabel()->text();
        if (box.CheckBox()) box.CheckBox()->setChecked(true);
        return int(mrYes);
    };

    TOvMainForm f;
    ovtest::QuietCloseSteps(f);
    ovtest::ShowStarted(f);

    f.AddFolderFiles(root + "canon/");
    f.AddFolderFiles(root + "nikon/");
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 2u);
    ASSERT_EQ(f.Timeline()->Model().Count(), int(sources.size()));
    const TFolderSelected& canon = f.Sync().FoldersSelected[0];
    const TFolderSelected& nikon = f.Sync().FoldersSelected[1];
    ASSERT_TRUE(SamePath(nikon.FolderPath, root + "nikon/"));
    // The test never sets a shift: this one was found while the folders were added. It is in days
    // and negative, because a clock that runs ahead must be moved back.
    EXPECT_NEAR(double(nikon.Shift * 86400.0L), -OffsetSeconds, 3);
    EXPECT_EQ(canon.Shift, 0);
    ASSERT_FALSE(canon.Alias.isEmpty());
    ASSERT_FALSE(nikon.Alias.isEmpty());

    // A file already where the first copy wants to go must survive.
    const QString firstName =
        DaysToQDateTime(a.front().TrueTime).toString("yyyy.MM.dd_HH.mm.ss") + "_" + canon.Alias + ".jpg";
    // Written after the folder was added, so it is not among the sources. The first folder has no
    // shift, so its first copy wants exactly this name, starting 2026.05.09_17.00.00.
    ASSERT_TRUE(ovtest::writeFile(root + "canon/Ostrevan/" + firstName, "not a photo"));

    TRenameFileParams stored;
    // The dialog hook below leaves the EXIF choice alone, so it is stored beforehand; the date
    // checks on the copies depend on it.
    stored.ChangeExif = true;
    WriteSaveOptions(stored, Settings);
    bool dialogShown = false;
    FormSavingHook = [&](TFormSaving& d) {
        dialogShown = true;
        EXPECT_TRUE(d.windowTitle().contains(QString::number(sources.size())));
        d.rbFolderMode1->setChecked(true);
        d.EditOutputSubfolder->setText("Ostrevan");
        EXPECT_EQ(d.cbFileTemplate->currentText(), "[date]_[time]_[folder]");
        d.sbOKClick();
        return d.result();
    };
    // Drops any messages from adding the folders, so the count after the save covers the save
    // alone.
    asked.clear();
    // The status line's progress indicator shows while the copies are written.
    auto* indicator = f.findChild<TQProgressBar*>("ProgressIndicator");
    ASSERT_NE(indicator, nullptr);
    int shownWithCaption = 0;
    // The window's own handler is copied and still called first; calling the member from its
    // replacement would recurse without end.
    const auto indicatorChange = indicator->OnChange;
    indicator->OnChange = [&](TQProgressBar* bar) {
        indicatorChange(bar);
        if (bar->isVisible() && bar->caption().endsWith('%')) ++shownWithCaption;
    };
    QAction* save = Command(f, "tbSave");
    ASSERT_NE(save, nullptr);
    save->trigger();
    FormSavingHook = nullptr;
    MessageDialogHook = nullptr;
    // The checks inside the hook prove nothing if the dialog never opened, hence this flag.
    ASSERT_TRUE(dialogShown);
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QString::number(sources.size()))) << qPrintable(asked[0]);
    EXPECT_FALSE(f.IsBusy());
    EXPECT_FALSE(f.WaitPanelVisible());
    EXPECT_TRUE(save->isEnabled());
    EXPECT_GT(shownWithCaption, 0);
    EXPECT_FALSE(indicator->isVisible());

    // Read back by an independent tool.
    int code = -1;
    const QByteArray json =
        ovtest::runTool("exiftool",
                        {"-j", "-q", "-DateTimeOriginal", "-ModifyDate", "-CreateDate", "-FileModifyDate",
                         "-ext", "jpg", root + "canon/Ostrevan", root + "nikon/Ostrevan"},
                        &code);
    const QJsonArray copies = QJsonDocument::fromJson(json).array();
    ASSERT_EQ(copies.size(), int(sources.size()) + 1) << json.left(400).constData(); // + the decoy
    int checked = 0;
    for (const QJsonValue v : copies) {
        const QJsonObject o = v.toObject();
        const QFileInfo copy(o["SourceFile"].toString());
        // The decoy has no EXIF dates, so it would fail the checks below.
        if (copy.fileName() == firstName) continue; // the decoy
        const QString dto = o["DateTimeOriginal"].toString();
        const QDateTime when = QDateTime::fromString(dto, "yyyy:MM:dd HH:mm:ss");
        ASSERT_TRUE(when.isValid()) << qPrintable(copy.fileName());
        // All three capture dates moved together: the camera wrote them the same.
        EXPECT_EQ(o["ModifyDate"].toString(), dto);
        EXPECT_EQ(o["CreateDate"].toString(), dto) << qPrintable(copy.fileName());
        // exiftool may add a zone offset to the file date, so only the start is compared.
        EXPECT_TRUE(o["FileModifyDate"].toString().startsWith(dto))
            << qPrintable(o["FileModifyDate"].toString());
        const bool fromCanon = copy.absolutePath().contains("/canon/");
        // The name itself contains dots, so only the part after the last one is cut off.
        QString stem = copy.completeBaseName();
        // The copy that met the decoy has " (1)" added to its name; those four characters go
        // before comparing.
        if (copy.fileName() == firstName.left(firstName.size() - 4) + " (1).jpg") stem.chop(4);
        EXPECT_EQ(stem, when.toString("yyyy.MM.dd_HH.mm.ss") + "_" + (fromCanon ? canon.Alias : nikon.Alias));
        // Within a few seconds of one of this camera's true moments.
        double best = 1e9;
        for (const auto& [path, shot] : sources)
            if (path.contains(fromCanon ? "/canon/" : "/nikon/"))
                best = std::min(best, std::abs(QDateTimeToDays(when) - shot.TrueTime) * 86400.0);
        EXPECT_LE(best, 3.0) << qPrintable(copy.fileName());
        ++checked;
    }
    // Of the 22 files listed, exactly one may have been skipped as the decoy.
    EXPECT_EQ(checked, int(sources.size()));
    EXPECT_EQ(ovtest::readFile(root + "canon/Ostrevan/" + firstName), "not a photo");
    EXPECT_TRUE(
        QFileInfo::exists(root + "canon/Ostrevan/" + firstName.left(firstName.size() - 4) + " (1).jpg"));
    for (const auto& [path, hash] : hashes)
        EXPECT_EQ(Hash(path), hash) << qPrintable(path);
    // A finished save leaves no temporary files behind, hidden ones included.
    for (const QString& dir : {root + "canon/Ostrevan", root + "nikon/Ostrevan"})
        EXPECT_TRUE(QDir(dir).entryList({"img*.tmp"}, QDir::Files | QDir::Hidden).isEmpty());

    // Everything saved: closing loses nothing and asks nothing (a box shown now fails the test).
    EXPECT_TRUE(f.close());
}
