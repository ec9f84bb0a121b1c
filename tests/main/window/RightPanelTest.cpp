/*
 * Drives the right panel through its button handlers and editors, and checks what ends up in the
 * widgets, the shared model and a fake timeline. Choosing an id with UpdateRightPanel fills the
 * panel and sets the model's current file or folder. The edit click opens the editors, typing
 * there changes only the panel, and the apply click emits applyTimeShift, which the fixture
 * answers in the window's place by storing the shift. A shift belongs to a folder, so applying one
 * moves the folder's files together. Times and shifts are counted in days, so one hour is 1/24.
 */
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
    // The folders go in first, because RetimeFolder takes an index into FoldersSelected and needs
    // the folder's files in place. Ids are told apart by length: 29 characters for a folder, 30
    // for a file, the same numbers ShownKind() reports.
    void SetUp() override {
        model.FoldersSelected.push_back({QString(29, '1'), "/ref/", "Ref", 1, 0});
        model.FoldersSelected.push_back({QString(29, '2'), "/cam/", "Cam", 0, 1.0L / 24});
        AddFile(QString(30, 'a'), "/ref/r1.jpg", At(2024, 5, 1, 9, 0, 0));
        AddFile(QString(30, 'b'), "/cam/c1.jpg", At(2024, 5, 1, 10, 0, 0));
        AddFile(QString(30, 'c'), "/cam/c2.jpg", At(2024, 5, 1, 10, 20, 0));
        // AddFile gives the timeline unshifted times. This call brings /cam/ in line with its
        // stored hour, so c1.jpg moves from 10:00 to 11:00.
        model.RetimeFolder(1, timeline);
        panel = std::make_unique<TRightPanel>(model);
        // The panel only announces a shift. Without this slot an apply click would change neither
        // model nor timeline, and the count tells a refused apply from one that went through.
        QObject::connect(panel.get(), &TRightPanel::applyTimeShift, [this](double shift, double newTime) {
            ++applies;
            model.ApplyEditedShift(shift, newTime, timeline);
        });
    }
    // The hook is global and the lambdas put into it capture locals of a test by reference, so it
    // must not outlive that test.
    void TearDown() override { MessageDialogHook = nullptr; }
    void AddFile(const QString& id, const QString& path, double time) {
        // The folder part keeps its trailing slash to match the folder records: "/cam/c1.jpg"
        // gives "/cam/".
        model.FilesSelected.push_back({id, path, path.left(path.lastIndexOf('/') + 1), time});
        timeline.Items.push_back({path, time});
    }
    template <class T> T* Child(const char* name) { return panel->findChild<T*>(QString::fromLatin1(name)); }
    // The panel itself is never shown here, so isVisible() would be false for its children.
    // isHidden() reports just the widget's own state.
    bool Shown(const char* name) { return !Child<QWidget>(name)->isHidden(); }
    // Days, hours, minutes and seconds without the sign, which is held by the text of
    // btnTimeShiftSign.
    std::vector<int> Spins() {
        return {Child<QSpinBox>("seDays")->value(), Child<QSpinBox>("seHours")->value(),
                Child<QSpinBox>("seMinutes")->value(), Child<QSpinBox>("seSeconds")->value()};
    }

    // The panel works on this very model, so the model is declared before it and destroyed after
    // it.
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
    // The editor opens on the shifted time: 10:00 from the file plus the folder's one hour.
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
    // Nothing has been typed yet, so there is nothing to apply.
    EXPECT_FALSE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());

    Child<QTimeEdit>("tpNewTime")->setTime(QTime(12, 30, 0));
    // The shift is counted from the original time, not from the one shown before: 12:30 less 10:00
    // is 2 h 30 min, although the editor stood at 11:00.
    EXPECT_EQ(Spins(), (std::vector<int>{0, 2, 30, 0}));
    EXPECT_EQ(Child<QToolButton>("btnTimeShiftSign")->text(), QString("+"));
    EXPECT_TRUE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());
    // The tag is 1 while there is an edit to take back, and returns to 0 after the reset.
    EXPECT_EQ(Child<QToolButton>("sbResetTimeShift")->property("tag").toInt(), 1);

    panel->sbApplyTimeShiftClick();
    EXPECT_EQ(applies, 1);
    // Times 24 turns days into hours. For values left in days, the tolerance of 1e-9 is about a
    // tenth of a millisecond.
    EXPECT_NEAR(double(model.FoldersSelected[1].Shift) * 24, 2.5, 1e-9);
    // c2.jpg was not the file chosen, yet it moves too: 10:20 plus 2 h 30 min is 12:50. The
    // reference folder stays where it was.
    EXPECT_NEAR(timeline.TimeOf("/cam/c2.jpg"), At(2024, 5, 1, 12, 50, 0), 1e-9);
    EXPECT_DOUBLE_EQ(timeline.TimeOf("/ref/r1.jpg"), At(2024, 5, 1, 9, 0, 0));
    EXPECT_FALSE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());

    // Typing in the shift editor moves the date and time editors along.
    Child<QSpinBox>("seDays")->setValue(1);
    // The shift is now 1 day 2 h 30 min, which takes 1 May 10:00 to 2 May 12:30.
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
    // A folder has no single time to show, so the original and new date panels stay away and only
    // the shift can be edited.
    EXPECT_FALSE(Shown("panelNewDate"));
    EXPECT_FALSE(Shown("panelOriginalDate"));
    EXPECT_TRUE(Child<QToolButton>("sbAutoAlign")->isEnabled());
    EXPECT_EQ(Spins(), (std::vector<int>{0, 1, 0, 0}));

    panel->sbEditDateTimeClick();
    for (auto* spin : {"seDays", "seHours", "seMinutes", "seSeconds"})
        Child<QSpinBox>(spin)->setValue(0);
    // A zero shift has no sign to change.
    panel->btnTimeShiftSignClick();
    // The editors must be at zero for this check. The folder opened with one hour, and with that
    // still in place the click would have turned the sign.
    EXPECT_EQ(Child<QToolButton>("btnTimeShiftSign")->text(), QString("+"));
    Child<QSpinBox>("seHours")->setValue(25); // held to 23 like typing it would be
    EXPECT_EQ(Child<QSpinBox>("seHours")->value(), 23);
    Child<QSpinBox>("seDays")->setValue(1);
    Child<QSpinBox>("seHours")->setValue(2);
    Child<QSpinBox>("seMinutes")->setValue(3);
    Child<QSpinBox>("seSeconds")->setValue(4);
    // Clicked after the numbers are in, because the sign turns only for a shift other than zero.
    panel->btnTimeShiftSignClick();
    EXPECT_EQ(Child<QToolButton>("btnTimeShiftSign")->text(), QString("-"));
    // The parts add up before the sign is applied: 1 + 0.083333 + 0.002083 + 0.000046 is about
    // 1.085463 days, taken as negative.
    const double expected = -(1 + 2 / 24.0 + 3 / 1440.0 + 4 / 86400.0);
    EXPECT_NEAR(panel->GetEditorShift(false), expected, 1e-9);

    panel->sbApplyTimeShiftClick();
    EXPECT_NEAR(double(model.FoldersSelected[1].Shift), expected, 1e-9);
    // The new shift replaces the old hour and is not added to it: 1 May 10:00 less 1 day 2:03:04
    // gives 30 April 07:56:56.
    EXPECT_NEAR(timeline.TimeOf("/cam/c1.jpg"), At(2024, 5, 1, 10, 0, 0) + expected, 1e-9);

    // Cancelling the shift edit puts back the shift the folder had when it was chosen, and stores it.
    panel->sbResetTimeShift2Click();
    // The sign had been turned to minus, so the reset has to bring back both the number and the
    // direction. The positive hour in the model confirms the latter.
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
    // On a locked panel the click does nothing, so the editors cannot be opened around the
    // disabled widgets.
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
    // Unticking the box while laying out the panel must not emit the signal, or merely choosing a
    // file would look like a user's click.
    EXPECT_EQ(lockClicks.count(), 0);
    Child<QCheckBox>("cbLockDatetime")->click();
    ASSERT_EQ(lockClicks.count(), 1);
    EXPECT_TRUE(lockClicks.at(0).at(0).toBool());
    // The window ticking the box back after a refusal is not a click.
    panel->SetLockDatetimeChecked(false);
    EXPECT_EQ(lockClicks.count(), 1);

    // The window's refusal decides when it is given.
    int asked = 0;
    // The comma expression counts the question and then answers false. One click asks once, and
    // the refusal alone keeps the editors closed.
    panel->EditAllowed = [&asked] { return ++asked, false; };
    panel->sbEditDateTimeClick();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(Shown("panelTSEdit"));
}

