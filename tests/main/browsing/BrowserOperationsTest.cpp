// The browser's file operations: the rules of the runs and the pop-up, then the operations in the real main
// window on temporary folders, through the pop-up's items and through their keys. Every failure leaves the
// sources byte for byte as they were and replaces no file.
#include "main/browsing/BrowserOperations.h"
#include "main/dialogs/SilencedQuestions.h"

#include "browser/strip/StripView.h"
#include "browser/tree/ShellTree.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileOperations.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "main/browsing/BrowserSetup.h"
#include "main/browsing/FormInputName.h"
#include "main/browsing/FormRenaming.h"
#include "main/window/OvMainForm.h"
#include "platform/shell/ShellPaths.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/SelectFiles.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <cerrno>
#include <gtest/gtest.h>

static void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}

// ---- The rules ----

TEST(BrowserOperationRules, TwoPassesAndTheClosingNotice) {
    // Per file, what its first and second try give (D done, F failed, S left out); '-' not tried.
    const struct {
        QStringList tries; // one text per file: first try, second try
        bool cancelAfterFirst;
        int passes, done;
        bool notice;
    } cases[] = {
        {{"DD", "FD"}, false, 2, 2, false}, // one fails once: the second pass saves it, no notice
        {{"F-", "F-"}, false, 1, 0, true},  // both fail: no second pass, 0 of 2
        {{"FD"}, false, 2, 1, false},       // a single file is tried again
        {{"FF"}, false, 2, 0, true},
        {{"D-", "F-", "D-"}, true, 1, 1, true}, // stopped after the first: no second pass
        {{"S-", "D-"}, false, 1, 1, false},     // one left out on purpose (skipped counts for the notice)
        {{"D-", "FF", "FF"}, false, 2, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tries.join(' ').toStdString());
        QStringList files;
        for (int i = 0; i < c.tries.size(); ++i)
            files << QString("f%1").arg(i);
        QMap<QString, int> tried;
        int calls = 0;
        const TFilePasses r = RunFilePasses(
            files,
            [&](const QString& f, int, int) {
                ++calls;
                const QChar t = c.tries[files.indexOf(f)][tried[f]++];
                return t == 'D' ? TFileStep::Done : t == 'F' ? TFileStep::Failed : TFileStep::Skipped;
            },
            [&] { return c.cancelAfterFirst && calls >= 1; });
        EXPECT_EQ(r.Passes, c.passes);
        EXPECT_EQ(r.Done, c.done);
        int skipped = 0;
        for (const QString& t : c.tries)
            skipped += t[0] == 'S';
        EXPECT_EQ(FileRunNoticeWanted(r.Cancelled, r.Done, skipped, int(files.size())), c.notice);
    }
    EXPECT_EQ(FileRunPercent(0, 3), 33);
    EXPECT_EQ(FileRunPercent(2, 3), 100);
    EXPECT_EQ(FileRunPercent(0, 200), 0);
}

TEST(BrowserOperationRules, PopupItemsByTickedAndFileCounts) {
    const struct {
        int files, checked, tagKind;
        bool folderUsable;
        bool folderPopup, checkItems, checkAll, uncheckAll, operations, view, selected;
    } cases[] = {
        {5, 0, 1, false, false, true, true, false, true, true, false}, // over a file, nothing ticked
        {5, 2, 1, false, false, true, true, true, true, true,
         true}, // ticked files and a file under the mouse
        {5, 2, 0, false, false, true, true, true, true, false, true},    // ticked files, no item
        {5, 5, 0, false, false, true, false, true, true, false, true},   // all ticked
        {5, 0, 2, true, true, false, true, false, false, false, false},  // a folder: only the folder pop-up
        {5, 0, 2, false, false, true, true, false, false, false, false}, // "..": neither
        {0, 0, 0, false, false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.files << " " << c.checked << " " << c.tagKind);
        const TBrowserPopupState s = BrowserPopupState(c.files, c.checked, c.tagKind, c.folderUsable);
        EXPECT_EQ(s.FolderPopup, c.folderPopup);
        EXPECT_EQ(s.CheckItemsVisible, c.checkItems);
        EXPECT_EQ(s.CheckAllEnabled, c.checkAll);
        EXPECT_EQ(s.UncheckAllEnabled, c.uncheckAll);
        EXPECT_EQ(s.OperationsVisible, c.operations);
        EXPECT_EQ(s.ViewVisible, c.view);
        EXPECT_EQ(s.Selected, c.selected);
    }
    EXPECT_EQ(BrowserOperationCaptionKey(boCopy, true), "ALS_NAVPANEL_COPY_SELECTED...");
    EXPECT_EQ(BrowserOperationCaptionKey(boDelete, false), "ALS_DELETE");
    EXPECT_EQ(BrowserKeyTarget(2, 4), -1);
    EXPECT_EQ(BrowserKeyTarget(0, 4), 4);
    EXPECT_EQ(BrowserKeyTarget(0, -1), -2);
}

TEST(BrowserOperationRules, DeleteListAndSingleRenameNames) {
    const QString longPath = "/p/" + QString(200, 'x') + ".jpg";
    EXPECT_EQ(DeletionListText({"/a.jpg"}), "\n/a.jpg\n");
    EXPECT_EQ(DeletionListText({"/a", "/b", "/c"}), "\n/a\n/b\n/c\n");
    EXPECT_EQ(DeletionListText({"/a", "/b", "/c", "/d"}), "\n/a\n/b\n/c\n/d\n");
    EXPECT_EQ(DeletionListText({"/a", "/b", "/c", "/d", "/e", "/f"}), "\n/a\n/b\n/c\n...\n/f\n");
    const QStringList shortened = DeletionListText({longPath}).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(shortened.size(), 1);
    EXPECT_EQ(shortened[0].size(), 120);
    EXPECT_TRUE(shortened[0].startsWith("/p/...xxx"));
    EXPECT_TRUE(shortened[0].endsWith("x.jpg"));

    const struct {
        const char* typed;
        const char* name;
    } names[] = {
        {"holiday", "holiday.jpg"},
        {"holiday.JPG", "holiday.JPG"},
        {"holiday.jpg", "holiday.jpg"},
        {"holiday.png", "holiday.png.jpg"},
        {"a/b", "ab.jpg"},
        {"../x.JPG", "..x.JPG"},
        {"..", ""},
        {"   ", ""},
    };
    for (const auto& n : names)
        EXPECT_EQ(SingleRenameName("/p/IMG_1.JPG", n.typed), QString(n.name)) << n.typed;
}

