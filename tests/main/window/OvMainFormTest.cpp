#include "main/window/OvMainForm.h"
#include "browser/strip/StripView.h"
#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/DayCounts.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/StartupParams.h"
#include "controls/Glyphs.h"
#include "controls/InfoMessage.h"
#include "controls/Messages.h"
#include "controls/QProgBar.h"
#include "controls/SlideBar.h"
#include "main/app/Restart.h"
#include "main/dialogs/SilencedQuestions.h"
#include "main/saving/SaveRun.h"
#include "main/saving/Saving.h"
#include "main/timeline/ShiftEditor.h"
#include "main/timeline/TimelineGroups.h"
#include "main/window/MainMenus.h"
#include "main/window/SidePanels.h"
#include "platform/metadata/ExifDatePatch.h"
#include "platform/shell/ShellPaths.h"
#include "support/MainWindowTesting.h"
#include "support/TestSupport.h"
#include "viewing/InfoFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QColorSpace>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QScrollBar>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWheelEvent>
#include <QWindow>
#include <cerrno>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
const double Sec = 1.0 / 86400.0;
// The event: two days, one camera's clock 1 h 2 min 3 s behind the other's.
const double EventStart = QDateTimeToDays(QDateTime(QDate(2026, 5, 9), QTime(17, 0, 0)));
const int OffsetSeconds = 3723;

QString ExifTime(double t) {
    return DaysToQDateTime(t).toString("yyyy:MM:dd HH:mm:ss");
}

// A small JPEG with the camera and the capture time in its EXIF data.
QString MakePhoto(const QString& dir, const QString& name, const char* make, const char* model, double t,
                  QColor colour) {
    QDir().mkpath(dir);
    const QString path = dir + "/" + name;
    QImage img(96, 64, QImage::Format_RGB32);
    img.fill(colour);
    if (!img.save(path, "JPEG", 80)) return QString();
    int code = -1;
    ovtest::runTool("exiv2",
                    {"-M", QString("set Exif.Image.Make Ascii %1").arg(make), "-M",
                     QString("set Exif.Image.Model Ascii %1").arg(model), "-M",
                     "set Exif.Photo.DateTimeOriginal Ascii " + ExifTime(t), path},
                    &code);
    return code == 0 ? path : QString();
}

struct Event {
    QString CamA, CamB;
    QStringList A, B;
};

// Shared moments every 40 minutes from 17:00 across midnight; each camera misses some.
Event MakeEvent(const QString& root) {
    Event e;
    e.CamA = root + "/canon/";
    e.CamB = root + "/nikon/";
    for (int i = 0; i < 14; ++i) {
        const double t = EventStart + i * 2400 * Sec + (i % 3) * 7 * Sec;
        if (i % 5 != 3)
            e.A << MakePhoto(e.CamA, QString("IMG_%1.jpg").arg(100 + i), "Canon", "Canon EOS 5D", t,
                             QColor(200, 180, 120));
        if (i % 4 != 1)
            e.B << MakePhoto(e.CamB, QString("DSC_%1.jpg").arg(500 + i), "NIKON CORPORATION", "NIKON D70",
                             t - OffsetSeconds * Sec + 1 * Sec, QColor(120, 160, 200));
    }
    return e;
}

const Event& SharedEvent() {
    static const Event e = MakeEvent(ovtest::sandboxRoot() + "/event");
    return e;
}

// Answers every box with `answer` and notes the text keys asked, and whether each had the box that silences
// it.
struct BoxAnswers {
    QStringList Asked;
    std::vector<bool> Silenceable; // (a QList<bool> compared empty trips the sanitizer inside Qt)
    int Answer = mrNo;
    bool Tick = false;
    BoxAnswers() {
        MessageDialogHook = [this](TGJMessage& box) {
            Asked << box.TextLabel()->text();
            Silenceable.push_back(box.CheckBox() && !box.CheckBox()->isHidden());
            if (Tick && box.CheckBox()) box.CheckBox()->setChecked(true);
            return Answer;
        };
    }
    ~BoxAnswers() { MessageDialogHook = nullptr; }
};

// A window with its process-wide close steps replaced.
struct Window {
    TOvMainForm Form;
    QStringList Closed;
    Window() {
        SettingsPath = ovtest::sandboxRoot() + "/settings/";
        QDir().mkpath(SettingsPath);
        Form.SaveSettings = [] { return true; };
        Form.CloseSteps.FreeSessions = [this] {
            Closed << (Form.Timeline() ? "sessions while the strips run" : "sessions");
        };
        Form.CloseSteps.WriteSettings = [this] { Closed << "settings"; };
        Form.CloseSteps.EmptyCaches = [this] { Closed << "caches"; };
        Form.CloseSteps.MarkNormalClose = [this] { Closed << "mark"; };
        Form.CloseSteps.DeleteStartFolder = nullptr;
        ovtest::ShowSidePanels();
        ovtest::ShowStarted(Form);
    }
};

// With OV_SHOT_DIR set (a run under X), the screen is saved there for a look.
void Screenshot(TOvMainForm& f, const QString& name) {
    const QString dir = qEnvironmentVariable("OV_SHOT_DIR");
    if (dir.isEmpty()) return;
    f.raise();
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
        QTest::qWait(30);
    }
    ovtest::runTool("import", {"-window", "root", dir + "/" + name + ".png"});
}

QStringList FolderOrder(TOvMainForm& f) {
    QStringList out;
    const TStripModel& m = f.Timeline()->Model();
    for (int i = 0; i < m.Count(); ++i)
        out << (m.Data(i)->FullPath.contains("/canon/") ? "A" : "B");
    return out;
}

double ShiftSeconds(TOvMainForm& f, int folder) {
    return double(f.Sync().FoldersSelected[size_t(folder)].Shift * 86400.0L);
}
} // namespace

TEST(OvMainForm, TwoCamerasAlignedOnOneTimeLineGroupedByDay) {
    const Event& e = SharedEvent();
    ASSERT_FALSE(e.A.contains(QString()));
    ASSERT_FALSE(e.B.contains(QString()));
    Window w;
    TOvMainForm& f = w.Form;
    EXPECT_TRUE(f.EmptyCaptionVisible() || f.Timeline()->GetFileCount() == 0);
    BoxAnswers boxes;
    boxes.Answer = mrYes;
    boxes.Tick = true;

    f.AddFolderFiles(e.CamA);
    EXPECT_TRUE(boxes.Asked.isEmpty()); // the first folder asks nothing
    EXPECT_FALSE(f.EmptyCaptionVisible());
    // The wait panel stays out of the question's way (it would stand half behind it) and comes back for the
    // reading after it.
    QWidget* waitPanel = f.findChild<QWidget*>("PanelWait");
    ASSERT_TRUE(waitPanel);
    int panelShown = 0;
    struct TShowCount : QObject {
        int* Count;
        bool eventFilter(QObject*, QEvent* ev) override {
            *Count += ev->type() == QEvent::Show;
            return false;
        }
    } showCount;
    showCount.Count = &panelShown;
    waitPanel->installEventFilter(&showCount);
    const std::function<int(TGJMessage&)> answer = MessageDialogHook;
    MessageDialogHook = [&](TGJMessage& box) {
        EXPECT_FALSE(waitPanel->isVisible());
        EXPECT_EQ(panelShown, 1);
        return answer(box);
    };
    f.AddFolderFiles(e.CamB);
    EXPECT_EQ(panelShown, 2);
    EXPECT_FALSE(waitPanel->isVisible());
    MessageDialogHook = answer;
    EXPECT_EQ(boxes.Asked.size(), 1);
    EXPECT_EQ(readIniEntryInteger("Ask_auto_align", 1), 0); // the ticked box
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 2u);
    EXPECT_EQ(f.Sync().ReferenceFolderIndex(), 0);
    EXPECT_NEAR(ShiftSeconds(f, 1), OffsetSeconds - 1, 3);
    EXPECT_FALSE(f.IsBusy());

    // Sorted by corrected time, the cameras interleave, in a group per day.
    const TStripModel& m = f.Timeline()->Model();
    ASSERT_EQ(m.Count(), e.A.size() + e.B.size());
    for (int i = 1; i < m.Count(); ++i)
        EXPECT_LE(m.Data(i - 1)->DateTime, m.Data(i)->DateTime);
    const QString order = FolderOrder(f).join("");
    EXPECT_TRUE(order.contains("ABA") || order.contains("BAB")) << order.toStdString();
    ASSERT_EQ(m.GroupCount(), 2);
    EXPECT_EQ(m.Group(0).Caption, QLocale::system().toString(QDate(2026, 5, 9), QLocale::LongFormat));
    EXPECT_EQ(m.Group(1).Caption, QLocale::system().toString(QDate(2026, 5, 10), QLocale::LongFormat));

    // The source tree: both cameras by alias, files by time.
    ASSERT_EQ(f.FileTree()->topLevelItemCount(), 2);
    EXPECT_TRUE(f.FileTree()->topLevelItem(0)->text(0).startsWith("EOS 5D ("));
    EXPECT_TRUE(f.FileTree()->topLevelItem(1)->text(0).startsWith("D70 ("));
    EXPECT_EQ(f.FileTree()->topLevelItem(1)->childCount(), e.B.size());

    // Both colour bands are painted.
    const QImage shot = f.Timeline()->viewport()->grab().toImage();
    int first = 0, second = 0;
    const QRgb firstColour = FolderBandColor(2, 0, false)->rgb() & 0xFFFFFF;
    const QRgb secondColour = FolderBandColor(2, 1, false)->rgb() & 0xFFFFFF;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb c = shot.pixel(x, y) & 0xFFFFFF;
            first += c == firstColour;
            second += c == secondColour;
        }
    EXPECT_GT(first, 50);
    EXPECT_GT(second, 50);
    Screenshot(f, "aligned");

    // The same files again change nothing and ask nothing.
    f.AddFolderFiles(e.CamB);
    EXPECT_EQ(boxes.Asked.size(), 1);
    EXPECT_EQ(m.Count(), e.A.size() + e.B.size());

    // Clearing empties everything and shows the empty message.
    f.menuClearSrcClick();
    EXPECT_EQ(f.Timeline()->GetFileCount(), 0);
    EXPECT_TRUE(f.Sync().FoldersSelected.empty());
    EXPECT_EQ(f.FileTree()->topLevelItemCount(), 0);
    EXPECT_TRUE(f.EmptyCaptionVisible());
    writeIniEntryInteger("Ask_auto_align", 1);
}