TEST_F(RightPanelTest, UnknownOrEmptyIdEmptiesThePanel) {
    // This spy hides the fixture's member of the same name, so in this test "timeline" means the
    // emitted selections and not the FakeTimeline.
    QSignalSpy timeline(panel.get(), &TRightPanel::selectOnTimeline);
    QSignalSpy resetEnabled(panel.get(), &TRightPanel::resetCurrentEnabled);
    panel->UpdateRightPanel(QString(30, 'b'));
    EXPECT_EQ(timeline.takeLast().at(0).toString(), QString("/cam/c1.jpg"));
    // A file id and a folder id of the right length that the model does not hold, then an id whose
    // length fits neither kind.
    for (const QString& id : {QString(30, 'z'), QString(29, '9'), QString("12345")}) {
        // A known file is shown first in each round, so that the empty state comes from the bad id
        // and is not left from the round before.
        panel->UpdateRightPanel(QString(30, 'b'));
        panel->UpdateRightPanel(id);
        EXPECT_EQ(panel->ShownKind(), 0) << id.toStdString();
        EXPECT_EQ(model.CurrentFileIndex, -1);
        EXPECT_EQ(model.CurrentFolderIndex, -1);
        for (auto* name : {"panelCurrentSrc", "panelFolderAlias", "panelOriginalDate", "panelTimeShift",
                           "panelNewDate", "panelApplyBtn"})
            EXPECT_FALSE(Shown(name)) << name;
        EXPECT_TRUE(Child<QLabel>("lblSrcPath")->text().isEmpty());
        // Emptying the panel is announced as well: an empty path clears the selection on the
        // timeline, and the reset command is switched off.
        EXPECT_TRUE(timeline.takeLast().at(0).toString().isEmpty());
        EXPECT_FALSE(resetEnabled.takeLast().at(0).toBool());
    }

    // With no id: the tree's selection, else the current folder, else the current file.
    panel->SelectedTreeId = [] { return QString(29, '2'); };
    panel->UpdateRightPanel();
    EXPECT_EQ(model.CurrentFolderIndex, 1);
    panel->SelectedTreeId = nullptr;
    // The current folder goes before the current file, so it has to be cleared for the file index
    // to be used.
    model.CurrentFolderIndex = -1;
    model.CurrentFileIndex = 2;
    panel->UpdateRightPanel();
    EXPECT_EQ(model.CurrentFileIndex, 2);
    EXPECT_EQ(panel->ShownKind(), 30);
}

