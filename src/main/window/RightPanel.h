#pragma once
// The main window's right panel: the source folder or file chosen in the source tree or on the time line,
// with the editors that change a folder's time shift by typing (sign, days, hours, minutes, seconds) or by
// giving one file's correct date and time, the folder's alias, the reference check box, and the host of the
// information panel at the bottom. It reads and sets the current folder or file of the model; what the
// window must do (store a shift, align, rename a tree node, select on the time line) goes out as signals.
#include "main/timeline/ShiftEditor.h"
#include "main/timeline/TimeSync.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;
class QTimer;
class QToolButton;

// The information panel's events, answered the same way wherever the panel is placed: a message of kind 1 is
// shown in a plain box, and the result is always 2; its texts are language keys; a form it makes is styled
// and translated like every other.
int InfoFrameMessage(int kind, const QString& text, const QString& caption);
// Why a typed shift is refused: the first file it would take out of the years the copies carry (and how
// many more), those years, and the shifts that keep the folder's files within them.
QString ShiftOutOfRangeText(const TTimeSyncModel& model, const TTimeSyncModel::TShiftCheck& check);
QString InfoFrameGetText(const QString& key);
void InfoFrameFormCreated(QWidget* form);

class TRightPanel : public QWidget {
    Q_OBJECT
public:
    explicit TRightPanel(TTimeSyncModel& model, QWidget* parent = nullptr);

    // Shows the folder (29-character id) or file (30) with that id; with an empty id the source tree's
    // selected node, else the current folder, else the current file. An unknown id empties the panel.
    void UpdateRightPanel(const QString& id = QString());
    // 29 while a folder is shown, 30 for a file, 0 for nothing.
    int ShownKind() const { return FTag; }
    double CurrentShift() const { return FCurrentShift; }
    double CurrentNewTime() const { return FCurrentNewTime; }
    bool Locked() const { return FLocked; }

    // The id of the source tree's selected node (the window's tree).
    std::function<QString()> SelectedTreeId;
    // Asked before the editors open; the window refuses (and tells) for the reference folder. Without it the
    // editors stay closed while the panel is locked.
    std::function<bool()> EditAllowed;
    // Set when the window starts closing: the panel then ignores typing and information requests.
    bool Closing = false;

    // The editors.
    void ShowShiftInEditor(double shift);
    // The shift the editors hold, in days; 0 while the program writes them or when nothing is current. With
    // show, a current file's date and time editors follow and the edit becomes pending.
    double GetEditorShift(bool show);
    void SetEditorsEnabled(bool on);
    bool EditorsOpen() const;
    // The reference check box set by the window (when unticking was refused), without a click.
    void SetLockDatetimeChecked(bool checked);

    // The buttons' work (also called by the window's menu and by tests).
    void sbEditDateTimeClick();
    void sbApplyTimeShiftClick();
    void sbCancelEditorClick();
    // Cancel of the date and time editors; fromButton stores the restored shift again.
    void sbResetTimeShiftClick(bool fromButton);
    // Cancel of the shift editor.
    void sbResetTimeShift2Click();
    void btnTimeShiftSignClick();

    // The information panel placed in the host, and the call that gives it a file to show (empty: none).
    void SetInfoFrame(QWidget* frame, std::function<void(const QString& fileName)> showFile);
    // Shows a file's information; an encoded (".enc") file shows a note instead, no path empties the panel.
    void ShowInfoPanelFile(const QString& path);
    QWidget* InfoHost() const { return FPanelFileInfo; }

signals:
    // Store the shift: for a folder the typed shift, for a file the typed new time (the folder follows).
    void applyTimeShift(double folderShift, double fileNewTime);
    void autoAlignClicked();
    void lockDatetimeClicked(bool checked);
    // The folder's alias changed: its source-tree node should be renamed shortly.
    void folderAliasChanged(int folderIndex);
    // Rename a pending alias's tree node now (the panel is about to show something else).
    void flushFolderAlias();
    // The deferred selection is superseded by this update.
    void cancelPendingSelection();
    void resetCurrentEnabled(bool enabled);
    // Select this file on the time line; an empty path clears the selection. The window ignores it while it
    // refills the source tree itself.
    void selectOnTimeline(const QString& path);
    // Freeze and show again the panel's drawing around a re-layout; always paired.
    void panelUpdateBegin();
    void panelUpdateEnd();

private:
    void BuildControls();
    void BeginUpdate();
    void RestartItemInfoTimer();
    void LayoutFolder();
    void LayoutFile();
    void FillFolderDetails(int folderIndex);
    void FillFileDetails(int fileIndex);
    void LockEditors(bool locked);
    void SetPending(bool on);
    void OnApplyTimeShift();
    void SetDateEditors(double time);
    double DateEditorsTime() const;
    void seDaysChange(bool fromControl);
    void tpNewTimeChange(bool fromControl);
    void edFolderAliasChange(const QString& text);
    void SetSignTag(int tag);
    QString SignCaption() const;

    TTimeSyncModel& FModel;
    int FTag = -1; // nothing shown yet: the first update lays the panel out
    double FCurrentShift = 0;
    double FCurrentNewTime = 0;
    bool FLocked = false;
    int FSignTag = 0;
    // Change marks: set while the program itself writes the editors, so their change events do nothing.
    bool FShiftMark = false;
    bool FDateMark = false;
    bool FLockMark = false;
    bool FBracketOpen = false;
    QTimer* FTimerItemInfo = nullptr;

    QWidget* FPanelItemInfo = nullptr;
    QWidget* FPanelCurrentSrc = nullptr;
    QWidget* FPanelFolderAlias = nullptr;
    QWidget* FPanelOriginalDate = nullptr;
    QWidget* FPanelTimeShift = nullptr;
    QWidget* FPanelNewDate = nullptr;
    QWidget* FPanelApplyBtn = nullptr;
    QWidget* FPanelTSEdit = nullptr;
    QWidget* FPanelDTEdit = nullptr;
    QWidget* FPanelApplyTimeShift = nullptr;
    QWidget* FPanelFileInfo = nullptr;
    QLabel* FLblSrcPath = nullptr;
    QLabel* FLblSrcName = nullptr;
    QLabel* FLblBaseInfo = nullptr;
    QLabel* FLblDTOriginal = nullptr;
    QLabel* FLblTimeShift = nullptr;
    QLabel* FLblDTNew = nullptr;
    QLabel* FLblInfoCaption = nullptr;
    QCheckBox* FCbLockDatetime = nullptr;
    QLineEdit* FEdFolderAlias = nullptr;
    QToolButton* FBtnTimeShiftSign = nullptr;
    QSpinBox* FSeDays = nullptr;
    QSpinBox* FSeHours = nullptr;
    QSpinBox* FSeMinutes = nullptr;
    QSpinBox* FSeSeconds = nullptr;
    QDateEdit* FTpNewDate = nullptr;
    QTimeEdit* FTpNewTime = nullptr;
    QLabel* FLblNewOutOfRange = nullptr; // stands in for the two while the typed shift leaves their years
    QToolButton* FSbEditDateTime = nullptr;
    QToolButton* FSbApplyTimeShift = nullptr;
    QToolButton* FSbCancelEditor = nullptr;
    QToolButton* FSbResetTimeShift = nullptr;
    QToolButton* FSbResetTimeShift2 = nullptr;
    QToolButton* FSbAutoAlign = nullptr;
    QPointer<QWidget> FInfoFrame;
    std::function<void(const QString&)> FInfoShowFile;
};