// The English texts for the scope of a test, as the program shows them.
struct TEnglish {
    std::shared_ptr<TMultiLangObj> Saved = CurrentLanguage();
    TEnglish() { LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng")); }
    ~TEnglish() { SetCurrentLanguage(Saved); }
};

TEST(BrowserOperationRules, AFailureIsNamedWithItsReasonTheFirstTwentyThenCounted) {
    const TEnglish english;
    const struct {
        TFileOpResult result;
        int error;
        const char* text;
    } reasons[] = {
        {TFileOpResult::SourceMissing, ENOENT, "not found"},
        {TFileOpResult::TargetExists, EEXIST, "a file of the new name is already there"},
        {TFileOpResult::BadName, 0, "the new name cannot be a file's name"},
        {TFileOpResult::Failed, EACCES, "permission denied"},
        {TFileOpResult::Failed, ENOSPC, "no space left on the disk"},
        {TFileOpResult::Failed, EROFS, "the disk is read-only"},
        {TFileOpResult::Failed, EIO, "read or write error on the disk"},
        {TFileOpResult::Failed, EEXIST, "no free name in the destination folder"},
        {TFileOpResult::Failed, 0, "the system gave no reason"},
    };
    for (const auto& r : reasons)
        EXPECT_EQ(FileOpFailureText(r.result, r.error), r.text) << r.text;

    // Why a turn failed: the file is gone, it is of a kind that is not turned, its header claims a picture
    // above the budget or more than its data holds, it is coded arithmetically, or its picture could not be
    // read.
    QTemporaryDir dir;
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("notes.jpg"), "not a picture at all"));
    const QByteArray jpeg = ovtest::readFile(ovtest::testFixture("cameras/Canon_40D.jpg"));
    ASSERT_TRUE(ovtest::writeFile(dir.filePath("cut.jpg"), jpeg.left(jpeg.size() / 3)));
    EXPECT_EQ(RotationFailureText(dir.filePath("gone.jpg")), "not found");
    EXPECT_EQ(RotationFailureText(dir.filePath("notes.jpg")),
              "only JPEG, PNG, BMP and TIFF pictures can be turned");
    EXPECT_EQ(RotationFailureText(dir.filePath("cut.jpg")), "its picture could not be read or turned");
    const QString huge = ovtest::copyInto(
        ovtest::testFixture("hostile/rotate-huge/00624_image01088_j_sof_dims.jpg"), dir.path());
    const QString damaged =
        ovtest::copyInto(ovtest::testFixture("hostile/png-length/01521_PNG_p_len.png"), dir.path());
    EXPECT_EQ(RotationFailureText(huge),
              "its picture is too large to be turned: it has more than 200 megapixels");
    EXPECT_EQ(RotationFailureText(damaged),
              "the file is damaged: its header claims a larger picture than its data holds");
    EXPECT_EQ(RotationFailureText(ovtest::testFixture("hostile/rotate-arith/landscape_6_arith.jpg")),
              "it is an arithmetic-coded JPEG, which cannot be turned here without changing its coding");

    // Nothing failed: the text alone. Else the files one a line, twenty of them, then how many more.
    EXPECT_EQ(FileRunNoticeText("2 of 2 files were copied.", {}), "2 of 2 files were copied.");
    QList<QPair<QString, QString>> failures;
    for (int i = 0; i < 25; ++i)
        failures.append({QString("/card/%1.jpg").arg(i), "the disk is read-only"});
    const QStringList lines = FileRunNoticeText("0 of 25 files were copied.", failures).split('\n');
    ASSERT_EQ(lines.size(), 3 + 20 + 1);
    EXPECT_EQ(lines[0], "0 of 25 files were copied.");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "These files were left as they were:");
    EXPECT_EQ(lines[3], "/card/0.jpg: the disk is read-only");
    EXPECT_EQ(lines[22], "/card/19.jpg: the disk is read-only");
    EXPECT_EQ(lines[23], "... and 5 more (all are listed in the program's log).");
}

// ---- In the main window ----

namespace {

QByteArray Hash(const QString& path) {
    return QCryptographicHash::hash(ovtest::readFile(path), QCryptographicHash::Sha256);
}

QStringList Names(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::NoSort);
    std::sort(names.begin(), names.end());
    return names;
}

// Answers every modal dialog that shows while it lives, each once, in order.
class TDialogAnswers {
public:
    explicit TDialogAnswers(std::function<void(QWidget& dialog, int n)> act) : FAct(std::move(act)) {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == FLast) return;
            FLast = modal;
            FAct(*modal, FCount++);
        });
        FTimer.start();
    }
    int Count() const { return FCount; }

private:
    QTimer FTimer;
    std::function<void(QWidget&, int)> FAct;
    QPointer<QWidget> FLast;
    int FCount = 0;
};

// The answers of the message boxes in order (their texts recorded); a box beyond them fails the test.
struct TBoxes {
    QStringList Texts;
    QList<int> Answers;
    QList<bool> Ticks;
    std::function<int(TGJMessage&)> Before = MessageDialogHook;
    TBoxes() {
        MessageDialogHook = [this](TGJMessage& box) {
            Texts << box.TextLabel()->text();
            if (Answers.isEmpty()) {
                ADD_FAILURE() << "unexpected box: " << box.TextLabel()->text().toStdString();
                return int(mrCancel);
            }
            const bool tick = Ticks.isEmpty() ? false : Ticks.takeFirst();
            if (tick && box.CheckBox()) box.CheckBox()->setChecked(true);
            return Answers.takeFirst();
        };
    }
    ~TBoxes() { MessageDialogHook = Before; }
};

// The main window over a folder of camera photos, its browser showing the folder.
struct TBrowserWindow {
    QString Folder;
    TOvMainForm Form;
    QStringList Notices;
    explicit TBrowserWindow(const QString& name,
                            const QStringList& cameras = {"Canon_40D", "Nikon_D70", "Pentax_K10D",
                                                          "Sony_HDR-HC3"}) {
        Folder = IncludeTrailingSlash(QDir::homePath() + "/Pictures/" + name);
        QDir().mkpath(Folder);
        for (const QString& c : cameras)
            ovtest::copyInto(ovtest::testFixture("cameras/" + c + ".jpg"), Folder);
        SettingsPath = ovtest::sandboxRoot() + "/settings/";
        QDir().mkpath(SettingsPath);
        PicturesPath = IncludeTrailingSlash(QDir::homePath() + "/Pictures");
        ovtest::QuietCloseSteps(Form);
        ovtest::ShowSidePanels();
        Form.BrowserOperations().OnFileOperationNotice = [this](const QString& caption, const QString& text) {
            Notices << caption + ": " + text;
        };
        Form.InitMainForm();
        Form.resize(1300, 800);
        Form.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
        Form.FirstActivation();
        Activated = ovtest::activate(Form);
        Form.TimerFirstImage()->stop();
        EXPECT_TRUE(Form.OpenBrowserFolder(Folder, QString(), false));
        EXPECT_TRUE(QTest::qWaitFor([&] { return Model().GetFileCount() >= cameras.size(); }, 10000));
        QApplication::processEvents();
    }
    ~TBrowserWindow() {
        SelectFilesHook = nullptr;
        Settings.UseRecycleBin = 1;
    }
    TStripModel& Model() { return Form.Browser()->Model(); }
    QString Path(const QString& camera) const { return Folder + camera + ".jpg"; }
    int Index(const QString& path) { return Model().IndexOfPath(path); }
    void Tick(const QStringList& paths) {
        for (int i = 0; i < Model().Count(); ++i)
            Model().SetItemChecked(i, false);
        for (const QString& p : paths)
            Model().SetItemChecked(Index(p), true);
    }
    // A key as the user presses it with the browser holding the keyboard.
    void Press(Qt::Key key) {
        Form.Browser()->setFocus();
        QApplication::processEvents();
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &Form, key);
        QApplication::processEvents();
    }
    void Run(const char* item) {
        Form.BrowserOperations().PopupMenu_BrowserPopup();
        QAction* a = Form.BrowserOperations().BrowserMenuItem(QString::fromLatin1(item));
        ASSERT_TRUE(a) << item;
        ASSERT_TRUE(a->isVisible()) << item;
        a->trigger();
        QApplication::processEvents();
    }
    // The folder chooser answers with folder (empty: cancelled).
    void AnswerFolder(const QString& folder) {
        SelectFilesHook = [folder](TFormSelectImage_OwnerInfo&, const QString&, QStringList& results,
                                   TSelectFilesKind) {
            results = folder.isEmpty() ? QStringList() : QStringList{folder};
            return !folder.isEmpty();
        };
    }
    bool Activated = false;
};