TEST_F(RightPanelTest, APhotoBefore1900OpensWithItsFolderShiftAndTakesATypedOne) {
    // These become folders 2 and 3, after the two from SetUp. Their shift is zero, so a number
    // left from another file would show in the editors.
    model.FoldersSelected.push_back({QString(29, '3'), "/old/", "Old", 0, 0});
    model.FoldersSelected.push_back({QString(29, '4'), "/new/", "New", 0, 0});
    AddFile(QString(30, 'd'), "/old/o1.jpg", At(1899, 6, 1, 12, 0, 0));
    AddFile(QString(30, 'e'), "/old/o2.jpg", At(1955, 3, 3, 12, 0, 0));
    AddFile(QString(30, 'f'), "/new/n1.jpg", At(2026, 5, 9, 17, 0, 0));
    // Whatever was shown before, nothing of it carries over into the editors.
    for (const QString& before : {QString(30, 'f'), QString(30, 'e'), QString(30, 'b')}) {
        panel->UpdateRightPanel(before);
        panel->UpdateRightPanel(QString(30, 'd'));
        EXPECT_EQ(Spins(), (std::vector<int>{0, 0, 0, 0})) << before.toStdString();
        EXPECT_EQ(Child<QToolButton>("btnTimeShiftSign")->text(), QString("+"));
        EXPECT_FALSE(Child<QDateEdit>("tpNewDate")->isHidden());
        EXPECT_TRUE(Child<QLabel>("lblNewOutOfRange")->isHidden());
        EXPECT_EQ(Child<QDateEdit>("tpNewDate")->date(), QDate(1899, 6, 1));
        EXPECT_EQ(Child<QTimeEdit>("tpNewTime")->time(), QTime(12, 0, 0));
        EXPECT_FALSE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());
    }
    // A file of a shifted folder opens with that shift, before 1900 too.
    model.FoldersSelected[2].Shift = -1.0L / 24;
    // Another file is shown in between, so that the 1899 photo is chosen anew and its editors are
    // filled from the changed folder record.
    panel->UpdateRightPanel(QString(30, 'f'));
    panel->UpdateRightPanel(QString(30, 'd'));
    // Minus one hour is shown as the number 1 with a minus sign, and takes 12:00 back to 11:00.
    EXPECT_EQ(Spins(), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(Child<QToolButton>("btnTimeShiftSign")->text(), QString("-"));
    EXPECT_EQ(Child<QTimeEdit>("tpNewTime")->time(), QTime(11, 0, 0));
    // Back to zero, so that the hour typed below is a change and the whole of the stored shift.
    model.FoldersSelected[2].Shift = 0;

    // One hour later, typed for the folder: applied to every file, the one of 1899 among them.
    std::vector<QString> messages;
    // Takes the place of the message box: it keeps the text and answers OK at once, so a refusal
    // can be read without a user.
    MessageDialogHook = [&messages](TGJMessage& box) {
        messages.push_back(box.TextLabel()->text());
        return int(mrOk);
    };
    panel->UpdateRightPanel(QString(30, 'd'));
    panel->sbEditDateTimeClick();
    Child<QSpinBox>("seHours")->setValue(1);
    EXPECT_EQ(Child<QDateEdit>("tpNewDate")->date(), QDate(1899, 6, 1));
    EXPECT_EQ(Child<QTimeEdit>("tpNewTime")->time(), QTime(13, 0, 0));
    EXPECT_TRUE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());
    panel->sbApplyTimeShiftClick();
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(applies, 1);
    EXPECT_NEAR(double(model.FoldersSelected[2].Shift) * 24, 1.0, 1e-9);
    EXPECT_EQ(CompareTimes(timeline.TimeOf("/old/o1.jpg"), At(1899, 6, 1, 13, 0, 0)), 0);
    EXPECT_EQ(CompareTimes(timeline.TimeOf("/old/o2.jpg"), At(1955, 3, 3, 13, 0, 0)), 0);
}