TEST(OvMainForm, DraggingAnImageMovesItsCamera) {
    const Event& e = SharedEvent();
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    boxes.Answer = mrNo; // no automatic alignment: the drag does it
    f.AddFolderFiles(e.CamA);
    f.AddFolderFiles(e.CamB);
    ASSERT_EQ(ShiftSeconds(f, 1), 0);
    Screenshot(f, "before-drag");
    TStripView* tl = f.Timeline();
    tl->SetCellSize(QSize(120, 120));
    QApplication::processEvents();

    // Drag the second camera's image of moment 2 onto the first camera's image of the same moment.
    const QString dragged = e.CamB + "DSC_502.jpg";
    const QString target = e.CamA + "IMG_102.jpg";
    const int from = tl->Model().IndexOfPath(dragged);
    const int onto = tl->Model().IndexOfPath(target);
    ASSERT_GE(from, 0);
    ASSERT_GE(onto, 0);
    tl->EnsureVisible(from);
    QApplication::processEvents();
    // The strip makes the drag's data; the platform's drag loop is stood in for by the events it delivers.
    tl->Model().ClearSelection();
    tl->Model().SetSelected(from, true);
    std::unique_ptr<QMimeData> data(tl->OnMakeDragData({from}));
    ASSERT_TRUE(data);
    EXPECT_FALSE(data->hasUrls()); // no file list leaves the program
    QWidget* vp = tl->viewport();
    auto deliver = [&](QEvent::Type type, const QPoint& pos) {
        if (type == QEvent::DragEnter) {
            QDragEnterEvent ev(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
            QApplication::sendEvent(vp, &ev);
            return ev.isAccepted();
        }
        if (type == QEvent::DragMove) {
            QDragMoveEvent ev(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
            QApplication::sendEvent(vp, &ev);
            return ev.isAccepted();
        }
        QDropEvent ev(pos, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton, {});
        QApplication::sendEvent(vp, &ev);
        return ev.isAccepted();
    };
    // First over an image of its own camera (refused), out of the time line (nothing), then onto the target.
    const int own = tl->Model().IndexOfPath(e.CamB + "DSC_503.jpg");
    tl->EnsureVisible(own);
    EXPECT_TRUE(deliver(QEvent::DragEnter, tl->ItemRect(own).center()));
    EXPECT_FALSE(deliver(QEvent::DragMove, tl->ItemRect(own).center()));
    EXPECT_EQ(tl->Model().Data(own)->Opacity, 50); // the dragged camera is dimmed
    QDragLeaveEvent leave;
    QApplication::sendEvent(vp, &leave);
    EXPECT_EQ(ShiftSeconds(f, 1), 0);
    tl->EnsureVisible(onto);
    const QPoint end = tl->ItemRect(onto).center();
    EXPECT_TRUE(deliver(QEvent::DragEnter, end));
    EXPECT_TRUE(deliver(QEvent::DragMove, end));
    EXPECT_TRUE(f.TimelineHeader().contains(target));
    EXPECT_TRUE(deliver(QEvent::Drop, end));
    // The camera moves at the drop's end, and the re-sort after it forgets the image aligned last.
    ASSERT_TRUE(ovtest::waitFor([&] { return ShiftSeconds(f, 1) != 0 && f.Drag().LastAlignedPath.isEmpty(); },
                                10000));

    // Dropped onto the image: one second after it, and the whole camera moved.
    double dt = 0, tt = 0;
    TStripTimeline access(tl->Model());
    ASSERT_TRUE(access.ItemDateTime(dragged, dt));
    ASSERT_TRUE(access.ItemDateTime(target, tt));
    EXPECT_NEAR((dt - tt) * 86400, 1, 1e-3);
    EXPECT_NEAR(ShiftSeconds(f, 1), OffsetSeconds, 0.5);
    Screenshot(f, "after-drag");
    EXPECT_EQ(f.Drag().LastAlignedPath, QString()); // forgotten after the re-sort
    for (int i = 1; i < tl->Model().Count(); ++i)
        EXPECT_LE(tl->Model().Data(i - 1)->DateTime, tl->Model().Data(i)->DateTime);
    for (int i = 0; i < tl->Model().Count(); ++i)
        EXPECT_EQ(tl->Model().Data(i)->Opacity, 255);
}

TEST(OvMainForm, ReferenceBoxAndMenuTargets) {
    const Event& e = SharedEvent();
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    f.AddFolderFiles(e.CamA);
    f.AddFolderFiles(e.CamB);

    // Use as source, then as target after: the source lands one second after the picked image.
    f.PickedImagePath = e.CamB + "DSC_504.jpg";
    f.pmUseAsSourceClick();
    f.Timeline()->Resort(); // a re-sort keeps the items and so the source
    EXPECT_EQ(f.SourceImagePath, e.CamB + "DSC_504.jpg");
    f.PickedImagePath = e.CamB + "DSC_505.jpg";
    EXPECT_FALSE(f.CanUseAsTarget()); // same camera
    f.PickedImagePath = e.CamA + "IMG_104.jpg";
    ASSERT_TRUE(f.CanUseAsTarget());
    f.pmUseAsTargetClick(1);
    EXPECT_NEAR(ShiftSeconds(f, 1), OffsetSeconds, 0.5);
    EXPECT_TRUE(f.SourceImagePath.isEmpty());

    // Making the second camera the reference moves the first by minus that shift.
    f.Sync().CurrentFolderIndex = 1;
    f.Sync().CurrentFileIndex = -1;
    f.cbLockDatetimeClick(true);
    EXPECT_EQ(f.Sync().ReferenceFolderIndex(), 1);
    EXPECT_NEAR(ShiftSeconds(f, 0), -OffsetSeconds, 0.5);
    EXPECT_EQ(ShiftSeconds(f, 1), 0);
    EXPECT_FALSE(f.sbEditDateTimeClick()); // the reference refuses the editors
    // Unticking with two folders is refused and the box ticked again.
    bool reticked = false;
    f.SetLockDatetimeChecked = [&](bool checked) { reticked = checked && f.LockDatetimeChangeMark; };
    f.cbLockDatetimeClick(false);
    EXPECT_TRUE(reticked);
    EXPECT_EQ(f.Sync().ReferenceFolderIndex(), 1);
    EXPECT_EQ(boxes.Asked.size(), 3); // the alignment question, the refusal, the warning

    // The shown camera aligned by the button: back to what the automatic alignment finds.
    f.Sync().CurrentFolderIndex = 0;
    f.sbAutoAlignClick();
    EXPECT_NEAR(ShiftSeconds(f, 0), -(OffsetSeconds - 1), 3);

    // Reset all shifts: every item back at its capture time, once the shifts not saved may go.
    boxes.Answer = mrYes;
    f.sbResetClick();
    EXPECT_EQ(ShiftSeconds(f, 0), 0);
    EXPECT_EQ(boxes.Asked.value(3), GetLanguageTextCap("ALS_RESET_ALL_UNSAVED_SHIFTS"));
    f.AddFilesToTimeline({});
    EXPECT_EQ(boxes.Asked.size(), 5); // nothing to add
}

// The time line shows what the lists say: changes on disk to its files (another program saving a photo,
// a rename, a delete) must not give an item another time or path than its entry's.
TEST(OvMainForm, TimelineItemsKeepTheirShiftedTimesWhenTheirFilesChangeOnDisk) {
    const QString root = ovtest::sandboxRoot() + "/touched";
    const QString camA = root + "/a/", camB = root + "/b/";
    QStringList b;
    for (int i = 0; i < 3; ++i) {
        const double t = EventStart + i * 600 * Sec;
        ASSERT_FALSE(
            MakePhoto(camA, QString("A_%1.jpg").arg(i), "Canon", "Canon EOS 5D", t, Qt::gray).isEmpty());
        b << MakePhoto(camB, QString("B_%1.jpg").arg(i), "NIKON CORPORATION", "NIKON D70", t, Qt::darkGray);
        ASSERT_FALSE(b.last().isEmpty());
    }
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    f.AddFolderFiles(camA);
    f.AddFolderFiles(camB);
    f.Sync().CurrentFileIndex = -1;
    f.Sync().CurrentFolderIndex = 1;
    const long double shift = 3600.0L / 86400.0L;
    f.OnApplyTimeShift(shift, 0);
    TStripTimeline access(f.Timeline()->Model());
    auto expected = [&](const QString& path) {
        const int i = f.Sync().FileIndexOf(path);
        return i < 0 ? -1.0 : double(f.Sync().FilesSelected[size_t(i)].OriginalTime + shift);
    };
    const QString renamedId = f.Sync().FilesSelected[size_t(f.Sync().FileIndexOf(b[1]))].Id;

    // Saved again by another program, renamed, moved away.
    int code = -1;
    ovtest::runTool("exiv2", {"-M", "set Exif.Image.Artist Ascii Someone", b[0]}, &code);
    ASSERT_EQ(code, 0);
    const QString renamed = camB + "B_renamed.jpg";
    ASSERT_TRUE(QFile::rename(b[1], renamed));
    const QString kept = root + "/B_2.jpg";
    ASSERT_TRUE(QFile::rename(b[2], kept));
    ASSERT_TRUE(ovtest::waitFor(
        [&] { return f.Sync().FileIndexOf(renamed) >= 0 && f.Sync().FileIndexOf(b[2]) < 0; }, 5000));
    // The renamed file is the same entry; the one moved away is gone from the time line and the lists.
    EXPECT_EQ(f.Sync().FilesSelected[size_t(f.Sync().FileIndexOf(renamed))].Id, renamedId);
    EXPECT_LT(f.Timeline()->Model().IndexOfPath(b[2]), 0);
    // It comes back and its folder is added again.
    ASSERT_TRUE(QFile::rename(kept, b[2]));
    f.AddFolderFiles(camB);

    double dt = 0;
    for (const QString& p : {b[0], renamed, b[2]}) {
        SCOPED_TRACE(p.toStdString());
        ASSERT_TRUE(access.ItemDateTime(p, dt));
        EXPECT_NEAR((dt - expected(p)) * 86400, 0, 1e-3);
    }
    EXPECT_EQ(f.Timeline()->GetFileCount(), int(f.Sync().FilesSelected.size()));
}

// The texts of the source list's file nodes.
QStringList SourceListNames(TOvMainForm& f) {
    QStringList names;
    for (QTreeWidgetItemIterator it(f.FileTree()); *it; ++it)
        if ((*it)->parent()) names << (*it)->text(0);
    return names;
}

TEST(OvMainForm, PhotosRemovedOrRenamedByOtherProgramsLeaveOrFollowTheTimeLine) {
    const QString root = ovtest::sandboxRoot() + "/outside";
    const QString camA = root + "/a/", camB = root + "/b/";
    QStringList a, b;
    for (int i = 0; i < 4; ++i) {
        const double t = EventStart + i * 600 * Sec;
        a << MakePhoto(camA, QString("A_%1.jpg").arg(i), "Canon", "Canon EOS 5D", t, Qt::gray);
        b << MakePhoto(camB, QString("B_%1.jpg").arg(i), "NIKON CORPORATION", "NIKON D70", t + 60 * Sec,
                       Qt::darkGray);
    }
    ASSERT_FALSE(a.contains(QString()) || b.contains(QString()));
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    f.AddFolderFiles(camA);
    f.AddFolderFiles(camB);
    TStripModel& m = f.Timeline()->Model();
    ASSERT_EQ(m.Count(), 8);
    const long double shift = 1800.0L / 86400.0L;
    f.Sync().CurrentFileIndex = -1;
    f.Sync().CurrentFolderIndex = 1;
    f.OnApplyTimeShift(shift, 0);
    const auto entry = [&](const QString& path) -> const TFileSelected* {
        const int i = f.Sync().FileIndexOf(path);
        return i < 0 ? nullptr : &f.Sync().FilesSelected[size_t(i)];
    };
    const TFileSelected before = *entry(b[2]);

    // Deleted and renamed by another program: the time line and the source lists follow.
    ASSERT_TRUE(QFile::remove(a[1]));
    const QString renamed = camB + "party_3.jpg";
    ASSERT_TRUE(QFile::rename(b[2], renamed));
    ASSERT_TRUE(
        ovtest::waitFor([&] { return m.IndexOfPath(a[1]) < 0 && m.IndexOfPath(renamed) >= 0; }, 5000));
    EXPECT_EQ(m.Count(), 7);
    EXPECT_EQ(f.Sync().FilesSelected.size(), 7u);
    EXPECT_EQ(entry(a[1]), nullptr);
    EXPECT_EQ(entry(b[2]), nullptr);
    ASSERT_NE(entry(renamed), nullptr);
    // The renamed photo keeps its entry, its time and its folder's shift.
    EXPECT_EQ(entry(renamed)->Id, before.Id);
    EXPECT_EQ(entry(renamed)->OriginalTime, before.OriginalTime);
    const TStripItemDataObj& item = *m.Data(m.IndexOfPath(renamed));
    EXPECT_NEAR((item.DateTime - double(before.OriginalTime + shift)) * 86400, 0, 1e-3);
    EXPECT_EQ(item.Caption, "party_3.jpg");
    const QStringList names = SourceListNames(f);
    EXPECT_TRUE(names.contains("party_3.jpg")) << names.join(", ").toStdString();
    EXPECT_FALSE(names.contains("A_1.jpg"));
    EXPECT_FALSE(names.contains("B_2.jpg"));
    for (int i = 1; i < m.Count(); ++i)
        EXPECT_LE(m.Data(i - 1)->DateTime, m.Data(i)->DateTime);

    // A deletion still waiting to settle when the time line is sorted again is not lost.
    ASSERT_TRUE(QFile::remove(b[0]));
    ASSERT_TRUE(ovtest::waitFor([&] { return f.Timeline()->FileWatcher()->PendingEvents() > 0; }, 5000));
    f.Sync().CurrentFolderIndex = 1;
    f.Sync().CurrentFileIndex = -1;
    f.OnApplyTimeShift(2 * shift, 0);
    ASSERT_TRUE(ovtest::waitFor([&] { return m.IndexOfPath(b[0]) < 0; }, 5000));
    EXPECT_EQ(entry(b[0]), nullptr);

    // A camera whose photos are all gone leaves the source list.
    for (const QString& p : {a[0], a[2], a[3]})
        ASSERT_TRUE(QFile::remove(p));
    ASSERT_TRUE(ovtest::waitFor([&] { return f.Sync().FoldersSelected.size() == 1; }, 5000));
    EXPECT_EQ(f.Sync().FoldersSelected[0].FolderPath, camB);
    EXPECT_EQ(m.Count(), int(f.Sync().FilesSelected.size()));
    EXPECT_EQ(f.FileTree()->topLevelItemCount(), 1);
}

// Copies of a camera JPEG with their capture dates a minute apart, made quickly (the dates are set in place).
QStringList DatedCopies(const QString& dir, int count) {
    QFile source(ovtest::testFixture("cameras/Canon_40D.jpg"));
    TExifDateSpots spots;
    if (!source.open(QIODevice::ReadOnly)) return {};
    const QByteArray camera = source.readAll();
    if (!FindJpegExifDateSpots(camera.constData(), camera.size(), spots)) return {};
    QDir().mkpath(dir);
    QStringList files;
    for (int i = 0; i < count; ++i) {
        QByteArray bytes = camera;
        if (!PatchExifDates(bytes, spots, ExifTime(EventStart + i * 60 * Sec).toLatin1())) return {};
        files << QString("%1/IMG_%2.jpg").arg(dir).arg(i, 4, 10, QChar('0'));
        if (!ovtest::writeFile(files.last(), bytes)) return {};
    }
    return files;
}

TEST(OvMainForm, AddingManyFilesShowsHowFarItIsAndStopsOnCancel) {
    const QString dir = ovtest::sandboxRoot() + "/many";
    ASSERT_EQ(DatedCopies(dir, 300).size(), 300);
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    f.WaitPollMs = 0; // the window answers after every file
    auto* cancel = f.findChild<QToolButton*>("sbCancelOperation");
    auto* text = f.findChild<QLabel*>("PanelWait_Inner");
    auto* slider = f.findChild<TSlideBar*>("Slider1");
    ASSERT_TRUE(cancel && text && slider);
    const int size = slider->Position();
    QString shown;
    bool cancelShown = false;
    // At the 30th file: the panel tells how far it is, the slider takes no key, Cancel takes the click.
    QTimer user;
    user.setInterval(0);
    QObject::connect(&user, &QTimer::timeout, [&] {
        if (f.Timeline()->Model().Count() < 30 || !shown.isEmpty()) return;
        shown = text->text();
        cancelShown = cancel->isVisible() && cancel->isEnabled();
        QStatusTipEvent left{QString()}; // the pointer leaves a control with a hint while the window is busy
        QApplication::sendEvent(&f, &left);
        QTest::keyClick(slider, Qt::Key_Up);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    user.start();
    f.AddFolderFiles(dir);
    user.stop();

    EXPECT_TRUE(shown.endsWith(" 10%")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(GetLanguageTextCap("ALS_WAIT"))) << shown.toStdString();
    EXPECT_TRUE(cancelShown);
    EXPECT_EQ(slider->Position(), size);
    // Stopped before the 31st file: what came is listed, sorted and shown; nothing waits.
    EXPECT_EQ(f.Timeline()->GetFileCount(), 30);
    EXPECT_EQ(f.Sync().FilesSelected.size(), 30u);
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 1u);
    ASSERT_EQ(f.FileTree()->topLevelItemCount(), 1);
    EXPECT_EQ(f.FileTree()->topLevelItem(0)->childCount(), 30);
    EXPECT_FALSE(f.WaitPanelVisible());
    EXPECT_FALSE(f.IsBusy());
    EXPECT_EQ(f.StatusText().trimmed(), GetLanguageTextCap("ALS_READY"));
    EXPECT_TRUE(boxes.Asked.isEmpty());

    // The rest comes with the next add, without a stop.
    f.AddFolderFiles(dir);
    EXPECT_EQ(f.Timeline()->GetFileCount(), 300);
    EXPECT_EQ(f.Sync().FilesSelected.size(), 300u);
    for (int i = 1; i < f.Timeline()->Model().Count(); ++i)
        EXPECT_LE(f.Timeline()->Model().Data(i - 1)->DateTime, f.Timeline()->Model().Data(i)->DateTime);
}

TEST(OvMainForm, ACancelOfAnEarlierRunDoesNotStopTheNextAdd) {
    const Event& e = SharedEvent();
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    // A save (or an add of many files) stopped with the wait panel's Cancel.
    f.ShowWaitPanel(true);
    f.findChild<QToolButton*>("sbCancelOperation")->click();
    ASSERT_TRUE(f.CancelRequested());
    f.HideWaitPanel();
    // Then a few photos are chosen with Add images: too few for the wait panel, and every one comes.
    f.AddFilesToTimeline(e.A);
    EXPECT_EQ(f.Timeline()->GetFileCount(), e.A.size());
    EXPECT_EQ(f.Sync().FilesSelected.size(), size_t(e.A.size()));
}

TEST(OvMainForm, CloseWaitsForTheRunningJobAndKeepsTheSafeOrder) {
    auto* w = new Window;
    TOvMainForm& f = w->Form;
    {
        TBusyGuard job(f.Busy());
        EXPECT_FALSE(f.close());
        EXPECT_TRUE(f.CancelRequested());
        EXPECT_TRUE(w->Closed.isEmpty());
    }
    const QStringList closed({"sessions", "settings", "caches", "mark"});
    ovtest::waitFor([&] { return w->Closed == closed; }, 10000);
    EXPECT_EQ(w->Closed, closed);
    EXPECT_EQ(f.Timeline(), nullptr);
    EXPECT_TRUE(f.Closing());
    delete w;
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Shows a real modal dialog for a moment; true when the window was still whole once it had closed. A
// held-up dialog stalls its loop until the answer and the close's next look are due in one turn.
bool WholeAfterModalDialog(Window& w, bool heldUp = false) {
    QDialog box(&w.Form);
    box.setModal(true);
    QTimer::singleShot(heldUp ? 20 : 150, &box, &QDialog::accept);
    if (heldUp)
        QMetaObject::invokeMethod(
            &box, [] { QThread::msleep(300); }, Qt::QueuedConnection);
    box.exec();
    return w.Form.Timeline() && w.Closed.isEmpty();
}

TEST(OvMainForm, CloseAskedDuringAJobWaitsForItsQuestionsAndTheWindowsAfterIt) {
    // The job asks a question (leaving its busy state meanwhile), or shows a window just after it ended:
    // the code around the dialog still uses the strips, so the close must wait until the dialog is gone.
    for (const auto& [afterJob, heldUp] : {std::pair{false, false}, {true, false}, {true, true}}) {
        SCOPED_TRACE(!afterJob ? "question inside the job"
                     : heldUp  ? "held-up window after the job"
                               : "window after the job");
        auto* w = new Window;
        TOvMainForm& f = w->Form;
        {
            TBusyGuard job(f.Busy());
            EXPECT_FALSE(f.close());
            if (!afterJob) {
                TBusySuspend question(f.Busy());
                EXPECT_TRUE(WholeAfterModalDialog(*w));
            }
        }
        if (afterJob) {
            EXPECT_TRUE(WholeAfterModalDialog(*w, heldUp));
        }
        const QStringList closed({"sessions", "settings", "caches", "mark"});
        ovtest::waitFor([&] { return w->Closed == closed; }, 10000);
        EXPECT_EQ(w->Closed, closed);
        EXPECT_EQ(f.Timeline(), nullptr);
        delete w;
    }
}

// Closing (the menu's Exit, Ctrl+Q and the close box all come here) asks first when a camera's shift would
// be lost; Yes quits, No stays. Nothing is asked with nothing to lose, or when the desktop session ends.
TEST(OvMainForm, ClosingWithShiftsNotSavedAsksFirst) {
    const Event& e = SharedEvent();
    const auto shifted = [&e](TOvMainForm& f) {
        f.AddFolderFiles(e.CamA);
        f.AddFolderFiles(e.CamB); // the alignment question answered No
        f.Sync().FoldersSelected[1].Shift = -3722.0L / 86400;
    };
    const struct {
        const char* What;
        std::function<void(TOvMainForm&)> Make;
        int Answer;
        bool Asked, Closes;
    } rows[] = {
        {"an empty time line", [](TOvMainForm&) {}, mrNo, false, true},
        {"two cameras, neither shifted",
         [&e](TOvMainForm& f) {
             f.AddFolderFiles(e.CamA);
             f.AddFolderFiles(e.CamB);
         },
         mrNo, false, true},
        {"a shift not saved, No", shifted, mrNo, true, false},
        {"a shift not saved, Esc", shifted, mrCancel, true, false},
        {"a shift not saved, Yes", shifted, mrYes, true, true},
        {"the shift saved",
         [&](TOvMainForm& f) {
             shifted(f);
             NoteSavedShifts(f.Sync(), TSaveSummary(), f.SavedShifts);
         },
         mrNo, false, true},
        {"the saved shift changed again",
         [&](TOvMainForm& f) {
             shifted(f);
             NoteSavedShifts(f.Sync(), TSaveSummary(), f.SavedShifts);
             f.Sync().FoldersSelected[1].Shift = -3600.0L / 86400;
         },
         mrNo, true, false},
        {"the session ends",
         [&](TOvMainForm& f) {
             shifted(f);
             f.SessionEnds();
         },
         mrNo, false, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.What);
        Window w;
        TOvMainForm& f = w.Form;
        BoxAnswers boxes;
        r.Make(f);
        boxes.Asked.clear();
        boxes.Answer = r.Answer;
        f.Menus().menuExitClick();
        EXPECT_EQ(boxes.Asked.size(), r.Asked ? 1 : 0);
        if (r.Asked) {
            EXPECT_EQ(boxes.Asked.value(0), GetLanguageTextCap("ALS_QUIT_UNSAVED_SHIFTS"));
        }
        EXPECT_EQ(f.Closing(), r.Closes);
        EXPECT_EQ(f.isVisible(), !r.Closes);
        EXPECT_EQ(w.Closed.isEmpty(), !r.Closes);
    }
}

// A close asked for while a job ran waits for its end and then asks; No keeps the window, also once later
// jobs have ended.
TEST(OvMainForm, ACloseDeclinedAfterAJobIsNotAskedAgainByTheNextJob) {
    const Event& e = SharedEvent();
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    f.AddFolderFiles(e.CamA);
    f.AddFolderFiles(e.CamB);
    f.Sync().FoldersSelected[1].Shift = -3722.0L / 86400;
    boxes.Asked.clear();
    {
        TBusyGuard job(f.Busy());
        EXPECT_FALSE(f.close());
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Asked.isEmpty(); }, 5000));
    EXPECT_EQ(boxes.Asked, QStringList{GetLanguageTextCap("ALS_QUIT_UNSAVED_SHIFTS")});
    EXPECT_FALSE(f.Closing());
    // The user goes on: the next job that ends asks nothing and closes nothing.
    { TBusyGuard job(f.Busy()); }
    QTest::qWait(100); // time for a question that must not come
    EXPECT_EQ(boxes.Asked.size(), 1);
    EXPECT_FALSE(f.Closing());
    EXPECT_TRUE(f.isVisible());
}

// After a save, a camera with a file not saved still counts as not saved; the others as saved.
namespace {
// What a save told: the summary's text, and which icon it came with.
struct SaveSummaryBox {
    QString Text;
    int Icon = -1; // mtWarning, mtInformation, or -1 for another
};

// Saves the time line's copies into the "Ostrevan" folder beside each source with these options.
SaveSummaryBox SaveWithOptions(TOvMainForm& f, TRenameFileParams options) {
    options.FolderMode = 1;
    WriteSaveOptions(options, Settings);
    SaveSummaryBox out;
    int boxes = 0;
    MessageDialogHook = [&](TGJMessage& box) {
        ++boxes;
        out.Text = box.TextLabel()->text();
        auto* icon = box.findChild<QLabel*>("btnMessageType");
        const QImage shown = icon ? icon->pixmap().toImage() : QImage();
        for (const int type : {int(mtWarning), int(mtInformation)})
            if (!shown.isNull() && shown == DialogTypeIcon(type).pixmap(shown.size()).toImage())
                out.Icon = type;
        return int(mrOk);
    };
    FormSavingHook = [](TFormSaving& d) {
        d.sbOKClick();
        return d.result();
    };
    f.findChild<QAction*>("tbSave")->trigger();
    FormSavingHook = nullptr;
    MessageDialogHook = nullptr;
    EXPECT_EQ(boxes, 1);
    return out;
}

QString ExifOriginal(const QString& file) {
    return QString::fromUtf8(ovtest::runTool("exiftool", {"-s3", "-EXIF:DateTimeOriginal", file})).trimmed();
}

// Shows the file in the right panel as a click on the time line does.
void ClickOnTimeline(TOvMainForm& f, const QString& path) {
    const int index = f.Timeline()->Model().IndexOfPath(path);
    ASSERT_GE(index, 0) << path.toStdString();
    emit f.Timeline()->ItemClicked(index, Qt::LeftButton);
    ASSERT_TRUE(ovtest::waitFor([&] {
        const int file = f.Sync().CurrentFileIndex;
        return file >= 0 && f.Sync().FilesSelected[size_t(file)].FilePath == path;
    }));
}
} // namespace

// A save with renaming off says nothing of new names; its summary comes with the information icon when all
// went as meant (a picture of a kind that takes no new dates among it), the warning icon when something
// failed. A folder with a photo taken before 1900 takes a typed shift of an hour and is saved with it.
TEST(OvMainForm, SummariesSayWhatHappenedAndAPhotoBefore1900IsShiftedAndSaved) {
    const std::shared_ptr<TMultiLangObj> language = CurrentLanguage();
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    const QString root = ovtest::sandboxRoot() + "/summary-1899";
    QDir(root).removeRecursively();
    const QString recent = root + "/recent/", old = root + "/old/";
    const double taken = DateTimeToDays(QDate(2026, 5, 9), QTime(17, 0, 0));
    const QString photo =
        MakePhoto(root + "/recent", "IMG_1.jpg", "Canon", "Canon EOS 5D", taken, Qt::darkGreen);
    const QString heic =
        ovtest::copyInto(ovtest::testFixture("dates/heic-no-date.heic"), recent, "IMG_2.HEIC");
    const QString early = MakePhoto(root + "/old", "plate.jpg", "Kodak", "Brownie",
                                    DateTimeToDays(QDate(1899, 6, 1), QTime(12, 0, 0)), Qt::gray);
    ASSERT_FALSE(photo.isEmpty());
    ASSERT_FALSE(early.isEmpty());
    Window w;
    TOvMainForm& f = w.Form;
    f.AddFilesToTimeline({photo, heic});
    ASSERT_EQ(f.Timeline()->GetFileCount(), 2);

    TRenameFileParams options;
    options.ChangeName = false;
    options.ChangeExif = true;
    options.ChangeFileDate = true;
    const SaveSummaryBox clean = SaveWithOptions(f, options);
    EXPECT_EQ(clean.Text,
              "Files saved: 2. Files not saved: 0.\nCopies saved without new EXIF dates: 1. They hold no "
              "capture date, and the program adds none to files of their kind (HEIC).");
    EXPECT_EQ(clean.Icon, int(mtInformation));
    EXPECT_EQ(ovtest::readFile(recent + "Ostrevan/IMG_2.HEIC"), ovtest::readFile(heic));
    EXPECT_EQ(ExifOriginal(recent + "Ostrevan/IMG_1.jpg"), "2026:05:09 17:00:00");

    // One copy that cannot be given its name: the warning icon.
    SetSaveStepHook([](TSaveStep step, const QString&) { return step != TSaveStep::Placing; });
    const SaveSummaryBox failed = SaveWithOptions(f, options);
    SetSaveStepHook(nullptr);
    EXPECT_TRUE(failed.Text.startsWith("Files saved: 0. Files not saved: 2.")) << failed.Text.toStdString();
    EXPECT_EQ(failed.Icon, int(mtWarning));
    EXPECT_FALSE(clean.Text.contains("name", Qt::CaseInsensitive));

    // The old photo's folder: no alignment asked for.
    BoxAnswers boxes;
    f.AddFilesToTimeline({early});
    ASSERT_EQ(f.Timeline()->GetFileCount(), 3);
    // Chosen after a photo of 2026, the photo of 1899 opens with its own folder's shift, none.
    ClickOnTimeline(f, photo);
    ClickOnTimeline(f, early);
    const auto spin = [&f](const char* name) { return f.findChild<QSpinBox*>(QString::fromLatin1(name)); };
    const auto spins = [&] {
        return std::vector<int>{spin("seDays")->value(), spin("seHours")->value(), spin("seMinutes")->value(),
                                spin("seSeconds")->value()};
    };
    EXPECT_EQ(spins(), (std::vector<int>{0, 0, 0, 0}));
    f.findChild<QToolButton*>("sbEditDateTime")->click();
    spin("seHours")->setValue(1);
    boxes.Asked.clear();
    f.findChild<QToolButton*>("sbApplyTimeShift")->click();
    EXPECT_TRUE(boxes.Asked.isEmpty()) << boxes.Asked.join('\n').toStdString();
    const int folder = f.Sync().FolderIndexOf(old);
    ASSERT_GE(folder, 0);
    EXPECT_EQ(std::nearbyint(ShiftSeconds(f, folder)), 3600);
    EXPECT_EQ(CompareTimes(f.Timeline()->Model().Data(f.Timeline()->Model().IndexOfPath(early))->DateTime,
                           DateTimeToDays(QDate(1899, 6, 1), QTime(13, 0, 0))),
              0);
    Screenshot(f, "shift_before_1900");

    const SaveSummaryBox saved = SaveWithOptions(f, options);
    EXPECT_TRUE(saved.Text.startsWith("Files saved: 3. Files not saved: 0.")) << saved.Text.toStdString();
    EXPECT_EQ(ExifOriginal(old + "Ostrevan/plate.jpg"), "1899:06:01 13:00:00");
    EXPECT_EQ(ExifOriginal(early), "1899:06:01 12:00:00");
    SetCurrentLanguage(language);
}

TEST(OvMainForm, SavedShiftsAreThoseOfFoldersSavedWhole) {
    TTimeSyncModel m;
    m.FoldersSelected = {{"1", "/a/", "A", 1, 0}, {"2", "/b/", "B", 0, 0.5L}, {"3", "/c/", "C", 0, 0.25L}};
    m.FilesSelected = {
        {"f1", "/a/1.jpg", "/a/", 1}, {"f2", "/b/2.jpg", "/b/", 1}, {"f3", "/c/3.jpg", "/c/", 1}};
    TSavedShifts saved;
    EXPECT_TRUE(ShiftsUnsaved(m.FoldersSelected, saved));
    TSaveSummary s;
    s.Failures = {{"/c/3.jpg", TSaveFailure::NotWritten, EACCES}};
    NoteSavedShifts(m, s, saved);
    EXPECT_EQ(saved.value("/b/"), 0.5L);
    EXPECT_FALSE(saved.contains("/c/"));
    EXPECT_TRUE(ShiftsUnsaved(m.FoldersSelected, saved));
    NoteSavedShifts(m, TSaveSummary(), saved);
    EXPECT_FALSE(ShiftsUnsaved(m.FoldersSelected, saved));
}

namespace {
// The commands that drop shifts, each with its question, the switch that silences it and what it leaves.
struct DroppingCommand {
    const char* What;
    const char* Question;
    bool* Ask;
    std::function<void(TOvMainForm&)> Run;
    std::function<bool(TOvMainForm&)> Done;
};

std::vector<DroppingCommand> DroppingCommands() {
    const auto resetAll = [](TOvMainForm& f) {
        return f.Sync().FoldersSelected.size() == 2 && f.Sync().FoldersSelected[0].Shift == 0 &&
               f.Sync().FoldersSelected[1].Shift == 0;
    };
    const auto cleared = [](TOvMainForm& f) {
        return f.Sync().FoldersSelected.empty() && f.Timeline()->GetFileCount() == 0 &&
               f.FileTree()->topLevelItemCount() == 0;
    };
    // The menu items run as the user reaches them: their menu opened first.
    const auto item = [](const char* name, bool edit) {
        return [name, edit](TOvMainForm& f) {
            if (edit)
                f.Menus().A1Click();
            else
                f.Menus().menuFileClick();
            f.Menus().Item(QString::fromLatin1(name))->trigger();
        };
    };
    return {
        {"Edit > Reset all time shifts", "ALS_RESET_ALL_UNSAVED_SHIFTS", &AskBeforeResetAllShifts,
         item("menuResetShiftAll", true), resetAll},
        {"Edit > Reset the time shift of this folder", "ALS_RESET_CURRENT_UNSAVED_SHIFT",
         &AskBeforeResetFolderShift, item("menuResetShiftCurrent", true),
         [](TOvMainForm& f) {
             return f.Sync().FoldersSelected.size() == 2 && f.Sync().FoldersSelected[1].Shift == 0;
         }},
        {"File > Clear source list", "ALS_CLEAR_SRC_UNSAVED_SHIFTS", &AskBeforeClearSources,
         item("menuClearSrc", false), cleared},
        {"the clear handler bound to no control", "ALS_CLEAR_SRC_UNSAVED_SHIFTS", &AskBeforeClearSources,
         [](TOvMainForm& f) { f.sbclearClick(); }, cleared},
    };
}

// Both cameras on the time line without shifts, nothing saved yet, the second camera shown.
void TwoCamerasUnshifted(TOvMainForm& f, BoxAnswers& boxes) {
    const Event& e = SharedEvent();
    boxes.Tick = false;
    boxes.Answer = mrNo; // the alignment question of the second camera
    if (f.Sync().FoldersSelected.size() != 2) {
        f.AddFolderFiles(e.CamA);
        f.AddFolderFiles(e.CamB);
    }
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 2u);
    for (TFolderSelected& folder : f.Sync().FoldersSelected)
        folder.Shift = 0;
    f.SavedShifts.clear();
    f.Sync().CurrentFolderIndex = 1;
    f.Sync().CurrentFileIndex = -1;
    boxes.Asked.clear();
    boxes.Silenceable.clear();
}
} // namespace

// Resetting the shifts or clearing the source list throws shifts away: one not saved is asked about first,
// as quitting asks; a shift the last save used, or none, is dropped without a word.
TEST(OvMainForm, DroppingShiftsNotSavedAsksFirst) {
    const long double byHand = -3722.0L / 86400;
    const auto shifted = [byHand](TOvMainForm& f) { f.Sync().FoldersSelected[1].Shift = byHand; };
    const auto saved = [shifted](TOvMainForm& f) {
        shifted(f);
        NoteSavedShifts(f.Sync(), TSaveSummary(), f.SavedShifts);
    };
    const struct {
        const char* What;
        std::function<void(TOvMainForm&)> Make;
        int Answer;
        bool Asked, Done;
    } rows[] = {
        {"no shift", [](TOvMainForm&) {}, mrNo, false, true},
        {"a shift not saved, No", shifted, mrNo, true, false},
        {"a shift not saved, Esc", shifted, mrCancel, true, false},
        {"a shift not saved, Yes", shifted, mrYes, true, true},
        {"the shift saved", saved, mrNo, false, true},
        {"the saved shift changed again",
         [&](TOvMainForm& f) {
             saved(f);
             f.Sync().FoldersSelected[1].Shift = -3600.0L / 86400;
         },
         mrNo, true, false},
        {"the saved shift set back to none",
         [&](TOvMainForm& f) {
             saved(f);
             f.Sync().FoldersSelected[1].Shift = 0;
         },
         mrNo, false, true},
    };
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    for (const DroppingCommand& c : DroppingCommands())
        for (const auto& r : rows) {
            SCOPED_TRACE(std::string(c.What) + ": " + r.What);
            TwoCamerasUnshifted(f, boxes);
            r.Make(f);
            const long double before = f.Sync().FoldersSelected[1].Shift;
            boxes.Answer = r.Answer;
            c.Run(f);
            EXPECT_EQ(boxes.Asked, r.Asked ? QStringList{GetLanguageTextCap(c.Question)} : QStringList());
            EXPECT_EQ(boxes.Silenceable, r.Asked ? std::vector<bool>{true} : std::vector<bool>());
            if (r.Done) {
                EXPECT_TRUE(c.Done(f));
            } else {
                ASSERT_EQ(f.Sync().FoldersSelected.size(), 2u);
                EXPECT_EQ(f.Sync().FoldersSelected[1].Shift, before);
                EXPECT_EQ(f.Timeline()->GetFileCount(), SharedEvent().A.size() + SharedEvent().B.size());
            }
        }

    // Resetting the shown folder drops only its own shift: another camera's not saved asks nothing.
    TwoCamerasUnshifted(f, boxes);
    f.Sync().FoldersSelected[0].Shift = byHand;
    f.Menus().A1Click();
    f.Menus().Item("menuResetShiftCurrent")->trigger();
    EXPECT_TRUE(boxes.Asked.isEmpty());
    EXPECT_EQ(f.Sync().FoldersSelected[0].Shift, byHand);
}

// Each of these questions is silenced by its own box for the rest of the run, and the preferences' restore
// brings it back.
TEST(OvMainForm, AQuestionBeforeDroppingShiftsIsSilencedByItsBoxAndComesBack) {
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    const long double byHand = -3722.0L / 86400;
    const std::vector<DroppingCommand> commands = DroppingCommands();
    for (const DroppingCommand& c : commands) {
        SCOPED_TRACE(c.What);
        bool askAutoAlign = true;
        ASSERT_TRUE(RestoreSilencedQuestions(askAutoAlign));
        // The box ticked with No silences nothing.
        TwoCamerasUnshifted(f, boxes);
        f.Sync().FoldersSelected[1].Shift = byHand;
        boxes.Tick = true;
        boxes.Answer = mrNo;
        c.Run(f);
        EXPECT_TRUE(*c.Ask);
        EXPECT_FALSE(AnyQuestionSilenced(true));
        // Yes with the box ticked: done, and not asked the next time.
        boxes.Answer = mrYes;
        c.Run(f);
        EXPECT_TRUE(c.Done(f));
        EXPECT_FALSE(*c.Ask);
        EXPECT_TRUE(AnyQuestionSilenced(true));
        TwoCamerasUnshifted(f, boxes);
        f.Sync().FoldersSelected[1].Shift = byHand;
        boxes.Answer = mrNo;
        c.Run(f);
        EXPECT_TRUE(boxes.Asked.isEmpty());
        EXPECT_TRUE(c.Done(f));
        // The other commands still ask (the two clears share their question).
        for (const DroppingCommand& other : commands) {
            if (other.Ask == c.Ask) continue;
            SCOPED_TRACE(other.What);
            TwoCamerasUnshifted(f, boxes);
            f.Sync().FoldersSelected[1].Shift = byHand;
            other.Run(f);
            EXPECT_EQ(boxes.Asked, QStringList{GetLanguageTextCap(other.Question)});
        }
        // Brought back, as the preferences' button does: asked again.
        ASSERT_TRUE(RestoreSilencedQuestions(askAutoAlign));
        TwoCamerasUnshifted(f, boxes);
        f.Sync().FoldersSelected[1].Shift = byHand;
        c.Run(f);
        EXPECT_EQ(boxes.Asked, QStringList{GetLanguageTextCap(c.Question)});
        EXPECT_EQ(f.Sync().FoldersSelected[1].Shift, byHand);
    }
}

// A folder that cannot be listed says so, with the reason, instead of looking empty.
TEST(OvMainForm, AnUnreadableFolderSaysWhyNothingIsAdded) {
    Window w;
    TOvMainForm& f = w.Form;
    const QString dir = ovtest::sandboxRoot() + "/closed-card/";
    ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir);
    ovtest::ScopedUserRights::openForOthers({dir});
    ::chmod(QFile::encodeName(dir).constData(), 0311); // may be entered, not listed
    BoxAnswers boxes;
    {
        ovtest::ScopedUserRights user;
        f.AddFolderFiles(dir);
    }
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    ASSERT_EQ(boxes.Asked.size(), 1);
    EXPECT_EQ(boxes.Asked[0], GetLanguageTextCap("ALS_ERR_FOLDER_UNREADABLE") + "\n" + dir + "\n(" +
                                  GetLanguageText("ALS_ERROR_ACCESS_DENIED") + ")");
    EXPECT_EQ(f.Timeline()->GetFileCount(), 0);
    EXPECT_FALSE(f.WaitPanelVisible());
}