QString ExifTag(const QString& file, const char* tag) {
    return QString::fromUtf8(ovtest::runTool("exiftool", {"-s3", QString("-%1").arg(tag), file}).trimmed());
}

// Mean brightness of the four quarters of the picture as stored (no turn by its tag): where its light is.
QList<int> Quarters(const QString& file) {
    const QImage img = QImage(file).convertToFormat(QImage::Format_Grayscale8).scaled(40, 40);
    QList<int> q;
    for (int qy = 0; qy < 2; ++qy)
        for (int qx = 0; qx < 2; ++qx) {
            int sum = 0;
            for (int y = 0; y < 20; ++y)
                for (int x = 0; x < 20; ++x)
                    sum += qGray(img.pixel(qx * 20 + x, qy * 20 + y));
            q << sum / 400;
        }
    return q;
}

} // namespace

// The browser's cells follow its width: one column between the smallest thumbnail and 312, captions only from
// 1.3 times the smallest.
TEST(BrowserOperations, CellsFollowTheBrowsersWidth) {
    TBrowserWindow w("cells");
    TStripView* browser = w.Form.Browser();
    // Tall enough for the four photos in one column: no scroll bar takes its share.
    const struct {
        int width, cell;
        bool captions;
    } cases[] = {{60, 80, false},  {107, 103, false}, {108, 104, true}, {200, 196, true},
                 {315, 311, true}, {316, 312, true},  {600, 312, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        browser->resize(c.width, 2000);
        ASSERT_FALSE(browser->verticalScrollBar()->isVisible());
        w.Form.BrowserOperations().ImageBrowserResize();
        EXPECT_EQ(browser->CellSize(), QSize(c.cell, c.cell + 40));
        EXPECT_EQ(browser->CaptionsVisible(), c.captions);
    }
}

TEST(BrowserOperations, ClicksTickFilesAndTheHintCountsThem) {
    TBrowserWindow w("ticks");
    TStripModel& m = w.Model();
    TStripView* browser = w.Form.Browser();
    const int nikon = w.Index(w.Path("Nikon_D70"));
    ASSERT_GE(nikon, 0);
    // A left press anywhere on a photo ticks it; a second one unticks it.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->ItemRect(nikon).center());
    EXPECT_TRUE(m.Item(nikon).Checked);
    EXPECT_EQ(browser->toolTip(),
              QString("\"%1\"  (%2)").arg(w.Folder, FillLanguageText("ALS_NUM_OF_SELECTED", {"1", "4"})));
    // A double click opens the viewer and leaves the tick as it was.
    QStringList viewed;
    w.Form.OnViewImage = [&](const QString& p) { viewed << p; };
    const int canon = w.Index(w.Path("Canon_40D"));
    // As the window system sends it: a press and a release, then the double click and its release.
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->ItemRect(canon).center());
    QTest::mouseDClick(browser->viewport(), Qt::LeftButton, {}, browser->ItemRect(canon).center());
    EXPECT_FALSE(m.Item(canon).Checked);
    EXPECT_TRUE(m.Item(nikon).Checked);
    EXPECT_EQ(viewed, QStringList{w.Path("Canon_40D")});
    // The middle button ticks and views.
    const int pentax = w.Index(w.Path("Pentax_K10D"));
    QTest::mouseClick(browser->viewport(), Qt::MiddleButton, {}, browser->ItemRect(pentax).center());
    EXPECT_TRUE(m.Item(pentax).Checked);
    EXPECT_EQ(viewed.last(), w.Path("Pentax_K10D"));
    // The pop-up's check items.
    w.Run("menuBrowserSelectAll");
    EXPECT_EQ(m.GetCheckedCount(), 4);
    w.Run("menuBrowserInvertSelection");
    EXPECT_EQ(m.GetCheckedCount(), 0);
    w.Form.BrowserOperations().PopupMenu_BrowserPopup();
    EXPECT_FALSE(w.Form.BrowserOperations().BrowserMenuItem("menuBrowserUnSelectAll")->isEnabled());
    EXPECT_TRUE(browser->toolTip().endsWith(FillLanguageText("ALS_NUM_OF_SELECTED", {"0", "4"}) + ")"));
    // The browser's cells fill its width.
    EXPECT_EQ(browser->CellSize().height(), browser->CellSize().width() + 40);
}

TEST(BrowserOperations, RotatingTurnsThePicturesTheWayAskedAndKeepsTheirData) {
    TBrowserWindow w("rotate", {});
    // Pictures whose size fits their blocks (no question): a bright top-left quarter shows the turn.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        QImage img(640, 480, QImage::Format_RGB32);
        img.fill(Qt::black);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x)
                img.setPixel(x, y, qRgb(255, 255, 255));
        ASSERT_TRUE(img.save(w.Folder + name, "JPEG", 95));
    }
    // And one with a camera's EXIF that fits its blocks too (480 x 360 is not, it asks).
    const QString camera = ovtest::copyInto(ovtest::testFixture("cameras/Canon_PowerShot_S40.jpg"), w.Folder);
    w.Form.OpenBrowserFolder(w.Folder, QString(), false);
    QApplication::processEvents();
    ASSERT_EQ(w.Model().GetFileCount(), 4);
    // The time line holds one of them: it keeps its item and its time, and gets the new picture.
    w.Form.AddFilesToTimeline({w.Folder + "a.jpg"});
    ASSERT_EQ(w.Form.Timeline()->GetFileCount(), 1);
    const double timelineTime = w.Form.Timeline()->Model().Data(0)->DateTime;
    const QString oldKey = w.Form.Timeline()->Model().Data(0)->ThumbKey;

    // R turns clockwise, L counter-clockwise, the pop-up's flip by half a turn.
    w.Tick({w.Folder + "a.jpg", w.Folder + "b.jpg", w.Folder + "c.jpg"});
    ASSERT_TRUE(w.Activated) << "the window did not come to the front";
    w.Press(Qt::Key_R);
    EXPECT_EQ(QImage(w.Folder + "a.jpg").size(), QSize(480, 640));
    const QList<int> cw = Quarters(w.Folder + "b.jpg");
    EXPECT_GT(cw[1], 200); // the light quarter is now top right
    EXPECT_LT(cw[0], 60);
    w.Tick({w.Folder + "b.jpg"});
    w.Run("menuBrowserRotateCCW");
    EXPECT_GT(Quarters(w.Folder + "b.jpg")[0], 200); // back to top left
    w.Tick({w.Folder + "c.jpg"});
    w.Run("menuBrowserFlip");
    EXPECT_GT(Quarters(w.Folder + "c.jpg")[2], 200); // from top right to bottom left
    EXPECT_TRUE(w.Notices.isEmpty()) << w.Notices.join('\n').toStdString();
    EXPECT_EQ(w.Form.Timeline()->Model().Data(0)->DateTime, timelineTime);
    EXPECT_NE(w.Form.Timeline()->Model().Data(0)->ThumbKey, oldKey);

    // The camera file asks about its partial blocks once; "for the others too" and "do not crop" answer
    // for the rest of the run.
    const QString model = ExifTag(camera, "Model"), taken = ExifTag(camera, "DateTimeOriginal");
    const QString second = ovtest::copyInto(camera, w.Folder, "S40_copy.jpg");
    w.Form.OpenBrowserFolder(w.Folder, QString(), false);
    QApplication::processEvents();
    {
        TBoxes boxes;
        boxes.Answers = {mrNo};
        boxes.Ticks = {true};
        w.Tick({camera, second});
        w.Run("menuBrowserRotateCW");
        EXPECT_EQ(boxes.Texts.size(), 1);
    }
    EXPECT_EQ(BrowserCropChoice, 2);
    EXPECT_EQ(QImage(camera).size(), QSize(360, 480));
    EXPECT_EQ(QImage(second).size(), QSize(360, 480));
    EXPECT_EQ(ExifTag(camera, "Model"), model);
    EXPECT_EQ(ExifTag(camera, "DateTimeOriginal"), taken);
    BrowserCropChoice = 0;
    // Cancel with "for the others too" stops the run: nothing is turned, the notice says so.
    {
        const QByteArray before = Hash(camera);
        TBoxes boxes;
        boxes.Answers = {mrCancel};
        boxes.Ticks = {true};
        w.Tick({camera, second});
        w.Run("menuBrowserRotateCW");
        EXPECT_EQ(boxes.Texts.size(), 1);
        EXPECT_EQ(Hash(camera), before);
    }
    ASSERT_EQ(w.Notices.size(), 1);
    EXPECT_TRUE(w.Notices[0].contains(FillLanguageText("ALS_FILE_ROTATE_INFO", {"0", "2"})));
}

