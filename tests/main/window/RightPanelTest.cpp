#include "main/window/RightPanel.h"

#include "common/DayCounts.h"
#include "common/LanguageTexts.h"
#include "controls/Messages.h"
#include "main/timeline/FakeTimeline.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {
double At(int y, int mo, int d, int h, int mi, int s) {
    return DateTimeToDays(QDate(y, mo, d), QTime(h, mi, s));
}

// Two cameras: /ref/ is the reference, /cam/ runs one hour late.
class RightPanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        model.FoldersSelected.push_back({QString(29, '1'), "/ref/", "Ref", 1, 0});
        model.FoldersSelected.push_back({QString(29, '2'), "/cam/", "Cam", 0, 1.0L / 24});
        AddFile(QString(30, 'a'), "/ref/r1.jpg", At(2024, 5, 1, 9, 0, 0));
        AddFile(QString(30, 'b'), "/cam/c1.jpg", At(2024, 5, 1, 10, 0, 0));
        AddFile(QString(30, 'c'), "/cam/c2.jpg", At(2024, 5, 1, 10, 20, 0));
        model.RetimeFolder(1, timeline);
        panel = std::make_unique<TRightPanel>(model);
        QObject::connect(panel.get(), &TRightPanel::applyTimeShift, [this](double shift, double newTime) {
            ++applies;
            model.ApplyEditedShift(shift, newTime, timeline);
        });
    }
    void TearDown() override { MessageDialogHook = nullptr; }
    void AddFile(const QString& id, const QString& path, double time) {
        model.FilesSelected.push_back({id, path, path.left(path.lastIndexOf('/') + 1), time});
        timeline.Items.push_back({path, time});
    }
    template <class T> T* Child(const char* name) { return panel->findChild<T*>(QString::fromLatin1(name)); }
    bool Shown(const char* name) { return !Child<QWidget>(name)->isHidden(); }
    std::vector<int> Spins() {
        return {Child<QSpinBox>("seDays")->value(), Child<QSpinBox>("seHours")->value(),
                Child<QSpinBox>("seMinutes")->value(), Child<QSpinBox>("seSeconds")->value()};
    }

    TTimeSyncModel model;
    FakeTimeline timeline;
    std::unique_ptr<TRightPanel> panel;
    int applies = 0;
};
} // namespace

TEST_F(RightPanelTest, TypedTimeOfAFileShiftsItsWholeFolder) {
    panel->UpdateRightPanel(QString(30, 'b'));
    EXPECT_EQ(panel->ShownKind(), 30);
    EXPECT_EQ(model.CurrentFileIndex, 1);
    EXPECT_EQ(Child<QTimeEdit>("tpNewTime")->time(), QTime(11, 0, 0));
    EXPECT_TRUE(Child<QLabel>("lblDTNew")->text().contains("11:00:00"));
    EXPECT_TRUE(Child<QLabel>("lblDTOriginal")->text().contains("10:00:00"));
    EXPECT_EQ(Child<QLabel>("lblSrcName")->text(), QString("c1.jpg"));
    EXPECT_FALSE(Shown("panelFolderAlias"));
    EXPECT_FALSE(Shown("panelTSEdit"));

    panel->sbEditDateTimeClick();
    EXPECT_TRUE(Shown("panelTSEdit"));
    EXPECT_TRUE(Shown("panelDTEdit"));
    EXPECT_FALSE(Shown("sbEditDateTime"));
    EXPECT_FALSE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());

    Child<QTimeEdit>("tpNewTime")->setTime(QTime(12, 30, 0));
    EXPECT_EQ(Spins(), (std::vector<int>{0, 2, 30, 0}));
    EXPECT_EQ(Child<QToolButton>("btnTimeShiftSign")->text(), QString("+"));
    EXPECT_TRUE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());
    EXPECT_EQ(Child<QToolButton>("sbResetTimeShift")->property("tag").toInt(), 1);

    panel->sbApplyTimeShiftClick();
    EXPECT_EQ(applies, 1);
    EXPECT_NEAR(double(model.FoldersSelected[1].Shift) * 24, 2.5, 1e-9);
    EXPECT_NEAR(timeline.TimeOf("/cam/c2.jpg"), At(2024, 5, 1, 12, 50, 0), 1e-9);
    EXPECT_DOUBLE_EQ(timeline.TimeOf("/ref/r1.jpg"), At(2024, 5, 1, 9, 0, 0));
    EXPECT_FALSE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());

    // Typing in the shift editor moves the date and time editors along.
    Child<QSpinBox>("seDays")->setValue(1);
    EXPECT_EQ(Child<QDateEdit>("tpNewDate")->date(), QDate(2024, 5, 2));
    EXPECT_EQ(Child<QTimeEdit>("tpNewTime")->time(), QTime(12, 30, 0));

    // Cancelling the date edit restores the time shown when the file was chosen and stores it again.
    panel->sbResetTimeShiftClick(true);
    EXPECT_EQ(Child<QTimeEdit>("tpNewTime")->time(), QTime(11, 0, 0));
    EXPECT_NEAR(double(model.FoldersSelected[1].Shift) * 24, 1.0, 1e-9);
    EXPECT_EQ(Child<QToolButton>("sbResetTimeShift")->property("tag").toInt(), 0);
}