// A photo the user may not read says why in its placeholder's hint and in the information panel's first line,
// on the time line and in the browser; a folder the browser cannot open says why in the empty strip and in
// the status line where it would say "Ready".
TEST(OvMainForm, UnreadablePhotosAndFoldersSayWhy) {
    Window w;
    TOvMainForm& f = w.Form;
    const QString dir = ovtest::sandboxRoot() + "/locked-photos/";
    const QString open = ovtest::copyInto(ovtest::testFixture("cameras/Canon_40D.jpg"), dir, "IMG_0001.jpg");
    const QString locked =
        ovtest::copyInto(ovtest::testFixture("cameras/Nikon_D70.jpg"), dir, "IMG_0002.jpg");
    const QString closed = dir + "closed/";
    ovtest::copyInto(ovtest::testFixture("cameras/Pentax_K10D.jpg"), closed);
    ovtest::ScopedUserRights::openForOthers({dir});
    ::chmod(QFile::encodeName(locked).constData(), 0);
    ::chmod(QFile::encodeName(closed).constData(), 0);
    const QString fileWhy =
        GetLanguageText("ALS_ERR_FILE_UNREADABLE") + ' ' + GetLanguageText("ALS_ERROR_ACCESS_DENIED");
    const QString folderWhy =
        GetLanguageText("ALS_ERR_FOLDER_UNREADABLE") + ' ' + GetLanguageText("ALS_ERROR_ACCESS_DENIED");
    TfrInfo* frame = f.findChild<TfrInfo*>();
    ASSERT_TRUE(frame);
    {
        ovtest::ScopedUserRights user;
        f.AddFilesToTimeline({open, locked});
        TStripView* timeline = f.Timeline();
        ASSERT_EQ(timeline->GetFileCount(), 2);
        const int at = timeline->Model().IndexOfPath(locked);
        EXPECT_EQ(timeline->ItemProblemText(at), fileWhy);
        // The readable photo gets its thumbnail and has nothing to say.
        EXPECT_TRUE(ovtest::waitFor(
            [&] {
                const int i = timeline->Model().IndexOfPath(open);
                return timeline->Model().Data(i)->LoadState == lsLoaded;
            },
            60000));
        EXPECT_TRUE(timeline->ItemProblemText(timeline->Model().IndexOfPath(open)).isEmpty());
        // Its hint says it where the pointer rests on it.
        ASSERT_TRUE(ovtest::waitFor([&] { return !timeline->ItemRect(at).isNull(); }, 5000));
        const QPoint middle = timeline->ItemRect(at).center();
        QHelpEvent help(QEvent::ToolTip, middle, timeline->viewport()->mapToGlobal(middle));
        QApplication::sendEvent(timeline->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), fileWhy);
        Screenshot(f, "unreadable-hint");
        QToolTip::hideText();
        // The information panel's first line.
        emit timeline->ItemClicked(at, Qt::LeftButton);
        ASSERT_TRUE(ovtest::waitFor([&] { return frame->FileName == locked; }, 5000));
        ASSERT_GT(frame->VSTInfo->topLevelItemCount(), 1);
        EXPECT_EQ(frame->VSTInfo->topLevelItem(0)->text(0), GetLanguageText("ALS_FILE_PROBLEM"));
        EXPECT_EQ(frame->VSTInfo->topLevelItem(0)->text(1), GetLanguageText("ALS_ERROR_ACCESS_DENIED"));
        Screenshot(f, "unreadable-info");

        // The browser's placeholder says the same.
        TStripView* browser = f.Browser();
        f.OpenBrowserFolder(dir, QString(), false);
        ASSERT_TRUE(ovtest::waitFor([&] { return browser->Model().IndexOfPath(locked) >= 0; }, 5000));
        EXPECT_EQ(browser->ItemProblemText(browser->Model().IndexOfPath(locked)), fileWhy);
        EXPECT_TRUE(browser->FolderProblemText().isEmpty());
        EXPECT_EQ(f.StatusText().trimmed(), GetLanguageTextCap("ALS_READY"));

        // A folder it cannot list.
        f.OpenBrowserFolder(closed, QString(), false);
        ASSERT_TRUE(ovtest::waitFor([&] { return browser->Model().FolderError() != 0; }, 5000));
        EXPECT_EQ(browser->GetFileCount(), 0);
        EXPECT_EQ(browser->FolderProblemText(), folderWhy);
        EXPECT_EQ(f.StatusText().trimmed(), folderWhy);
        Screenshot(f, "unreadable-folder");
        // Another folder: ready again.
        f.OpenBrowserFolder(dir, QString(), false);
        ASSERT_TRUE(ovtest::waitFor([&] { return browser->Model().FolderError() == 0; }, 5000));
        EXPECT_EQ(f.StatusText().trimmed(), GetLanguageTextCap("ALS_READY"));
    }
    ::chmod(QFile::encodeName(closed).constData(), 0755);
}