TEST(BrowserOperations, RenameOneFileThroughTheNameDialog) {
    TBrowserWindow w("rename-one");
    const QString nikon = w.Path("Nikon_D70"), canon = w.Path("Canon_40D");
    const QByteArray bytes = Hash(nikon);
    const QDateTime date = QFileInfo(nikon).lastModified();
    w.Form.AddFilesToTimeline({nikon, canon});
    TBoxes boxes;
    boxes.Answers = {mrOk};
    // The name of another file: refused, and the dialog asks again; then a name without extension.
    const TDialogAnswers answers([&](QWidget& dialog, int n) {
        auto* form = qobject_cast<TFormInputMCName*>(&dialog);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->windowTitle(), GetLanguageTextCap("ALS_FILE_RENAMING") + " - Nikon_D70.jpg");
        // After the clash the name typed comes back, to be mended rather than typed again.
        EXPECT_EQ(form->edColorName->text(), n == 0 ? "Nikon_D70.jpg" : "Canon_40D.jpg");
        form->edColorName->setText(n == 0 ? "Canon_40D.jpg" : "  holiday  ");
        QTest::mouseClick(form->btSave, Qt::LeftButton);
    });
    w.Tick({});
    w.Model().ClearSelection();
    w.Model().SetSelected(w.Index(nikon), true);
    ASSERT_TRUE(w.Activated) << "the window did not come to the front";
    w.Press(Qt::Key_F2);
    EXPECT_EQ(answers.Count(), 2);
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_EQ(boxes.Texts[0], GetLanguageText("ALS_FILE_EXISTS"));
    const QString renamed = w.Folder + "holiday.jpg";
    EXPECT_FALSE(QFileInfo::exists(nikon));
    EXPECT_EQ(Hash(renamed), bytes);
    EXPECT_EQ(Hash(canon), Hash(ovtest::testFixture("cameras/Canon_40D.jpg")));
    EXPECT_EQ(QFileInfo(renamed).lastModified(), date);
    // The browser and the time line show it under its new name.
    EXPECT_GE(w.Index(renamed), 0);
    EXPECT_GE(w.Form.Timeline()->Model().IndexOfPath(renamed), 0);
    EXPECT_GE(w.Form.Sync().FileIndexOf(renamed), 0);
    EXPECT_LT(w.Form.Sync().FileIndexOf(nikon), 0);
}

TEST(BrowserOperations, RenameTheTickedFilesWithATemplate) {
    TBrowserWindow w("rename-many", {"Canon_40D", "Nikon_D70", "Pentax_K10D", "Panasonic_DMC-FZ30"});
    // All four are from 2008; one name of the template is already taken.
    ovtest::writeFile(w.Folder + "2008.txt", "not a photo");
    const QString taken = w.Folder + "2008.jpg";
    ASSERT_TRUE(ovtest::writeFile(taken, "someone's file"));
    QMap<QString, QByteArray> before;
    QStringList ticked;
    for (const char* c : {"Canon_40D", "Nikon_D70", "Pentax_K10D"}) {
        ticked << w.Path(c);
        before.insert(c, Hash(w.Path(c)));
    }
    w.Form.OpenBrowserFolder(w.Folder, QString(), false);
    QApplication::processEvents();
    w.Tick(ticked);
    ovtest::whenModalShows([&](QWidget& dialog) {
        auto* form = qobject_cast<TFormRenaming*>(&dialog);
        ASSERT_TRUE(form);
        EXPECT_EQ(form->ListViewRenaming->topLevelItemCount(), 3);
        form->cmbTemplate->setEditText("[year4]");
        form->FinishPreview();
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    });
    w.Run("menuBrowserRename");
    // Clashes with the file that was there and inside the batch are numbered; nothing is replaced.
    EXPECT_EQ(ovtest::readFile(taken), "someone's file");
    EXPECT_EQ(Names(w.Folder), QStringList({"2008 [1].jpg", "2008 [2].jpg", "2008 [3].jpg", "2008.jpg",
                                            "2008.txt", "Panasonic_DMC-FZ30.jpg"}));
    QList<QByteArray> hashes;
    for (const char* n : {"2008 [1].jpg", "2008 [2].jpg", "2008 [3].jpg"})
        hashes << Hash(w.Folder + n);
    for (const QByteArray& h : before)
        EXPECT_TRUE(hashes.contains(h));
    EXPECT_TRUE(w.Notices.isEmpty()) << w.Notices.join('\n').toStdString();
    // The browser shows the folder as it now is.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Index(w.Folder + "2008 [3].jpg") >= 0; }, 10000));
    EXPECT_GE(w.Index(w.Folder + "2008 [3].jpg"), 0);
    EXPECT_LT(w.Index(w.Path("Canon_40D")), 0);
    EXPECT_EQ(GetRenameTemplate(Settings), "[year4]");
}

