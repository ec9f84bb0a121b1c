#pragma once
// The preferences: the program's own thumbnail dialogs or the standard file dialogs, deleting into the
// trash, the monitor's colour profile, and a button that brings back the questions silenced during the run.
// Save puts the choices into the settings record in memory (the main window then stores the record and
// applies the profile); Close leaves the record as it was, a profile chosen meanwhile included.
#include "common/AppSettings.h"
#include "common/SmallTypes.h"

#include <QSize>
#include <QString>
#include <functional>
#include <utility>

class QCheckBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolButton;
class QWidget;
class TFlatLabel;
class TWindowServices;

// The object name of the tab shown last in this run; empty at start.
extern QString LastPrefsPage;

// 800 x 640; with a UI font higher than 18 pixels (f = height / 18, at most 1.5) the width grows by
// 0.7 x (f - 1) and the height by 0.3 x (f - 1), rounded up.
QSize PrefFormSize(int uiFontPixelHeight);
// The tabs' height: 0.8 x the style's tab height x max(1, f), rounded, never below 30.
int PrefTabHeight(int styleTabHeight, double fontFactor);
// Whether the monitor profile must be applied again after Save: another mode, or a profile file of another
// name in the user-file mode.
bool MonitorProfileChanged(const TAppSettings& before, const TAppSettings& after);

class TPrefForm : public TFrmBase {
    Q_OBJECT
public:
    // askAutoAlign: the time line's switch of the alignment question, which the restore button sets again.
    TPrefForm(QWidget* owner, bool& askAutoAlign);

    QTabWidget* PageControlMain = nullptr;
    QWidget* tsGeneral = nullptr;
    QWidget* tsProfiles = nullptr;
    QCheckBox* CheckBox5 = nullptr; // the standard file dialogs (ticked: UseOwnDialogs 0)
    QCheckBox* CheckBox7 = nullptr; // the update check: there is none here, so it stays hidden
    QCheckBox* CheckBox4 = nullptr; // delete into the trash
    QPushButton* sbShowHiddenDialogs = nullptr;
    QLabel* lblMonitorProfileCaption = nullptr;
    QRadioButton* rbMonitorProfile1 = nullptr; // automatic
    QRadioButton* rbMonitorProfile2 = nullptr; // sRGB
    QRadioButton* rbMonitorProfile3 = nullptr; // the user's profile file
    QToolButton* sbSelectMonitorProfile = nullptr;
    TFlatLabel* lblMonitorProfile = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* BitBtn1 = nullptr; // Save
    QPushButton* BitBtn2 = nullptr; // Close

    // The owner's busy counter: raised by Save, lowered by every close.
    std::function<void(bool busy)> OnBusy;
    // While the form is shown the owner's single-key shortcuts are away.
    std::function<void()> OnFormShow;
    std::function<void()> OnFormClose;

    // The record as it was when the form was made.
    const TAppSettings& SettingsCopy() const { return FCopy; }

    // The profile controls from the record; a user profile that no longer exists is replaced by sRGB.
    void FillProfileControls();
    // Any radio: the browse button (and the profile's name) only with the user's profile file.
    void rbMonitorProfile1Click();
    // Asks for a profile file; a chosen one is the user's profile at once (Close undoes it).
    void sbSelectMonitorProfileClick();
    // Brings back the silenced questions; the button stays off until another is silenced.
    void sbShowHiddenDialogsClick();
    // The check boxes from the record and the restore button's state.
    void ShowOptions();
    void BitBtn1Click();
    void BitBtn2Click();
    void PageControlMainChange();
    void Panel1Resize();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildGeneralTab();
    void BuildProfilesTab();
    void BuildBottomBar();
    void ApplyTabLook();
    QString UserProfilePath() const;

    TAppSettings FCopy;
    bool& FAskAutoAlign;
    bool FSaved = false;
    bool FShown = false;
    bool FActivated = false;
    bool FClosed = false;
};

// Edit > Preferences as the main window's command: the dialog with the window's shortcuts away; a Save
// stores the settings and, when the monitor profile changed, says so to the window.
class TPrefsCommand {
public:
    TPrefsCommand(TWindowServices& window, bool& askAutoAlign, std::function<void()> monitorProfileChanged)
        : FWindow(window), FAskAutoAlign(askAutoAlign),
          FMonitorProfileChanged(std::move(monitorProfileChanged)) {}
    void menuPrefsClick();

private:
    TWindowServices& FWindow;
    bool& FAskAutoAlign;
    std::function<void()> FMonitorProfileChanged;
};