TEST(OvMainForm, TimersAndTheIdleGate) {
    Window w;
    TOvMainForm& f = w.Form;
    EXPECT_EQ(f.TimerCursor()->interval(), 200);
    EXPECT_EQ(f.TimerCounter()->interval(), 500);
    EXPECT_GE(f.TimerParams()->interval(), 120000);
    EXPECT_LE(f.TimerParams()->interval(), 219000);
    EXPECT_TRUE(f.TimerResortBrowser()->isSingleShot());
    EXPECT_EQ(f.TimerResortBrowser()->interval(), 20);
    EXPECT_TRUE(f.TimerCounter()->isActive());
    EXPECT_TRUE(f.TimerParams()->isActive());
    EXPECT_EQ(UserIdleLimit, 1200);

    // Idle for 1200 housekeeping ticks: the settings are no longer saved; input brings it back.
    ResetUserIdle();
    for (int i = 0; i < 1200; ++i)
        f.TimerCounterTick();
    EXPECT_FALSE(f.TimerParamsTick());
    const int saves = f.SettingsSaves();
    QTest::mouseMove(f.Timeline()->viewport(), QPoint(5, 5));
    QTest::mouseMove(f.Timeline()->viewport(), QPoint(9, 9));
    ResetUserIdle();
    EXPECT_TRUE(f.TimerParamsTick());
    EXPECT_EQ(f.SettingsSaves(), saves + 1);

    // The first-image timer does its work once and stops after its second tick.
    f.TimerFirstImage()->stop();
    f.FirstImageTicker() = TFirstImageTicker();
    f.TimerFirstImageTick();
    EXPECT_TRUE(f.FirstImageTicker().HasRun());
    EXPECT_EQ(f.TimerFirstImage()->interval(), 1000);
    f.TimerFirstImage()->start();
    f.TimerFirstImageTick();
    EXPECT_FALSE(f.TimerFirstImage()->isActive());
    EXPECT_TRUE(f.EmptyCaptionVisible());
}