// Twelve photos of a party, eight named .JPG and four .jpg, beside a file the template's name already has:
// the preview shows each file the name the rename then gives it, numbers included.
TEST(BrowserOperations, TheRenamePreviewShowsTheNamesTheFilesGet) {
    TBrowserWindow w("rename-preview", {});
    QStringList ticked;
    QMap<QString, QByteArray> bytes;
    for (int i = 1; i <= 12; ++i) {
        const QString name = QString("IMG_%1.%2").arg(i, 4, 10, QChar('0')).arg(i <= 8 ? "JPG" : "jpg");
        // Each its own bytes (a tail after the picture), so each can be found after the rename.
        const QString path = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), w.Folder, name);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(name.toUtf8());
        f.close();
        ticked << path;
        bytes.insert(path, Hash(path));
    }
    ASSERT_TRUE(ovtest::writeFile(w.Folder + "2008-party.JPG", "someone's file"));
    w.Form.OpenBrowserFolder(w.Folder, QString(), false);
    ASSERT_TRUE(ovtest::waitFor([&] { return w.Model().GetFileCount() == 13; }));
    w.Tick(ticked);
    QMap<QString, QString> preview; // old path -> the name shown
    ovtest::whenModalShows([&](QWidget& dialog) {
        auto* form = qobject_cast<TFormRenaming*>(&dialog);
        ASSERT_TRUE(form);
        form->cmbTemplate->setEditText("[year4]-party");
        form->FinishPreview();
        for (int i = 0; i < form->ListViewRenaming->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = form->ListViewRenaming->topLevelItem(i);
            preview.insert(w.Folder + row->text(0), row->text(1));
        }
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    });
    w.Run("menuBrowserRename");
    ASSERT_EQ(preview.size(), 12);
    EXPECT_EQ(preview.value(ticked[0]), "2008-party [1].JPG");
    EXPECT_EQ(preview.value(ticked[7]), "2008-party [8].JPG");
    EXPECT_EQ(preview.value(ticked[8]), "2008-party.jpg");
    EXPECT_EQ(preview.value(ticked[11]), "2008-party [3].jpg");
    for (const QString& old : ticked) {
        SCOPED_TRACE(old.toStdString());
        EXPECT_FALSE(QFileInfo::exists(old));
        EXPECT_EQ(Hash(w.Folder + preview.value(old)), bytes.value(old));
    }
    EXPECT_EQ(ovtest::readFile(w.Folder + "2008-party.JPG"), "someone's file");
}

TEST(BrowserOperations, CopyAndMoveToAFolderNeverReplaceAndFollowTheFiles) {
    TBrowserWindow w("copy-move");
    const QString target = QDir::homePath() + "/Pictures/target/";
    QDir().mkpath(target);
    ASSERT_TRUE(ovtest::writeFile(target + "Canon_40D.jpg", "already there"));
    const QByteArray there = Hash(target + "Canon_40D.jpg");
    const QStringList three = {w.Path("Canon_40D"), w.Path("Nikon_D70"), w.Path("Pentax_K10D")};
    QMap<QString, QByteArray> sources;
    for (const QString& p : three)
        sources.insert(p, Hash(p));
    w.Form.AddFilesToTimeline(three);
    ASSERT_EQ(w.Form.Timeline()->GetFileCount(), 3);

    // The folder the files are in, reached through a link: nothing is copied or moved, all count as done.
    const QString link = QDir::homePath() + "/Pictures/link-to-copy-move";
    ASSERT_TRUE(QFile::link(ExcludeTrailingSlash(w.Folder), link));
    w.Tick(three);
    w.AnswerFolder(link + "/");
    w.Run("menuBrowserMove");
    EXPECT_EQ(Names(w.Folder).size(), 4);
    for (const QString& p : three)
        EXPECT_EQ(Hash(p), sources[p]);
    EXPECT_TRUE(w.Notices.isEmpty());

    // Copy (F5): the file that was there stays, the copy gets a numbered name.
    w.AnswerFolder(target);
    ASSERT_TRUE(w.Activated) << "the window did not come to the front";
    w.Press(Qt::Key_F5);
    EXPECT_EQ(Names(target),
              QStringList({"Canon_40D (1).jpg", "Canon_40D.jpg", "Nikon_D70.jpg", "Pentax_K10D.jpg"}));
    EXPECT_EQ(Hash(target + "Canon_40D.jpg"), there);
    EXPECT_EQ(Hash(target + "Canon_40D (1).jpg"), sources[w.Path("Canon_40D")]);
    EXPECT_EQ(w.Form.BrowserOperations().LastCopyMoveFolder, target);
    EXPECT_TRUE(w.Notices.isEmpty());

    // Move (F6) to another folder: the files leave the browser and the time line.
    const QString other = QDir::homePath() + "/Pictures/moved/";
    QDir().mkpath(other);
    w.AnswerFolder(other);
    w.Tick({w.Path("Canon_40D"), w.Path("Nikon_D70")});
    ASSERT_TRUE(w.Activated) << "the window did not come to the front";
    w.Press(Qt::Key_F6);
    EXPECT_EQ(Names(other), QStringList({"Canon_40D.jpg", "Nikon_D70.jpg"}));
    EXPECT_EQ(Hash(other + "Nikon_D70.jpg"), sources[w.Path("Nikon_D70")]);
    EXPECT_FALSE(QFileInfo::exists(w.Path("Nikon_D70")));
    EXPECT_LT(w.Index(w.Path("Nikon_D70")), 0);
    EXPECT_EQ(w.Form.Timeline()->GetFileCount(), 1);
    EXPECT_EQ(w.Form.Sync().FilesSelected.size(), 1u);
    EXPECT_LT(w.Form.Sync().FileIndexOf(w.Path("Canon_40D")), 0);

    // Cancelled: nothing happens.
    w.AnswerFolder(QString());
    w.Tick({w.Path("Pentax_K10D")});
    w.Run("menuBrowserMove");
    EXPECT_TRUE(QFileInfo::exists(w.Path("Pentax_K10D")));
    EXPECT_TRUE(w.Notices.isEmpty());
}

TEST(BrowserOperations, DeleteToTheTrashOrForGoodOnlyWhenTheUserSaysSo) {
    TBrowserWindow w("delete");
    const QStringList three = {w.Path("Canon_40D"), w.Path("Nikon_D70"), w.Path("Pentax_K10D")};
    QMap<QString, QByteArray> sources;
    for (const QString& p : three)
        sources.insert(p, Hash(p));
    w.Form.AddFilesToTimeline(three);
    Settings.UseRecycleBin = 1;

    // No: nothing is deleted, and the notice says 0 of 3.
    {
        TBoxes boxes;
        boxes.Answers = {mrNo};
        w.Tick(three);
        ASSERT_TRUE(w.Activated) << "the window did not come to the front";
        w.Press(Qt::Key_Delete);
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(boxes.Texts[0].contains(w.Path("Nikon_D70")));
    }
    for (const QString& p : three)
        EXPECT_EQ(Hash(p), sources[p]);
    ASSERT_EQ(w.Notices.size(), 1);
    EXPECT_TRUE(w.Notices[0].contains(FillLanguageText("ALS_FILE_DELETE_INFO", {"0", "3"})));

    // One file, No: no notice.
    {
        TBoxes boxes;
        boxes.Answers = {mrNo};
        w.Tick({three[0]});
        w.Run("menuBrowserDelete");
    }
    EXPECT_EQ(w.Notices.size(), 1);

    // The trash cannot be made: the file is not deleted for good unless the user says so, here No.
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    ASSERT_TRUE(QDir(trash).removeRecursively());
    ASSERT_TRUE(ovtest::writeFile(trash, "a file where the trash should be"));
    {
        TBoxes boxes;
        boxes.Answers = {mrYes, mrNo};
        w.Tick({three[0]});
        w.Run("menuBrowserDelete");
        EXPECT_EQ(boxes.Texts.size(), 2);
    }
    EXPECT_EQ(Hash(three[0]), sources[three[0]]);
    ASSERT_TRUE(QFile::remove(trash));

    // Yes, and "not again": two go to the trash and leave the browser and the time line.
    {
        TBoxes boxes;
        boxes.Answers = {mrYes};
        boxes.Ticks = {true};
        w.Tick({three[0], three[1]});
        w.Run("menuBrowserDelete");
    }
    EXPECT_FALSE(AskBeforeDelete);
    for (const QString& p : {three[0], three[1]}) {
        EXPECT_FALSE(QFileInfo::exists(p));
        EXPECT_EQ(Hash(trash + "/files/" + QFileInfo(p).fileName()), sources[p]);
        EXPECT_LT(w.Index(p), 0);
    }
    EXPECT_EQ(w.Form.Timeline()->GetFileCount(), 1);
    // The trash off: deleted for good, without asking now.
    Settings.UseRecycleBin = 0;
    w.Tick({three[2]});
    w.Run("menuBrowserDelete");
    EXPECT_FALSE(QFileInfo::exists(three[2]));
    EXPECT_FALSE(QFileInfo::exists(trash + "/files/" + QFileInfo(three[2]).fileName()));
    EXPECT_EQ(w.Form.Timeline()->GetFileCount(), 0);
}