TEST_F(RightPanelTest, ShiftsThatLeaveTheYearsOfTheCopiesAreRefusedWithTheFileAndTheShiftsThatWould) {
    std::vector<QString> messages;
    MessageDialogHook = [&messages](TGJMessage& box) {
        messages.push_back(box.TextLabel()->text());
        return int(mrOk);
    };
    model.FoldersSelected.push_back({QString(29, '3'), "/far/", "Far", 0, 0});
    // The earliest file limits how far the folder can go back, and the latest how far it can go
    // on. f2.jpg lies between them, so that one shift can push out a single file and a larger one
    // two.
    AddFile(QString(30, 'd'), "/far/f1.jpg", At(1899, 6, 1, 12, 0, 0));
    AddFile(QString(30, 'e'), "/far/f2.jpg", At(9999, 3, 1, 12, 0, 0));
    AddFile(QString(30, 'f'), "/far/f3.jpg", At(9999, 6, 1, 12, 0, 0));
    const auto years = QStringList{"1", "9999"};
    // The shifts that keep the folder within the years: back to the first second of the year 1 for the
    // earliest file, on to the last of 9999 for the latest.
    const QString fits = FillLanguageText(
        "ALS_SHIFT_RANGE_FITS",
        {ShiftText(double(TimeDifference(At(1, 1, 1, 0, 0, 0), At(1899, 6, 1, 12, 0, 0)))),
         "+ " + ShiftText(double(TimeDifference(At(9999, 12, 31, 23, 59, 59), At(9999, 6, 1, 12, 0, 0))))});
    ASSERT_TRUE(fits.contains("+ 213 ALS_DAYS_1 11 ALS_HOURS_1 59 ALS_MINUTES_1 59 ALS_SECONDS_1"))
        << fits.toStdString();
    // f2.jpg has 305 days left and f3.jpg 213. So 365 pushes out both, naming the first and
    // counting one more, while 250 pushes out f3.jpg alone. Going back 99999 days, about 274
    // years, takes 1899 to the 1620s, and 213 days ends on 31 December at 12:00, so both are
    // applied.
    const struct {
        int Days;
        bool Negative;
        QString Said; // empty: applied
    } cases[] = {
        {365, false,
         FillLanguageText("ALS_SHIFT_OUT_OF_RANGE_MORE", QStringList{"f2.jpg", "1"} << years) + " " + fits},
        {250, false, FillLanguageText("ALS_SHIFT_OUT_OF_RANGE", QStringList{"f3.jpg"} << years) + " " + fits},
        {99999, true, QString()},
        {213, false, QString()},
    };
    for (const auto& c : cases) {
        messages.clear();
        const int before = applies;
        panel->UpdateRightPanel(QString(29, '3'));
        panel->sbEditDateTimeClick();
        Child<QSpinBox>("seDays")->setValue(c.Days);
        if (c.Negative) panel->btnTimeShiftSignClick();
        panel->sbApplyTimeShiftClick();
        if (c.Said.isEmpty()) {
            EXPECT_TRUE(messages.empty()) << c.Days;
            EXPECT_EQ(applies, before + 1) << c.Days;
        } else {
            ASSERT_EQ(messages.size(), 1u) << c.Days;
            EXPECT_EQ(messages[0], c.Said) << c.Days;
            // A refused shift emits nothing, and the apply button stays enabled so that the typed
            // value can be corrected and tried again.
            EXPECT_EQ(applies, before) << c.Days;
            EXPECT_TRUE(Child<QToolButton>("sbApplyTimeShift")->isEnabled());
        }
        // Each case has to start from zero. After the 99999 days back, the folder would otherwise
        // open with a minus sign and the next case would type minus 213.
        model.SetFolderShift(2, 0, timeline);
    }

    // For a file the new time beyond the years reads as out of range, not as the nearest date the editors
    // hold; the typed shift is refused rather than cut short. Back within the years, the editors show it.
    messages.clear();
    panel->UpdateRightPanel(QString(30, 'f'));
    panel->sbEditDateTimeClick();
    Child<QSpinBox>("seDays")->setValue(365);
    // The date and time editors give way to the label, since the result falls in the year 10000.
    EXPECT_TRUE(Child<QDateEdit>("tpNewDate")->isHidden());
    EXPECT_TRUE(Child<QTimeEdit>("tpNewTime")->isHidden());
    EXPECT_FALSE(Child<QLabel>("lblNewOutOfRange")->isHidden());
    EXPECT_EQ(Child<QLabel>("lblNewOutOfRange")->text(),
              FillPlaceholders(GetLanguageTextCap("ALS_NEW_TIME_OUT_OF_RANGE"), years));
    panel->sbApplyTimeShiftClick();
    ASSERT_EQ(messages.size(), 1u);
    // The check covers the whole folder even when one file is chosen: f3.jpg is shown, but f2.jpg
    // is named because it comes first among those pushed out.
    EXPECT_TRUE(messages[0].startsWith(
        FillLanguageText("ALS_SHIFT_OUT_OF_RANGE_MORE", QStringList{"f2.jpg", "1"} << years)));
    Child<QSpinBox>("seDays")->setValue(1);
    EXPECT_FALSE(Child<QDateEdit>("tpNewDate")->isHidden());
    EXPECT_TRUE(Child<QLabel>("lblNewOutOfRange")->isHidden());
    EXPECT_EQ(Child<QDateEdit>("tpNewDate")->date(), QDate(9999, 6, 2));
}