TEST(OvMainForm, AWindowClosedWhileTheStartsAddDialogIsOpenIsLeftAlone) {
    // The add dialog runs an event loop of its own: a close that comes meanwhile (a session end, a restart)
    // frees the strips before the first image step and the add command go on.
    SettingsPath = ovtest::sandboxRoot() + "/settings/";
    QDir().mkpath(SettingsPath);
    Settings.LeftPanelVisible = 0;
    Settings.RightPanelVisible = 1;
    TOvMainForm f;
    ovtest::QuietCloseSteps(f);
    ovtest::ShowStarted(f);
    f.OnAddFilesCommand = [&f] { f.close(); };
    f.FirstImageTicker() = TFirstImageTicker();
    f.TimerFirstImageTick();
    EXPECT_FALSE(f.isVisible());
    EXPECT_EQ(f.Timeline(), nullptr);
}

TEST(OvMainForm, HandOverLeavesAWindowThatIsStillStarting) {
    TOvMainForm early;
    early.showMinimized();
    early.HandleSecondInstance();
    EXPECT_TRUE(early.isMinimized()); // not started yet: left alone

    // A hand-over that arrives after the close (before the process has ended) must not show the window
    // again: its strips are gone, and a click on Add would reach them.
    Window closed;
    ASSERT_TRUE(closed.Form.close());
    ASSERT_EQ(closed.Form.Timeline(), nullptr);
    closed.Form.HandleSecondInstance();
    EXPECT_FALSE(closed.Form.isVisible());
}