// A photo put back by hand into the folder the browser shows (from the trash, or moved in from a folder
// nobody watches) is a new file there, as one made there is.
TEST(BrowserOperations, APhotoMovedBackIntoTheShownFolderComesBack) {
    TBrowserWindow w("moved-back");
    const QString nikon = w.Path("Nikon_D70"), canon = w.Path("Canon_40D");
    w.Form.AddFilesToTimeline({nikon, canon});
    Settings.UseRecycleBin = 1;
    {
        TBoxes boxes;
        boxes.Answers = {mrYes};
        w.Tick({nikon});
        w.Run("menuBrowserDelete");
    }
    ASSERT_LT(w.Index(nikon), 0);
    const QString trashed = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files/Nikon_D70.jpg";
    ASSERT_TRUE(QFileInfo::exists(trashed));
    const QString away = ovtest::sandboxRoot() + "/elsewhere/";
    ASSERT_TRUE(QDir().mkpath(away));
    ASSERT_TRUE(QFile::rename(canon, away + "Canon_40D.jpg"));
    ASSERT_TRUE(ovtest::waitFor([&] { return w.Index(canon) < 0; }, 15000));
    ASSERT_TRUE(QFile::rename(trashed, nikon));
    ASSERT_TRUE(QFile::rename(away + "Canon_40D.jpg", canon));
    EXPECT_TRUE(ovtest::waitFor([&] { return w.Index(nikon) >= 0 && w.Index(canon) >= 0; }, 15000));
}

// What the trash did not take is named with why; deleting it for good is offered only where the user may
// delete there.
TEST(BrowserOperations, AFileTheTrashDidNotTakeIsNamedWithWhyAndOfferedOnlyWhereItMayGo) {
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    TBrowserWindow w("trash-why", {"Canon_40D", "Nikon_D70"});
    Settings.UseRecycleBin = 1;
    AskBeforeDelete = false;
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    const QString photo = w.Path("Canon_40D");
    const QByteArray before = Hash(photo);

    // No trash can be made where it belongs: the question says why, and No keeps the file.
    ASSERT_TRUE(QDir(trash).removeRecursively());
    ASSERT_TRUE(ovtest::writeFile(trash, "a file where the trash should be"));
    {
        TBoxes boxes;
        boxes.Answers = {mrNo};
        w.Tick({photo});
        w.Run("menuBrowserDelete");
        ASSERT_EQ(boxes.Texts.size(), 1);
        // The system's reason, not only that the trash said no.
        EXPECT_TRUE(boxes.Texts[0].contains(photo + ": " + GetLanguageText("ALS_FILE_WHY_NO_TRASH") + " ("))
            << boxes.Texts[0].toStdString();
    }
    EXPECT_EQ(Hash(photo), before);
    ASSERT_TRUE(QFile::remove(trash));

    // A folder the user may not change: the trash cannot take the file, and deleting it for good would fail
    // the same way, so it is not offered (any box fails the test); the notice names the file and why.
    if (::geteuid() == 0) {
        w.Notices.clear();
        ovtest::ScopedUserRights::openForOthers({w.Folder});
        ASSERT_EQ(::chmod(QFile::encodeName(w.Folder).constData(), 0555), 0);
        {
            const TBoxes boxes;
            const ovtest::ScopedUserRights user;
            w.Tick({photo});
            w.Run("menuBrowserDelete");
        }
        ::chmod(QFile::encodeName(w.Folder).constData(), 0755);
        EXPECT_EQ(Hash(photo), before);
        ASSERT_EQ(w.Notices.size(), 1);
        EXPECT_TRUE(w.Notices[0].contains(photo)) << w.Notices[0].toStdString();
        EXPECT_TRUE(w.Notices[0].contains(TrashFailureText(EACCES))) << w.Notices[0].toStdString();
    }
    AskBeforeDelete = true;
}

TEST(BrowserOperations, KeysWorkOnTheBrowserButNotInTextFields) {
    TBrowserWindow w("keys");
    ASSERT_TRUE(w.Activated) << "the window did not come to the front";
    const QStringList all = {w.Path("Canon_40D"), w.Path("Nikon_D70")};
    QMap<QString, QByteArray> sources;
    for (const QString& p : all)
        sources.insert(p, Hash(p));
    w.Tick(all);
    // Del, L, R and F2 in a text field belong to it: no question, no turn, no dialog. Any box fails the test.
    auto* edit = new QLineEdit(w.Form.findChild<QWidget*>("PanelCenter"));
    edit->show();
    edit->setFocus();
    QApplication::processEvents();
    for (const Qt::Key key : {Qt::Key_L, Qt::Key_R, Qt::Key_Delete, Qt::Key_F2}) {
        QTest::keyClick(edit, key);
        QApplication::processEvents();
    }
    EXPECT_EQ(edit->text(), "lr");
    for (const QString& p : all)
        EXPECT_EQ(Hash(p), sources[p]);
    // With nothing ticked or selected a key does nothing.
    w.Tick({});
    w.Model().ClearSelection();
    w.Press(Qt::Key_Delete);
    EXPECT_TRUE(w.Notices.isEmpty());
    // Without files an operation says so.
    TBoxes boxes;
    boxes.Answers = {mrOk};
    w.Form.BrowserOperations().BrowserPopupTag = -1;
    w.Form.BrowserOperations().RunFileOperation(
        w.Form.BrowserOperations().BrowserMenuItem("menuBrowserCopy"));
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_EQ(boxes.Texts[0], GetLanguageText("cap_no_files_sel"));
}