TEST_F(RightPanelTest, TypedShiftOfAFolder) {
    panel->UpdateRightPanel(QString(29, '2'));
    EXPECT_EQ(panel->ShownKind(), 29);
    EXPECT_EQ(model.CurrentFolderIndex, 1);
    EXPECT_EQ(Child<QLabel>("lblSrcPath")->text(), QString("/cam/"));
    EXPECT_EQ(Child<QLineEdit>("edFolderAlias")->text(), QString("Cam"));
    EXPECT_TRUE(Child<QLabel>("lblTimeShift")->text().endsWith("1 ALS_HOURS_1"));
    EXPECT_FALSE(Shown("panelNewDate"));
    EXPECT_FALSE(Shown("panelOriginalDate"));
    EXPECT_TRUE(Child<QToolButton>("sbAutoAlign")->isEnabled());
    EXPECT_EQ(Spins(), (std::vector<int>{0, 1, 0, 0}));

    panel->sbEditDateTimeClick();
    for (auto* spin : {"seDays", "seHours", "seMinutes", "seSeconds"})
        Child<QSpinBox>(spin)->setValue(0);
    // A zero shift has no sign to change.
    panel->btnTimeShiftSignClick();
    EXPECT_EQ(Child<QToolButton>("btnTimeShiftSign")->text(), QString("+"));
    Child<QSpinBox>("seHours")->setValue(25); // held to 23 like typing it would be
    EXPECT_EQ(Child<QSpinBox>("seHours")->value(), 23);
    Child<QSpinBox>("seDays")->setValue(1);
    Child<QSpinBox>("seHours")->setValue(2);
    Child<QSpinBox>("seMinutes")->setValue(3);
    Child<QSpinBox>("seSeconds")->setValue(4);
    panel->btnTimeShiftSignClick();
    EXPECT_EQ(Child<QToolButton>("btnTimeShiftSign")->text(), QString("-"));
    const double expected = -(1 + 2 / 24.0 + 3 / 1440.0 + 4 / 86400.0);
    EXPECT_NEAR(panel->GetEditorShift(false), expected, 1e-9);

    panel->sbApplyTimeShiftClick();
    EXPECT_NEAR(double(model.FoldersSelected[1].Shift), expected, 1e-9);
    EXPECT_NEAR(timeline.TimeOf("/cam/c1.jpg"), At(2024, 5, 1, 10, 0, 0) + expected, 1e-9);

    // Cancelling the shift edit puts back the shift the folder had when it was chosen, and stores it.
    panel->sbResetTimeShift2Click();
    EXPECT_EQ(Spins(), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_NEAR(double(model.FoldersSelected[1].Shift) * 24, 1.0, 1e-9);

    // Cancel closes the editors by laying the panel out again.
    panel->sbCancelEditorClick();
    EXPECT_FALSE(Shown("panelTSEdit"));
    EXPECT_TRUE(Shown("sbEditDateTime"));
    EXPECT_EQ(model.CurrentFolderIndex, 1);
}

TEST_F(RightPanelTest, ReferenceFolderLocksTheEditors) {
    panel->UpdateRightPanel(QString(30, 'a'));
    EXPECT_TRUE(panel->Locked());
    EXPECT_TRUE(Shown("lblBaseInfo"));
    EXPECT_FALSE(Shown("cbLockDatetime"));
    EXPECT_EQ(Child<QLabel>("lblBaseInfo")->text(), GetLanguageTextCap("ALS_USED_AS_BASE"));
    for (auto* name :
         {"seDays", "seHours", "seMinutes", "seSeconds", "btnTimeShiftSign", "tpNewDate", "tpNewTime"})
        EXPECT_FALSE(Child<QWidget>(name)->isEnabled()) << name;
    EXPECT_FALSE(Child<QToolButton>("sbAutoAlign")->isEnabled());
    panel->sbEditDateTimeClick();
    EXPECT_FALSE(Shown("panelTSEdit"));

    // Another camera's file of the same set: the check box instead, unticked, and the editors free.
    QSignalSpy lockClicks(panel.get(), &TRightPanel::lockDatetimeClicked);
    panel->UpdateRightPanel(QString(30, 'c'));
    EXPECT_FALSE(panel->Locked());
    EXPECT_TRUE(Shown("cbLockDatetime"));
    EXPECT_FALSE(Child<QCheckBox>("cbLockDatetime")->isChecked());
    EXPECT_FALSE(Shown("lblBaseInfo"));
    EXPECT_TRUE(Child<QSpinBox>("seDays")->isEnabled());
    EXPECT_EQ(lockClicks.count(), 0);
    Child<QCheckBox>("cbLockDatetime")->click();
    ASSERT_EQ(lockClicks.count(), 1);
    EXPECT_TRUE(lockClicks.at(0).at(0).toBool());
    // The window ticking the box back after a refusal is not a click.
    panel->SetLockDatetimeChecked(false);
    EXPECT_EQ(lockClicks.count(), 1);

    // The window's refusal decides when it is given.
    int asked = 0;
    panel->EditAllowed = [&asked] { return ++asked, false; };
    panel->sbEditDateTimeClick();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(Shown("panelTSEdit"));
}

TEST_F(RightPanelTest, UnknownOrEmptyIdEmptiesThePanel) {
    QSignalSpy timeline(panel.get(), &TRightPanel::selectOnTimeline);
    QSignalSpy resetEnabled(panel.get(), &TRightPanel::resetCurrentEnabled);
    panel->UpdateRightPanel(QString(30, 'b'));
    EXPECT_EQ(timeline.takeLast().at(0).toString(), QString("/cam/c1.jpg"));
    for (const QString& id : {QString(30, 'z'), QString(29, '9'), QString("12345")}) {
        panel->UpdateRightPanel(QString(30, 'b'));
        panel->UpdateRightPanel(id);
        EXPECT_EQ(panel->ShownKind(), 0) << id.toStdString();
        EXPECT_EQ(model.CurrentFileIndex, -1);
        EXPECT_EQ(model.CurrentFolderIndex, -1);
        for (auto* name : {"panelCurrentSrc", "panelFolderAlias", "panelOriginalDate", "panelTimeShift",
                           "panelNewDate", "panelApplyBtn"})
            EXPECT_FALSE(Shown(name)) << name;
        EXPECT_TRUE(Child<QLabel>("lblSrcPath")->text().isEmpty());
        EXPECT_TRUE(timeline.takeLast().at(0).toString().isEmpty());
        EXPECT_FALSE(resetEnabled.takeLast().at(0).toBool());
    }

    // With no id: the tree's selection, else the current folder, else the current file.
    panel->SelectedTreeId = [] { return QString(29, '2'); };
    panel->UpdateRightPanel();
    EXPECT_EQ(model.CurrentFolderIndex, 1);
    panel->SelectedTreeId = nullptr;
    model.CurrentFolderIndex = -1;
    model.CurrentFileIndex = 2;
    panel->UpdateRightPanel();
    EXPECT_EQ(model.CurrentFileIndex, 2);
    EXPECT_EQ(panel->ShownKind(), 30);
}

TEST_F(RightPanelTest, ShiftsThatLeaveTheDateRangeAreRefused) {
    std::vector<QString> messages;
    MessageDialogHook = [&messages](TGJMessage& box) {
        messages.push_back(box.TextLabel()->text());
        return int(mrOk);
    };
    panel->UpdateRightPanel(QString(29, '2'));
    panel->sbEditDateTimeClick();
    Child<QSpinBox>("seDays")->setValue(99999);
    panel->btnTimeShiftSignClick();
    panel->sbApplyTimeShiftClick();
    EXPECT_EQ(applies, 0);
    EXPECT_EQ(messages.size(), 1u);
    EXPECT_NEAR(double(model.FoldersSelected[1].Shift) * 24, 1.0, 1e-9);
    EXPECT_TRUE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());

    // For a file the new time beyond the editors' years reads as out of range, not as the nearest date they
    // hold; the typed shift is refused rather than cut short. Back within the years, the editors show it.
    panel->UpdateRightPanel(QString(30, 'b'));
    panel->sbEditDateTimeClick();
    const QDate before = Child<QDateEdit>("tpNewDate")->date();
    Child<QSpinBox>("seDays")->setValue(99999);
    panel->btnTimeShiftSignClick();
    EXPECT_TRUE(Child<QDateEdit>("tpNewDate")->isHidden());
    EXPECT_TRUE(Child<QTimeEdit>("tpNewTime")->isHidden());
    EXPECT_FALSE(Child<QLabel>("lblNewOutOfRange")->isHidden());
    QDate first, last;
    QTime unused;
    DaysToDateTime(FirstValidTime(), first, unused);
    DaysToDateTime(LastValidTime(), last, unused);
    EXPECT_EQ(Child<QLabel>("lblNewOutOfRange")->text(),
              FillPlaceholders(GetLanguageTextCap("ALS_NEW_TIME_OUT_OF_RANGE"),
                               {QString::number(first.year()), QString::number(last.year())}));
    panel->sbApplyTimeShiftClick();
    EXPECT_EQ(applies, 0);
    EXPECT_EQ(messages.size(), 2u);
    Child<QSpinBox>("seDays")->setValue(1);
    EXPECT_FALSE(Child<QDateEdit>("tpNewDate")->isHidden());
    EXPECT_TRUE(Child<QLabel>("lblNewOutOfRange")->isHidden());
    EXPECT_EQ(Child<QDateEdit>("tpNewDate")->date(), before.addDays(-1));
}