TEST(OvMainForm, RestartWaitsForTheOldCopy) {
    qint64 pid = 0;
    ASSERT_TRUE(QProcess::startDetached("sleep", {"30"}, QString(), &pid));
    // While the old copy runs, the wait gives up at its limit; once it has ended, the wait sees it.
    EXPECT_FALSE(WaitForProcessEnd(pid, 200));
    ASSERT_EQ(::kill(pid_t(pid), SIGTERM), 0);
    EXPECT_TRUE(WaitForProcessEnd(pid, 10000));
    EXPECT_FALSE(WaitForProcessEnd(QCoreApplication::applicationPid(), 100));
    EXPECT_TRUE(WaitForProcessEnd(0, 100));
}

TEST(OvMainForm, RecentFoldersHintsAliasesAndPanelUpdates) {
    const Event& e = SharedEvent();
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;

    // A vanished recent folder is dropped with the error box; an existing one opens in the browser.
    const QString gone = ovtest::sandboxRoot() + "/gone/";
    RecentFolders = {gone, e.CamA};
    f.f1Click(1);
    EXPECT_EQ(boxes.Asked.size(), 1);
    EXPECT_EQ(RecentFolders[0], e.CamA);
    f.f1Click(1);
    EXPECT_EQ(boxes.Asked.size(), 1);
    EXPECT_TRUE(ovtest::waitFor(
        [&] { return IncludeTrailingSlash(f.Browser()->Model().CurrentFolder()) == e.CamA; }, 10000));

    // Hints show in the status line on one line.
    QStatusTipEvent tip("Opens the folder\nin the browser");
    QApplication::sendEvent(&f, &tip);
    EXPECT_EQ(f.StatusText(), "  Opens the folder in the browser");

    // A typed alias renames the folder's node a moment later.
    f.AddFolderFiles(e.CamA);
    f.Sync().FoldersSelected[0].Alias = "Stage left";
    f.StartFolderAliasTimer(0);
    EXPECT_TRUE(
        ovtest::waitFor([&] { return f.FileTree()->topLevelItem(0)->text(0).startsWith("Stage left ("); },
                        10 * f.TimerSetFolderAlias()->interval() + 5000));

    // Panel updates nest; the busy cursor follows at once while one is open.
    f.BeginPanelUpdate(f.centralWidget());
    f.BeginPanelUpdate(f.centralWidget());
    EXPECT_FALSE(f.centralWidget()->updatesEnabled());
    f.EndPanelUpdate();
    EXPECT_FALSE(f.centralWidget()->updatesEnabled());
    EXPECT_TRUE(f.Busy().PanelUpdatePending);
    f.EndPanelUpdate();
    EXPECT_TRUE(f.centralWidget()->updatesEnabled());
    EXPECT_FALSE(f.Busy().PanelUpdatePending);
}