// Del, L, R, F5 and F6 act only on the photo the user looks at: the browser's, with the keyboard in the
// browser. With the keyboard anywhere else, where a photo of its own may be chosen, they do nothing; F2 opens
// its name dialog, which names the file first, from anywhere but a text field. The folder question of F5 and
// F6 names what goes: the file, or how many.
TEST(BrowserOperations, KeysThatActOnTheBrowsersPhotoWorkOnlyWithTheKeyboardInTheBrowser) {
    TBrowserWindow w("keys-focus");
    ASSERT_TRUE(w.Activated) << "the window did not come to the front";
    const TEnglish english;
    // The browser's photo (its size fits its blocks: no crop question) is selected there, nothing ticked.
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(Qt::darkGreen);
    const QString photo = w.Folder + "a.jpg";
    ASSERT_TRUE(img.save(photo, "JPEG", 90));
    ASSERT_TRUE(w.Form.OpenBrowserFolder(w.Folder, QString(), false));
    ASSERT_TRUE(ovtest::waitFor([&] { return w.Index(photo) >= 0; }));
    w.Tick({});
    w.Model().ClearSelection();
    w.Model().SetSelected(w.Index(photo), true);
    // The time line holds other photos; one of them is picked there with the mouse.
    const QStringList timeline = {w.Path("Nikon_D70"), w.Path("Pentax_K10D")};
    w.Form.AddFilesToTimeline(timeline);
    TStripView* strip = w.Form.Timeline();
    ASSERT_EQ(strip->GetFileCount(), 2);
    // The one the right panel does not show yet; the panel shows it a moment after the click, and the test
    // goes on from there (else that moment could come in the middle of the keys).
    const TTimeSyncModel& sync = w.Form.Sync();
    const int clicked = sync.FileIndexOf(strip->Model().Data(0)->FullPath) == sync.CurrentFileIndex ? 1 : 0;
    const int clickedFile = sync.FileIndexOf(strip->Model().Data(clicked)->FullPath);
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, strip->ItemRect(clicked).center());
    ASSERT_TRUE(ovtest::waitFor([&] { return sync.CurrentFileIndex == clickedFile; }));
    QMap<QString, QByteArray> before;
    for (const QString& p : timeline)
        before.insert(p, Hash(p));
    before.insert(photo, Hash(photo));
    auto unchanged = [&] {
        for (auto it = before.begin(); it != before.end(); ++it)
            if (!QFileInfo::exists(it.key()) || Hash(it.key()) != it.value()) return false;
        return true;
    };

    // The right panel's own controls and a text field of it: the alias of the folder shown there.
    QWidget* right = w.Form.findChild<QWidget*>("PanelRight");
    ASSERT_TRUE(right);
    QWidget* button = nullptr;
    for (QWidget* c : right->findChildren<QWidget*>())
        if (!button && c->isVisible() && c->isEnabled() && (c->focusPolicy() & Qt::TabFocus) &&
            !qobject_cast<QLineEdit*>(c) && !qobject_cast<QAbstractSpinBox*>(c))
            button = c;
    ASSERT_TRUE(button) << "no control of the right panel takes the keyboard";
    auto* alias = w.Form.findChild<QLineEdit*>("edFolderAlias");
    auto* sources = w.Form.findChild<QTreeWidget*>("FileTree");
    ASSERT_TRUE(alias && sources && w.Form.BrowserSetup().FolderTree());
    const struct {
        const char* Panel;
        QWidget* Widget;
    } elsewhere[] = {{"folder tree", w.Form.BrowserSetup().FolderTree()->TreeView()},
                     {"time line", strip},
                     {"source list", sources},
                     {"right panel", button},
                     {"text field", alias}};
    QStringList titles;
    SelectFilesHook = [&titles](TFormSelectImage_OwnerInfo& info, const QString&, QStringList&,
                                TSelectFilesKind) {
        titles << info.Title;
        return false;
    };
    QStringList named;
    const TDialogAnswers answers([&named](QWidget& dialog, int) {
        named << dialog.windowTitle();
        dialog.close();
    });
    for (const auto& e : elsewhere) {
        SCOPED_TRACE(e.Panel);
        // A text field shows only for a folder: the folder of the time line's photos.
        if (e.Widget == alias) {
            sources->setCurrentItem(sources->topLevelItem(0));
            ASSERT_TRUE(ovtest::waitFor([&] { return alias->isVisible(); }));
        }
        e.Widget->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), e.Widget);
        TBoxes boxes; // any question fails the test
        for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_L, Qt::Key_R, Qt::Key_F5, Qt::Key_F6}) {
            QTest::keyClick(QApplication::focusWidget(), key);
            QApplication::processEvents();
        }
        EXPECT_TRUE(boxes.Texts.isEmpty());
        EXPECT_TRUE(unchanged());
        EXPECT_TRUE(w.Notices.isEmpty()) << w.Notices.join('\n').toStdString();
        EXPECT_EQ(titles, QStringList());
        // F2 names the browser's photo in its dialog (closed here), but not from a text field.
        const int was = int(named.size());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        QApplication::processEvents();
        EXPECT_EQ(named.size(), was + (e.Widget == alias ? 0 : 1));
        if (named.size() > was) {
            EXPECT_TRUE(named.last().endsWith(" - a.jpg")) << named.last().toStdString();
        }
        ASSERT_TRUE(ovtest::activate(w.Form));
    }
    EXPECT_TRUE(alias->text().contains("lr")); // the field kept its letters

    // In the browser they act on its photo: R turns it, F5 and F6 ask for a folder naming it, Del asks before
    // it goes.
    w.Press(Qt::Key_R);
    EXPECT_EQ(QImage(photo).size(), QSize(480, 640));
    for (const QString& p : timeline)
        EXPECT_EQ(Hash(p), before[p]);
    w.Press(Qt::Key_F5);
    w.Press(Qt::Key_F6);
    EXPECT_EQ(titles, QStringList({R"(Choose the folder to copy "a.jpg" to)",
                                   R"(Choose the folder to move "a.jpg" to)"}));
    {
        TBoxes boxes;
        boxes.Answers = {mrNo};
        w.Press(Qt::Key_Delete);
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(boxes.Texts[0].contains(photo));
        EXPECT_FALSE(boxes.Texts[0].contains(timeline[0]));
    }
    // Ticked photos are counted.
    w.Tick({photo, w.Path("Canon_40D")});
    titles.clear();
    w.Press(Qt::Key_F6);
    EXPECT_EQ(titles, QStringList{"Choose the folder to move the 2 files to"});
}

TEST(BrowserOperations, ABatchRenameOfMoreThanNineFilesShowsTheWaitPanelAndNumbersInOrder) {
    TBrowserWindow w("rename-panel", {});
    QWidget* panel = w.Form.findChild<QWidget*>("PanelWait");
    ASSERT_TRUE(panel);
    struct TShowCounter : QObject {
        int Shown = 0;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Show) ++Shown;
            return false;
        }
    } counter;
    panel->installEventFilter(&counter);
    for (const int n : {9, 10}) {
        SCOPED_TRACE(n);
        const QString folder = w.Folder + QString::number(n) + "/";
        QStringList files;
        for (int i = 0; i < n; ++i) {
            files << folder + QString("f%1.jpg").arg(QChar('a' + i));
            ASSERT_TRUE(ovtest::writeFile(files.last(), QByteArray::number(i)));
        }
        const int before = counter.Shown;
        int done = 0;
        bool cancelled = false;
        QString keep = files[3];
        w.Form.BrowserOperations().RenameFiles(files, "[counter]", done, keep, cancelled);
        EXPECT_EQ(done, n);
        EXPECT_FALSE(cancelled);
        EXPECT_EQ(counter.Shown - before, n > 9 ? 1 : 0);
        EXPECT_FALSE(panel->isVisible());
        // The counter has the digits of the count; the followed file is found under its new name.
        const QString first = n > 9 ? "01.jpg" : "1.jpg";
        EXPECT_EQ(ovtest::readFile(folder + first), "0");
        EXPECT_EQ(keep, folder + (n > 9 ? "04.jpg" : "4.jpg"));
        EXPECT_EQ(ovtest::readFile(keep), "3");
    }
}