TEST_F(RightPanelTest, AliasIsTrimmedHeldTo50AndAnnounced) {
    QSignalSpy renamed(panel.get(), &TRightPanel::folderAliasChanged);
    panel->UpdateRightPanel(QString(29, '2'));
    auto* edit = Child<QLineEdit>("edFolderAlias");
    edit->selectAll();
    QTest::keyClicks(edit, QString(60, 'x'));
    EXPECT_EQ(model.FoldersSelected[1].Alias, QString(50, 'x'));
    ASSERT_GE(renamed.count(), 1);
    EXPECT_EQ(renamed.last().at(0).toInt(), 1);
    edit->selectAll();
    QTest::keyClicks(edit, "   ");
    EXPECT_TRUE(model.FoldersSelected[1].Alias.isEmpty());
    // Showing a folder writes its alias without counting as an edit.
    renamed.clear();
    panel->UpdateRightPanel(QString(29, '1'));
    EXPECT_EQ(edit->text(), QString("Ref"));
    EXPECT_EQ(renamed.count(), 0);
    EXPECT_EQ(model.FoldersSelected[0].Alias, QString("Ref"));
}

TEST_F(RightPanelTest, InformationPanelShowsFilesButNotEncodedOnes) {
    QTemporaryDir dir;
    const QString jpg = dir.filePath("a.jpg");
    const QString enc = dir.filePath("b.ENC");
    ASSERT_TRUE(ovtest::writeFile(jpg, "x"));
    ASSERT_TRUE(ovtest::writeFile(enc, "x"));
    auto* frame = new QWidget;
    QStringList shown;
    panel->SetInfoFrame(frame, [&shown](const QString& f) { shown << f; });
    auto* caption = Child<QLabel>("lblInfoCaption");

    panel->ShowInfoPanelFile(jpg);
    EXPECT_EQ(shown.last(), jpg);
    EXPECT_FALSE(frame->isHidden());
    panel->ShowInfoPanelFile(enc);
    EXPECT_TRUE(shown.last().isEmpty());
    EXPECT_TRUE(frame->isHidden());
    EXPECT_EQ(caption->text(), GetLanguageTextCap("ALS_ENCODED_FILE"));
    panel->ShowInfoPanelFile(QString());
    EXPECT_TRUE(caption->text().isEmpty());
    EXPECT_FALSE(frame->isHidden());
    panel->ShowInfoPanelFile(dir.filePath("gone.jpg"));
    EXPECT_TRUE(shown.last().isEmpty());
}