// A click on the time line shows its photo a moment later; what the user chooses in that moment (a folder in
// the source list, to type its alias) stays, and the field keeps the keyboard.
TEST(OvMainForm, AChoiceMadeWhileAClickWaitsStays) {
    const Event& e = SharedEvent();
    Window w;
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(ovtest::activate(f));
    f.AddFolderFiles(e.CamA);
    TStripView* strip = f.Timeline();
    ASSERT_GE(strip->GetFileCount(), 2);
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, strip->ItemRect(1).center());
    ASSERT_TRUE(f.TimerNewSelection()->isActive());
    f.FileTree()->setCurrentItem(f.FileTree()->topLevelItem(0));
    auto* alias = f.findChild<QLineEdit*>("edFolderAlias");
    ASSERT_TRUE(alias && alias->isVisible());
    alias->setFocus();
    // The click's turn has come and gone.
    EXPECT_TRUE(ovtest::waitFor([&] { return !f.TimerNewSelection()->isActive(); },
                                10 * f.TimerNewSelection()->interval() + 5000));
    QApplication::processEvents();
    EXPECT_EQ(f.Sync().CurrentFolderIndex, 0);
    EXPECT_TRUE(alias->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), alias);
}

TEST(OvMainForm, SettingsSaveKilledMidWriteLeavesAWholeFile) {
    const QString file = ovtest::sandboxRoot() + "/killed/qovi.dat";
    QDir().mkpath(QFileInfo(file).path());
    ASSERT_TRUE(SaveSettingsRecordTo(file));
    const QByteArray good = ovtest::readFile(file);
    ASSERT_EQ(good.size(), SettingsRecordSize);
    for (int round = 0; round < 5; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;)
                SaveSettingsRecordTo(file); // the periodic save, again and again until killed
        }
        QThread::msleep(40 + 30 * round); // the kill lands in the middle of some write
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_EQ(ovtest::readFile(file), good) << "round " << round;
    }
}

TEST(OvMainForm, MonitorProfileFollowsTheSetting) {
    Window w;
    const TAppSettings saved = Settings;
    const QString savedPath = MonitorProfilePath, savedSrgb = SrgbProfilePath;
    const QString p3 = ovtest::sandboxRoot() + "/profiles/p3.icc";
    ASSERT_TRUE(ovtest::writeFile(p3, QColorSpace(QColorSpace::DisplayP3).iccProfile()));
    SrgbProfilePath = ovtest::sandboxRoot() + "/profiles/srgb.icc";
    ASSERT_TRUE(ovtest::writeFile(SrgbProfilePath, QColorSpace(QColorSpace::SRgb).iccProfile()));

    Settings.MonitorProfileMode = 3; // the user's profile file
    SetWideTextField(Settings.UserMonitorProfile, p3);
    EXPECT_TRUE(w.Form.UpdateMonitorProfile(0));
    EXPECT_EQ(MonitorProfilePath, p3);
    EXPECT_FALSE(w.Form.UpdateMonitorProfile(0)); // unchanged
    Settings.MonitorProfileMode = 2;
    EXPECT_FALSE(w.Form.UpdateMonitorProfile(2)); // the select dialog's: not the main window's profile
    EXPECT_TRUE(w.Form.UpdateMonitorProfile(0));
    EXPECT_EQ(MonitorProfilePath, SrgbProfilePath);

    Settings = saved;
    MonitorProfilePath = savedPath;
    SrgbProfilePath = savedSrgb;
}

TEST(OvMainForm, WaitPanelCancelAndProgress) {
    Window w;
    TOvMainForm& f = w.Form;
    f.ShowWaitPanel(true);
    EXPECT_TRUE(f.WaitPanelVisible());
    EXPECT_FALSE(f.CancelRequested());
    auto* cancel = f.findChild<QToolButton*>("sbCancelOperation");
    ASSERT_TRUE(cancel);
    EXPECT_TRUE(cancel->isVisible()); // the centre panel is wide enough
    cancel->click();
    EXPECT_TRUE(f.CancelRequested());
    EXPECT_FALSE(cancel->isEnabled()); // until the loop ends
    EXPECT_TRUE(f.HideWaitPanel());
    EXPECT_FALSE(f.HideWaitPanel());
    f.ShowWaitPanel(false);
    EXPECT_FALSE(f.CancelRequested()); // a new run starts without the mark
    f.HideWaitPanel();

    auto* indicator = f.findChild<TQProgressBar*>("ProgressIndicator");
    ASSERT_TRUE(indicator);
    EXPECT_EQ(indicator->maximum(), 1000);
    EXPECT_EQ(indicator->barKind(), bkCylinder);
    f.SetProgress(250);
    EXPECT_TRUE(indicator->isVisible());
    EXPECT_EQ(indicator->caption(), "25%");
    f.SetProgress(999);
    EXPECT_EQ(indicator->caption(), "100%");
    // At the end the drawn length stays, but the indicator goes.
    f.SetProgress(1000);
    EXPECT_FALSE(indicator->isVisible());
    f.SetProgress(25, 100);
    EXPECT_EQ(indicator->caption(), "25%");
    f.SetProgress(0, 100);
    EXPECT_FALSE(indicator->isVisible());
}

TEST(OvMainForm, ThumbnailSliderSizesTheTimeLineAndGoesBackToItsDivider) {
    Settings.ThumbSize = 300;
    Window w;
    TOvMainForm& f = w.Form;
    auto* slider = f.findChild<TSlideBar*>("Slider1");
    ASSERT_TRUE(slider);
    EXPECT_EQ(slider->Min(), 120);
    EXPECT_EQ(slider->Max(), 340);
    EXPECT_EQ(slider->Divider(), 200);
    EXPECT_EQ(slider->Position(), 300);
    EXPECT_TRUE(slider->DividerShown());
    EXPECT_EQ(f.Timeline()->CellSize(), QSize(300, 300));
    // A right click on the track: back to 200, the time line and the stored size follow, and so does the
    // hint.
    QTest::mouseClick(slider, Qt::RightButton, {}, QPoint(30, slider->height() / 2));
    EXPECT_EQ(slider->Position(), 200);
    EXPECT_EQ(f.Timeline()->CellSize(), QSize(200, 200));
    EXPECT_EQ(Settings.ThumbSize, 200);
    EXPECT_EQ(slider->toolTip(), GetLanguageTextCap("ALS_THUMB_SIZE") + ": 200");
    EXPECT_FALSE(slider->DividerShown());
}

TEST(OvMainForm, TheSelectedPhotoStaysInViewWhenTheTimeLineIsLaidOutAgain) {
    // Two cameras of 120 photos each at the same minutes: many screens of rows.
    const QString root = ovtest::sandboxRoot() + "/place";
    const QStringList a = DatedCopies(root + "/a", 120), b = DatedCopies(root + "/b", 120);
    ASSERT_EQ(a.size(), 120);
    ASSERT_EQ(b.size(), 120);
    Settings.ThumbSize = 200;
    Window w;
    TOvMainForm& f = w.Form;
    BoxAnswers boxes;
    f.AddFolderFiles(root + "/a");
    f.AddFolderFiles(root + "/b");
    TStripView* t = f.Timeline();
    auto* slider = f.findChild<TSlideBar*>("Slider1");
    ASSERT_TRUE(t && slider);
    const QString photo = b[60];
    const auto rect = [&] { return t->ItemRect(t->Model().IndexOfPath(photo)); };
    const auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    ASSERT_TRUE(t->SelectFile(photo, false));
    const int file = f.Sync().FileIndexOf(photo);
    ASSERT_GE(file, 0);
    const double original = f.Sync().FilesSelected[size_t(file)].OriginalTime;

    struct Step {
        const char* What;
        std::function<void()> Do;
    };
    const Step steps[] = {
        {"the slider moved", [&] { slider->SetPosition(320); }},
        {"the slider's reset",
         [&] { QTest::mouseClick(slider, Qt::RightButton, {}, QPoint(30, slider->height() / 2)); }},
        {"a shift applied",
         [&] {
             f.Sync().CurrentFolderIndex = -1;
             f.Sync().CurrentFileIndex = f.Sync().FileIndexOf(photo);
             f.OnApplyTimeShift(0, original + 47 * 60 * Sec);
         }},
        {"the left panel hidden", [&] { f.tsbLeftSignClick(true); }},
        {"the left panel shown", [&] { f.tsbLeftSignClick(true); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.What);
        // The photo is the last row in view.
        QScrollBar* bar = t->verticalScrollBar();
        bar->setValue(bar->value() + rect().bottom() - t->viewport()->height() + 10);
        ASSERT_TRUE(rect().intersects(t->viewport()->rect()));
        const int width = t->viewport()->width(), cell = t->CellSize().width();
        step.Do();
        settle();
        EXPECT_TRUE(width != t->viewport()->width() || cell != t->CellSize().width() ||
                    std::string(step.What) == "a shift applied");
        EXPECT_TRUE(rect().intersects(t->viewport()->rect()))
            << "at " << rect().top() << " of " << t->viewport()->height();
        EXPECT_EQ(t->Model().FirstSelected(), t->Model().IndexOfPath(photo));
    }
    EXPECT_NEAR((f.Sync().FoldersSelected[1].Shift - f.Sync().FoldersSelected[0].Shift) * 86400.0L, 47 * 60,
                1);
}

TEST(OvMainForm, ToolBarsFollowTheStoredLayout) {
    Window w;
    TOvMainForm& f = w.Form;
    auto* extra = new QToolBar("AdvToolBar3", &f);
    extra->setObjectName("AdvToolBar3");
    extra->addAction("x");
    f.addToolBar(extra);
    auto* hidden = new QToolBar("ToolBar_Hidden_0", &f);
    hidden->setObjectName("ToolBar_Hidden_0");
    hidden->addAction("y");
    f.addToolBar(hidden);
    // The third bar was stored in the first row, the second bar in the row below it.
    ASSERT_TRUE(writeIniEntryInteger("AdvToolBar3.Top", 0, "ToolBar"));
    ASSERT_TRUE(writeIniEntryInteger("AdvToolBar2.Top", 40, "ToolBar"));
    f.LoadToolbarLayout();
    f.layout()->activate();
    QApplication::processEvents();
    auto* second = f.findChild<QToolBar*>("AdvToolBar2");
    ASSERT_TRUE(second);
    EXPECT_TRUE(hidden->isHidden());
    EXPECT_TRUE(second->isVisible());
    EXPECT_LT(extra->y(), second->y());
    EXPECT_EQ(f.toolBarBreak(second), true);
    writeIniEntryString("AdvToolBar3.Top", QString(), "ToolBar");
    writeIniEntryString("AdvToolBar2.Top", QString(), "ToolBar");
}

TEST(OvMainForm, LayoutFitsTheFontAndHintsWaitInCream) {
    Window w;
    TOvMainForm& f = w.Form;
    const QFontMetrics fm(f.font());
    auto* header = f.findChild<QLabel*>("PanelInfo");
    ASSERT_TRUE(header);
    EXPECT_GE(header->height(), fm.height() + 12);
    auto* bar = f.findChild<QToolBar*>("AdvToolBar2");
    ASSERT_TRUE(bar);
    for (QAction* a : bar->actions()) {
        QWidget* button = bar->widgetForAction(a);
        ASSERT_TRUE(button);
        EXPECT_GE(button->height(), 40) << a->objectName().toStdString();
        if (a->objectName() == "tbSave") {
            EXPECT_GE(button->width(), fm.horizontalAdvance(a->text()) + 36);
        }
    }
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), HintPauseMs);
    EXPECT_EQ(QToolTip::palette().color(QPalette::ToolTipBase), QColor(255, 251, 240));
}