TEST(BrowserOperations, TurningUprightByTheStoredOrientationAsksOnceAndSaysWhatItDid) {
    TBrowserWindow w("autorotate", {});
    QStringList files;
    for (const int o : {1, 6, 8})
        files << ovtest::copyInto(ovtest::testFixture(QString("orientation/landscape_%1.jpg").arg(o)),
                                  w.Folder);
    const QByteArray upright = Hash(files[0]);
    w.Form.OpenBrowserFolder(w.Folder, QString(), false);
    QApplication::processEvents();
    w.Tick(files);
    {
        TBoxes boxes;
        boxes.Answers = {mrYes};
        boxes.Ticks = {true};
        w.Run("menuBrowserAutorotate");
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_EQ(boxes.Texts[0], FillLanguageText("ALS_AUTOROTATE_QUESTION", {"3"}));
    }
    EXPECT_FALSE(AskBeforeAutorotate);
    // The two turned files are stored upright now; the upright one is left as it was.
    EXPECT_EQ(Hash(files[0]), upright);
    for (const QString& f : {files[1], files[2]})
        EXPECT_EQ(QImage(f).size(), QSize(600, 450)) << f.toStdString();
    ASSERT_EQ(w.Notices.size(), 1);
    EXPECT_TRUE(w.Notices[0].endsWith(FillLanguageText("ALS_AUTOROTATE_FOLDER_RESULT", {"2", "3"})));
    // Again, without the question: nothing is left to turn.
    w.Tick(files);
    w.Run("menuBrowserAutorotate");
    ASSERT_EQ(w.Notices.size(), 2);
    EXPECT_TRUE(w.Notices[1].endsWith(GetLanguageText("ALS_NO_FILES_TO_ROTATE")));
    // One file is asked about as one.
    const TEnglish english;
    AskBeforeAutorotate = true;
    {
        TBoxes boxes;
        boxes.Answers = {mrNo};
        w.Tick({files[1]});
        w.Run("menuBrowserAutorotate");
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_EQ(boxes.Texts[0], "Turn the file upright by the orientation its camera stored? The picture "
                                  "is turned without loss.");
    }
}

// A file the operation could not handle is named in the closing notice with the reason the system gave: no
// rights in the target folder, a copy that came out short, a folder the user may not change.
TEST(BrowserOperations, TheClosingNoticeNamesEachFileThatFailedWithItsReason) {
    const TEnglish english;
    TBrowserWindow w("failures");
    const QString closed = QDir::homePath() + "/Pictures/closed/",
                  open = QDir::homePath() + "/Pictures/open/";
    QDir().mkpath(closed);
    QDir().mkpath(open);
    ovtest::ScopedUserRights::openForOthers({w.Folder, closed, open});
    ::chmod(QFile::encodeName(closed).constData(), 0555);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    const QString canon = w.Path("Canon_40D"), nikon = w.Path("Nikon_D70");
    const QString denied = GetLanguageText("ALS_ERROR_ACCESS_DENIED");
    const auto notice = [](const QString& caption, const QString& text, const QStringList& failed) {
        return caption + ": " + text + "\n\nThese files were left as they were:\n" + failed.join('\n');
    };
    const auto run = [&](const char* item) {
        ovtest::ScopedUserRights user;
        w.Run(item);
    };

    // Copy (F5) and move (F6) into a folder the user may not write in.
    w.Tick({canon, nikon});
    w.AnswerFolder(closed);
    run("menuBrowserCopy");
    ASSERT_EQ(w.Notices.size(), 1);
    EXPECT_EQ(w.Notices.takeFirst(), notice("Copy the ticked files to a folder", "0 of 2 files were copied.",
                                            {canon + ": " + denied, nikon + ": " + denied}));
    w.Tick({canon});
    run("menuBrowserMove");
    ASSERT_EQ(w.Notices.size(), 1);
    EXPECT_EQ(w.Notices.takeFirst(), notice("Move the ticked files to a folder", "0 of 1 files were moved.",
                                            {canon + ": " + denied}));
    EXPECT_TRUE(QFileInfo::exists(canon));

    // Copies that come out short, as on a full disk that says nothing.
    w.Tick({canon, nikon});
    w.AnswerFolder(open);
    SetCopyFaultForTest(1);
    run("menuBrowserCopy");
    SetCopyFaultForTest(0);
    EXPECT_TRUE(QDir(open).entryList(QDir::Files).isEmpty());
    ASSERT_EQ(w.Notices.size(), 1);
    const QString io = GetLanguageText("ALS_ERROR_DISK_IO");
    EXPECT_EQ(w.Notices.takeFirst(), notice("Copy the ticked files to a folder", "0 of 2 files were copied.",
                                            {canon + ": " + io, nikon + ": " + io}));

    // Rotating, renaming and deleting in a folder the user may not change.
    ::chmod(QFile::encodeName(w.Folder).constData(), 0555);
    {
        TBoxes boxes;
        // The picture's partial blocks stay, asked again when the one file is tried a second time.
        boxes.Answers = {mrNo, mrNo};
        w.Tick({canon});
        run("menuBrowserRotateCW");
    }
    ASSERT_EQ(w.Notices.size(), 1);
    EXPECT_EQ(w.Notices.takeFirst(),
              notice("Rotate right", "0 of 1 files were rotated.", {canon + ": " + denied}));
    Settings.UseRecycleBin = 0;
    {
        TBoxes boxes;
        boxes.Answers = {mrYes};
        w.Tick({canon, nikon});
        run("menuBrowserDelete");
    }
    ASSERT_EQ(w.Notices.size(), 1);
    EXPECT_EQ(w.Notices.takeFirst(), notice("Delete the ticked files", "0 of 2 files were deleted.",
                                            {canon + ": " + denied, nikon + ": " + denied}));
    ovtest::whenModalShows([&](QWidget& dialog) {
        auto* form = qobject_cast<TFormRenaming*>(&dialog);
        ASSERT_TRUE(form);
        form->cmbTemplate->setEditText("party");
        QTest::mouseClick(form->BitBtn1, Qt::LeftButton);
    });
    w.Tick({canon, nikon});
    run("menuBrowserRename");
    ::chmod(QFile::encodeName(w.Folder).constData(), 0755);
    ASSERT_EQ(w.Notices.size(), 1);
    EXPECT_EQ(w.Notices.takeFirst(), notice("Rename the ticked files", "0 of 2 files were renamed.",
                                            {canon + ": " + denied, nikon + ": " + denied}));
    EXPECT_TRUE(QFileInfo::exists(canon));
    EXPECT_TRUE(QFileInfo::exists(nikon));
}