TEST_F(RightPanelTest, AliasIsTrimmedHeldTo50AndAnnounced) {
    QSignalSpy renamed(panel.get(), &TRightPanel::folderAliasChanged);
    panel->UpdateRightPanel(QString(29, '2'));
    auto* edit = Child<QLineEdit>("edFolderAlias");
    // With the old alias selected, the first key replaces it. Otherwise the new text would be
    // added to "Cam".
    edit->selectAll();
    QTest::keyClicks(edit, QString(60, 'x'));
    EXPECT_EQ(model.FoldersSelected[1].Alias, QString(50, 'x'));
    // Typing may announce the alias more than once, so only a lower bound is checked. The argument
    // is the folder's index.
    ASSERT_GE(renamed.count(), 1);
    EXPECT_EQ(renamed.last().at(0).toInt(), 1);
    edit->selectAll();
    QTest::keyClicks(edit, "   ");
    // Three blanks are trimmed to nothing, so a folder can end up with an empty alias.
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
    // The upper-case ending shows that encoded files are recognised whatever the case of their
    // extension.
    const QString enc = dir.filePath("b.ENC");
    ASSERT_TRUE(ovtest::writeFile(jpg, "x"));
    ASSERT_TRUE(ovtest::writeFile(enc, "x"));
    auto* frame = new QWidget;
    QStringList shown;
    // The callback stands for the frame's loader: it receives the path to show, or an empty string
    // when there is nothing to show.
    panel->SetInfoFrame(frame, [&shown](const QString& f) { shown << f; });
    auto* caption = Child<QLabel>("lblInfoCaption");

    panel->ShowInfoPanelFile(jpg);
    EXPECT_EQ(shown.last(), jpg);
    EXPECT_FALSE(frame->isHidden());
    // An encoded file is not passed on. The loader gets an empty name, the frame is hidden and the
    // caption says why.
    panel->ShowInfoPanelFile(enc);
    EXPECT_TRUE(shown.last().isEmpty());
    EXPECT_TRUE(frame->isHidden());
    EXPECT_EQ(caption->text(), GetLanguageTextCap("ALS_ENCODED_FILE"));
    // An empty name undoes the encoded state: the caption is cleared and the frame comes back.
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
    // Only type 1 opens a box. The result is 2 even then, although the hook answers mrOk, so the
    // box's answer is not passed on.
    EXPECT_EQ(InfoFrameMessage(1, "hello", "caption"), 2);
    EXPECT_EQ(InfoFrameMessage(0, "ignored", "caption"), 2);
    EXPECT_EQ(InfoFrameMessage(3, "ignored", "caption"), 2);
    // This test has no fixture and so no TearDown. The hook refers to the local list and must be
    // cleared here.
    MessageDialogHook = nullptr;
    // A single entry proves that the other two calls opened no box, and its value of 1 that the
    // text arrived unchanged.
    EXPECT_EQ(types, std::vector<int>{1});
}

TEST_F(RightPanelTest, PanelUpdatesArePaired) {
    QSignalSpy begins(panel.get(), &TRightPanel::panelUpdateBegin);
    QSignalSpy ends(panel.get(), &TRightPanel::panelUpdateEnd);
    // Several updates before the timer fires open one bracket, closed once.
    panel->UpdateRightPanel(QString(29, '2'));
    panel->UpdateRightPanel(QString(30, 'b'));
    panel->sbEditDateTimeClick();
    // The event loop has not run since the first update, so the timer could not close the bracket
    // and the later calls joined it.
    EXPECT_EQ(begins.count(), 1);
    EXPECT_TRUE(ends.wait(5000));
    QTest::qWait(40); // time for a second end that must not come
    EXPECT_EQ(ends.count(), 1);
    panel->UpdateRightPanel(QString(29, '1'));
    // The end has to come from the event loop after the call returns. Once the first bracket is
    // closed, a new update opens another, and the counts match again.
    EXPECT_TRUE(ends.wait(5000));
    EXPECT_EQ(begins.count(), ends.count());
}