TEST(InfoFrameMessage, ShowsOnlyPlainMessagesAndAlwaysAnswersTwo) {
    std::vector<int> types;
    MessageDialogHook = [&types](TGJMessage& box) {
        types.push_back(box.TextLabel()->text() == "hello" ? 1 : 0);
        return int(mrOk);
    };
    EXPECT_EQ(InfoFrameMessage(1, "hello", "caption"), 2);
    EXPECT_EQ(InfoFrameMessage(0, "ignored", "caption"), 2);
    EXPECT_EQ(InfoFrameMessage(3, "ignored", "caption"), 2);
    MessageDialogHook = nullptr;
    EXPECT_EQ(types, std::vector<int>{1});
}

TEST_F(RightPanelTest, PanelUpdatesArePaired) {
    QSignalSpy begins(panel.get(), &TRightPanel::panelUpdateBegin);
    QSignalSpy ends(panel.get(), &TRightPanel::panelUpdateEnd);
    // Several updates before the timer fires open one bracket, closed once.
    panel->UpdateRightPanel(QString(29, '2'));
    panel->UpdateRightPanel(QString(30, 'b'));
    panel->sbEditDateTimeClick();
    EXPECT_EQ(begins.count(), 1);
    EXPECT_TRUE(ends.wait(5000));
    QTest::qWait(40); // time for a second end that must not come
    EXPECT_EQ(ends.count(), 1);
    panel->UpdateRightPanel(QString(29, '1'));
    EXPECT_TRUE(ends.wait(5000));
    EXPECT_EQ(begins.count(), ends.count());
}