TEST(OvMainForm, WheelFocusGoesToTheControlUnderThePointer) {
    Window w;
    TOvMainForm& f = w.Form;
    auto* tree = f.FileTree();
    TStripView* timeline = f.Timeline();
    // Inside a strip or tree (its viewport, its scroll bar) the strip or tree takes the focus.
    EXPECT_EQ(TOvMainForm::WheelFocusTarget(timeline->viewport()), timeline);
    EXPECT_EQ(TOvMainForm::WheelFocusTarget(timeline->verticalScrollBar()), timeline);
    EXPECT_EQ(TOvMainForm::WheelFocusTarget(tree->viewport()), tree);
    auto* slider = f.findChild<TSlideBar*>("Slider1");
    ASSERT_TRUE(slider);
    EXPECT_EQ(TOvMainForm::WheelFocusTarget(slider), slider);
    EXPECT_EQ(TOvMainForm::WheelFocusTarget(f.findChild<QLabel*>("PanelInfo")), nullptr);
    EXPECT_EQ(TOvMainForm::WheelFocusTarget(nullptr), nullptr);

    // Through the application's event hook, while the program is in front.
    ASSERT_TRUE(ovtest::activate(f));
    {
        f.findChild<QWidget*>("PanelCenter")->setFocus();
        const QPointF at(20, 20);
        QWheelEvent wheel(at, timeline->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(timeline->viewport(), &wheel);
        EXPECT_TRUE(timeline->hasFocus());
    }
}

TEST(OvMainForm, WaitPanelLetsPendingWorkShowFirst) {
    Window w;
    TOvMainForm& f = w.Form;
    bool ran = false;
    QTimer::singleShot(0, &f, [&] { ran = true; });
    f.ShowWaitPanel(false);
    EXPECT_TRUE(ran);
    f.HideWaitPanel();
}

TEST(OvMainForm, RestartClosesTheOtherMainWindowsFirst) {
    int started = 0; // outlives the windows
    Window first;
    auto second = std::make_unique<Window>();
    first.Form.StartNewCopy = [&] { return ++started, true; };
    second->Form.StartNewCopy = [&] { return ++started, true; };
    ASSERT_TRUE(second->Form.isVisible());
    first.Form.RestartAfterLanguageChange();
    EXPECT_FALSE(second->Form.isVisible());
    EXPECT_TRUE(second->Closed.contains("settings"));
    EXPECT_TRUE(first.Form.isVisible()); // its caller closes it
    EXPECT_TRUE(first.Form.RestartWanted());
    EXPECT_FALSE(first.Form.IsBusy());
    second.reset();
    EXPECT_EQ(started, 0); // only the restarting window starts the new copy, when it goes
}

TEST(OvMainForm, ComingToTheFrontActivatesTheMainWindowUnlessAModalWindowIsUp) {
    Window w;
    TOvMainForm& f = w.Form;
    QWidget other;
    other.show();
    ASSERT_TRUE(ovtest::activate(other));
    f.ApplicationActivated();
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &f);

    QDialog modal;
    modal.setModal(true);
    modal.show();
    QApplication::processEvents();
    f.ApplicationActivated();
    QApplication::processEvents();
    EXPECT_NE(QApplication::activeWindow(), &f);
}

TEST(OvMainForm, NoticeSitsAtTheCentreCornerAndClosesOnTheNextSlotSearch) {
    Window w;
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(ovtest::activate(f));
    TfrmInfoMessage* n = f.ShowNotice("ALS_SAVE", "ALS_WAIT", 5, 1);
    ASSERT_TRUE(n);
    n->CursorPos = [] { return QPoint(-5000, -5000); };
    n->FadeDuration = 0;
    EXPECT_EQ(n->CaptionLabel()->text(), "  " + GetLanguageText("ALS_SAVE").trimmed());
    EXPECT_EQ(n->CloseDelay, 5000);
    EXPECT_EQ(n->TargetAlpha, 220);
    auto* centre = f.findChild<QWidget*>("PanelCenter");
    const QPoint corner = centre->mapToGlobal(QPoint(centre->width() - 1, centre->height() - 1));
    EXPECT_EQ(n->geometry().bottomRight(), corner - QPoint(20, 20));
    // Once the first image step has run, the slot search closes the notices the mouse is not on.
    f.FirstImageTicker().Tag = 1;
    f.CloseNoticesWhenInactive();
    EXPECT_EQ(n->State, imsClosed);
    FreeInfoMessages();
}

TEST(OvMainForm, AligningAutomaticallyTellsWhatItFoundAndLeavesAHandShiftWhenNothingIs) {
    const Event& e = SharedEvent();
    // A phone's few photos, days after the event: no moment in common with the cameras.
    const QString phone = ovtest::sandboxRoot() + "/event/phone/";
    QStringList photos;
    for (int i = 0; i < 6; ++i)
        photos << MakePhoto(phone, QString("P_%1.jpg").arg(i), "Phone", "Phone",
                            EventStart + 3 + i * 977 * Sec, QColor(90, 90, 90));
    ASSERT_FALSE(photos.contains(QString()));
    LoadCurrentLanguageFile(QStringLiteral(OV_BINARY_DIR "/library/languages/English.lng"));
    Window w;
    TOvMainForm& f = w.Form;
    ASSERT_TRUE(ovtest::activate(f));
    BoxAnswers boxes; // No: nothing is aligned as the folders come
    f.AddFolderFiles(e.CamA);
    f.AddFolderFiles(e.CamB);
    f.AddFolderFiles(phone);
    ASSERT_EQ(f.Sync().FoldersSelected.size(), 3u);
    EXPECT_TRUE(ovtest::ShownNoticeText().isEmpty());

    // The phone aligned by hand, then by the button: nothing found, so the hand's shift stays, and the notice
    // says so and how to align by hand.
    f.Sync().CurrentFolderIndex = 2;
    f.Sync().CurrentFileIndex = -1;
    f.OnApplyTimeShift(-250 * Sec, 0);
    ASSERT_NEAR(ShiftSeconds(f, 2), -250, 1e-3);
    f.sbAutoAlignClick();
    EXPECT_NEAR(ShiftSeconds(f, 2), -250, 1e-3);
    EXPECT_EQ(ovtest::ShownNoticeText(), GetLanguageText("ALS_AUTO_ALIGN_NOT_FOUND").trimmed());
    Screenshot(f, "align-none-found");

    // The second camera against a reference shifted by 10 minutes: it gets the clock difference plus that
    // shift, and the notice gives the difference and the moments it rests on.
    ASSERT_EQ(f.Sync().ReferenceFolderIndex(), 0);
    f.Sync().CurrentFolderIndex = 0;
    f.OnApplyTimeShift(600 * Sec, 0);
    ASSERT_NEAR(ShiftSeconds(f, 0), 600, 1e-3);
    f.Sync().CurrentFolderIndex = 1;
    f.sbAutoAlignClick();
    EXPECT_NEAR(ShiftSeconds(f, 1), OffsetSeconds - 1 + 600, 3);
    ASSERT_EQ(f.Sync().AlignResults.size(), 1u);
    const TAutoAlignResult& found = f.Sync().AlignResults[0];
    EXPECT_TRUE(found.Found);
    const QString text = ovtest::ShownNoticeText();
    EXPECT_TRUE(text.contains(ShiftText(std::nearbyint(found.Seconds) / 86400.0))) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::number(found.Matched) + " moments")) << text.toStdString();
    EXPECT_GE(found.Matched, 5);
    EXPECT_EQ(boxes.Asked.size(), 2); // only the two alignment questions
    FreeInfoMessages();
}

TEST(OvMainForm, SidePanelWidthsGivenAsShareOfTheScreen) {
    const int screenWidth = ScreenWidth;
    const TAppSettings saved = Settings;
    ScreenWidth = 1920;
    Settings.LeftPanelWidth = -20;
    Settings.RightPanelWidth = -20;
    {
        Window w;
        EXPECT_EQ(Settings.LeftPanelWidth, 384);
        EXPECT_EQ(Settings.RightPanelWidth, 384);
        auto* splitter = w.Form.findChild<QSplitter*>("SplitterMain");
        ASSERT_TRUE(splitter);
        // The right panel and its tab strip.
        EXPECT_EQ(splitter->sizes().value(2) + TabStripWidth, 384);
    }
    // A tiny share is held to the smallest width a moved splitter may store.
    Settings.RightPanelWidth = -5;
    {
        Window w;
        EXPECT_EQ(Settings.RightPanelWidth, 200);
    }
    ScreenWidth = screenWidth;
    Settings = saved;
}
