/*
 * Shows the preferences as a modal dialog over the global Settings record and stores the outcome.
 * menuPrefsClick copies the record, runs the form and, after a Save, compares the copy with the
 * record to see whether the monitor profile must be applied again. The check boxes and radios
 * reach the record only in BitBtn1Click, whereas a browsed profile is written to it at once. done
 * therefore puts the profile fields back from FCopy unless FSaved is set. The restore button acts
 * immediately, and Close does not undo it.
 */
#include "main/dialogs/PrefForm.h"

#include "common/AppFolders.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "common/StartupParams.h"
#include "controls/ControlLook.h"
#include "controls/FlatLabel.h"
#include "controls/FormLocalize.h"
#include "controls/Messages.h"
#include "main/dialogs/FileChoosers.h"
#include "main/dialogs/SilencedQuestions.h"
#include "main/services/WindowServices.h"
#include "viewing/SelectFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

// Written only by PageControlMainChange, so a run in which the user never switches tabs leaves it
// empty and the form opens on the General page.
QString LastPrefsPage;

namespace {
constexpr int BaseWidth = 800;
constexpr int BaseHeight = 640;
constexpr int ButtonTop = 11;
// Save ends this far left of the bottom bar's centre, Close starts this far right of it.
constexpr int ButtonGap = 30;

// Only the size of the height counts, not its sign. 18 gives 1, 24 gives 1.33, and 27 or more
// gives 1.5. Smaller fonts give less than 1, which both size functions below treat as 1.
double FontFactor(int uiFontPixelHeight) {
    return std::min(1.5, std::abs(uiFontPixelHeight) / 18.0);
}

// "%s (%s)" of two texts.
QString WithRemark(const QString& text, const QString& remark) {
    return QStringLiteral("%1 (%2)").arg(text, remark);
}

// One language text serves as label and tooltip. The name becomes the object name.
QCheckBox* OptionBox(const char* key, QWidget* parent, const char* name) {
    auto* box = new QCheckBox(GetLanguageTextCap(QString::fromLatin1(key)), parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setToolTip(GetLanguageTextCap(QString::fromLatin1(key)));
    return box;
}
} // namespace

QSize PrefFormSize(int uiFontPixelHeight) {
    const double f = FontFactor(uiFontPixelHeight);
    if (f <= 1) return {BaseWidth, BaseHeight};
    // Rounded up, but a whole number of pixels that the factors only miss by their binary error stays.
    const auto up = [](double v) { return int(std::ceil(v - 1e-9)); };
    // For a font height of 24, f is 1.333: the width is 1.2333 x 800 = 986.7, so 987, and the
    // height 1.1 x 640 = 704. At the cap of 1.5 the form is 1080 x 736.
    return {up((1 + 0.7 * (f - 1)) * BaseWidth), up((1 + 0.3 * (f - 1)) * BaseHeight)};
}

// A style height of 40 with factor 1.5 gives 0.8 x 40 x 1.5 = 48. A height of 30 with factor 1
// gives 24 and is lifted to 30.
int PrefTabHeight(int styleTabHeight, double fontFactor) {
    return std::max(30, int(std::lround(0.8 * styleTabHeight * std::max(1.0, fontFactor))));
}

// In modes other than 3 a different user file does not count, since it is not in use. Paths are
// compared in lower case, so two that differ only in case are taken as the same file.
bool MonitorProfileChanged(const TAppSettings& before, const TAppSettings& after) {
    if (before.MonitorProfileMode != after.MonitorProfileMode) return true;
    return after.MonitorProfileMode == 3 && GetWideTextField(before.UserMonitorProfile).toLower() !=
                                                GetWideTextField(after.UserMonitorProfile).toLower();
}

// FCopy is filled before the body runs. FillProfileControls may replace a missing profile path in
// Settings, and done needs the earlier value to put it back.
TPrefForm::TPrefForm(QWidget* owner, bool& askAutoAlign)
    : TFrmBase(owner), FCopy(Settings), FAskAutoAlign(askAutoAlign) {
    setObjectName(QStringLiteral("PrefForm"));
    setWindowTitle(GetLanguageTextCap("ALS_PREFERENCES"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setModal(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    PageControlMain = new QTabWidget(this);
    PageControlMain->setObjectName(QStringLiteral("PageControlMain"));
    PageControlMain->setDocumentMode(true);
    column->addWidget(PageControlMain, 1);
    BuildGeneralTab();
    BuildProfilesTab();
    BuildBottomBar();
    column->addWidget(Panel1);

    PrepareForm(this);
    SetButtonImage(BitBtn1, 5, bil24);
    SetButtonImage(BitBtn2, 1, bil24);
    SetButtonImage(sbSelectMonitorProfile, 42, bil24);
    // There is no update check here (updates come with the system's packages).
    CheckBox7->setVisible(false);
    // Measured after the images are set, because a button's size hint includes its icon. Hints of
    // 34 and 30 give 34 + 2 x 11 = 56. Panel1Resize works out the button height by the same rule,
    // so the two must change together.
    Panel1->setFixedHeight(std::max({BitBtn1->sizeHint().height(), BitBtn2->sizeHint().height(), 28}) +
                           2 * ButtonTop);

    const int uiHeight = AbsFontHeight(UIFont);
    resize(PrefFormSize(uiHeight));
    FillProfileControls();
    sbShowHiddenDialogs->setFixedWidth(
        QFontMetrics(sbShowHiddenDialogs->font()).horizontalAdvance(sbShowHiddenDialogs->text()) + 50);
    ShowOptions();

    // Pages are found by object name. An empty or unknown name leaves last null, and the General
    // page opens.
    QWidget* last = nullptr;
    for (QWidget* page : {tsGeneral, tsProfiles})
        if (!LastPrefsPage.isEmpty() && page->objectName() == LastPrefsPage) last = page;
    PageControlMain->setCurrentWidget(last ? last : tsGeneral);
    // Connected only after the page is chosen, so that building the tabs and opening the form do
    // not write LastPrefsPage. The tab look is therefore applied by hand in the next step.
    connect(PageControlMain, &QTabWidget::currentChanged, this, &TPrefForm::PageControlMainChange);
    ApplyTabLook();
    // Transparent until it first comes to the front.
    setWindowOpacity(0);
}

void TPrefForm::BuildGeneralTab() {
    tsGeneral = new QWidget(PageControlMain);
    tsGeneral->setObjectName(QStringLiteral("tsGeneral"));
    auto* column = new QVBoxLayout(tsGeneral);
    column->setContentsMargins(6, 16, 6, 6);
    column->setSpacing(11);
    CheckBox5 = OptionBox("ALS_SHOW_WIN_DIALOGS", tsGeneral, "CheckBox5");
    CheckBox7 = OptionBox("ALS_PREFS_CHECK_UPDATES", tsGeneral, "CheckBox7");
    CheckBox4 = OptionBox("ALS_PREFS_USE_RECYCLER_TO_DELETE", tsGeneral, "CheckBox4");
    for (QCheckBox* box : {CheckBox5, CheckBox7, CheckBox4})
        column->addWidget(box);
    // 33 pixels below the last box, with the layout's spacing on both sides of this gap.
    column->addSpacing(33 - 2 * column->spacing());
    auto* row = new QHBoxLayout;
    row->setContentsMargins(3, 0, 0, 0);
    sbShowHiddenDialogs = new QPushButton(GetLanguageTextCap("ALS_RESTORE_DIALOGS"), tsGeneral);
    sbShowHiddenDialogs->setObjectName(QStringLiteral("sbShowHiddenDialogs"));
    sbShowHiddenDialogs->setToolTip(GetLanguageTextCap("ALS_RESTORE_DIALOGS"));
    // In a QDialog push buttons are auto-default, so this one would take Enter away from Save
    // while it has the focus.
    sbShowHiddenDialogs->setAutoDefault(false);
    connect(sbShowHiddenDialogs, &QPushButton::clicked, this, &TPrefForm::sbShowHiddenDialogsClick);
    row->addWidget(sbShowHiddenDialogs);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
    PageControlMain->addTab(tsGeneral, GetLanguageTextCap("ALS_GENERAL"));
}

void TPrefForm::BuildProfilesTab() {
    tsProfiles = new QWidget(PageControlMain);
    tsProfiles->setObjectName(QStringLiteral("tsProfiles"));
    auto* column = new QVBoxLayout(tsProfiles);
    column->setContentsMargins(6, 16, 12, 7);
    column->setSpacing(0);
    lblMonitorProfileCaption = new QLabel(GetLanguageTextCap("ALS_MONITOR_PROFILE:"), tsProfiles);
    lblMonitorProfileCaption->setObjectName(QStringLiteral("lblMonitorProfileCaption"));
    lblMonitorProfileCaption->setToolTip(GetLanguageTextCap("ALS_MONITOR_PROFILE_TT"));
    column->addWidget(lblMonitorProfileCaption);

    auto* radios = new QVBoxLayout;
    radios->setContentsMargins(11, 5, 0, 0);
    radios->setSpacing(5);
    const QString allMonitors = GetLanguageText("ALS_ALL_MONITORS");
    rbMonitorProfile1 = new QRadioButton(
        WithRemark(GetLanguageTextCap("ALS_AUTOMATIC"), GetLanguageText("ALS_SEE_MONITOR_SETTINGS")),
        tsProfiles);
    rbMonitorProfile1->setObjectName(QStringLiteral("rbMonitorProfile1"));
    rbMonitorProfile2 = new QRadioButton(WithRemark(QStringLiteral("sRGB"), allMonitors), tsProfiles);
    rbMonitorProfile2->setObjectName(QStringLiteral("rbMonitorProfile2"));
    rbMonitorProfile3 =
        new QRadioButton(WithRemark(GetLanguageTextCap("ALS_USER_DEFINED"), allMonitors), tsProfiles);
    rbMonitorProfile3->setObjectName(QStringLiteral("rbMonitorProfile3"));
    // The three share one parent, so Qt keeps them exclusive, and a switch emits toggled for the
    // radio going off as well as for the one going on. The handler reads the state afresh, so the
    // second call does no harm. It also uses the browse button and the label created further down,
    // so no radio may be checked before those exist; FillProfileControls does the first checking.
    for (QRadioButton* rb : {rbMonitorProfile1, rbMonitorProfile2, rbMonitorProfile3}) {
        radios->addWidget(rb);
        connect(rb, &QRadioButton::toggled, this, [this] { rbMonitorProfile1Click(); });
    }
    column->addLayout(radios);
    column->addSpacing(10);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(18, 0, 0, 0);
    row->setSpacing(11);
    sbSelectMonitorProfile = new QToolButton(tsProfiles);
    sbSelectMonitorProfile->setObjectName(QStringLiteral("sbSelectMonitorProfile"));
    sbSelectMonitorProfile->setText(QStringLiteral("..."));
    sbSelectMonitorProfile->setToolTip(GetLanguageTextCap("ALS_FRM_BROWSE"));
    // The button works by mouse only and leaves the keyboard focus where it was.
    sbSelectMonitorProfile->setFocusPolicy(Qt::NoFocus);
    connect(sbSelectMonitorProfile, &QToolButton::clicked, this, &TPrefForm::sbSelectMonitorProfileClick);
    lblMonitorProfile = new TFlatLabel(tsProfiles);
    lblMonitorProfile->setObjectName(QStringLiteral("lblMonitorProfile"));
    row->addWidget(sbSelectMonitorProfile, 0, Qt::AlignVCenter);
    row->addWidget(lblMonitorProfile, 1, Qt::AlignVCenter);
    column->addLayout(row);
    column->addStretch(1);
    PageControlMain->addTab(tsProfiles, GetLanguageTextCap("ALS_COLOR_MANAGEMENT"));
}

void TPrefForm::BuildBottomBar() {
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // Panel1 has no layout of its own. Its resize events pass through eventFilter, and
    // Panel1Resize then places the two buttons.
    Panel1->installEventFilter(this);
    BitBtn1 = new QPushButton(GetLanguageTextCap("ALS_SAVE"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setToolTip(GetLanguageTextCap("ALS_PREFS_SAVE_TT"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(GetLanguageTextCap("ALS_FRM_CLOSE"), Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setToolTip(GetLanguageTextCap("ALS_PREFS_CANCEL_TT"));
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TPrefForm::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TPrefForm::BitBtn2Click);
}

void TPrefForm::ApplyTabLook() {
    // The shown tab in the light face, the others dimmed; both as high as the font asks.
    const double f = FontFactor(AbsFontHeight(UIFont));
    const int height = PrefTabHeight(PageControlMain->tabBar()->sizeHint().height(), f);
    PageControlMain->tabBar()->setStyleSheet(
        QStringLiteral("QTabBar::tab { min-height: %1px; padding: 0 18px; border: none; }"
                       "QTabBar::tab:selected { background: #505050; color: #F0F0F0; }"
                       "QTabBar::tab:!selected { background: #383838; color: #A8A8A8; }")
            .arg(height));
}

// Reads the live record, not FCopy, so a profile browsed for in this dialog is seen at once.
QString TPrefForm::UserProfilePath() const {
    return GetWideTextField(Settings.UserMonitorProfile);
}

void TPrefForm::FillProfileControls() {
    // Any mode other than 2 or 3 ticks the automatic radio, and Save then stores it as 1.
    const int mode = Settings.MonitorProfileMode;
    (mode == 2 ? rbMonitorProfile2 : mode == 3 ? rbMonitorProfile3 : rbMonitorProfile1)->setChecked(true);
    QString path = UserProfilePath();
    // The mode stays as it is: with mode 3 and a missing file the third radio remains ticked, now
    // with the sRGB file behind it. The new path stands in the record at once, and done takes it
    // back if the user does not save.
    if (!SafeFileExists(path)) {
        path = SrgbProfilePath;
        SetWideTextField(Settings.UserMonitorProfile, path);
    }
    // The label has room for the file name only; the tooltips carry the full path.
    lblMonitorProfile->setText(QFileInfo(path).fileName());
    lblMonitorProfile->setToolTip(GetLanguageText("ALS_USER_DEFINED:") + QLatin1Char('\n') + path);
    const QString caption = GetLanguageText("ALS_MONITOR_PROFILE:") + QLatin1Char('\n');
    rbMonitorProfile1->setToolTip(caption + GetMonitorIccProfile(0));
    rbMonitorProfile2->setToolTip(caption + SrgbProfilePath);
    rbMonitorProfile3->setToolTip(caption + path);
    // setChecked emits toggled only when the state changes, so a radio that was already ticked
    // would not update the browse button.
    rbMonitorProfile1Click();
}

void TPrefForm::rbMonitorProfile1Click() {
    sbSelectMonitorProfile->setEnabled(rbMonitorProfile3->isChecked());
    lblMonitorProfile->setEnabled(sbSelectMonitorProfile->isEnabled());
}

void TPrefForm::sbSelectMonitorProfileClick() {
    const QString current = UserProfilePath();
    // Starts beside the present profile, or in the system's colour folder when that file is gone.
    const QString start =
        SafeFileExists(current) ? QFileInfo(current).absolutePath() : GetSystemColorFolder();
    QString file;
    AskForFile(this, start, QStringLiteral("ALS_MONITOR_PROFILE"), dpColorProfile, file);
    // An empty name means the user cancelled. That, or a name with no file behind it, leaves the
    // record and the controls untouched.
    if (file.isEmpty() || !SafeFileExists(file)) return;
    // The record comes first because FillProfileControls reads it to tick the third radio and show
    // the new name. Setting mode 3 means that choosing a file also selects it for use.
    Settings.MonitorProfileMode = 3;
    SetWideTextField(Settings.UserMonitorProfile, file);
    FillProfileControls();
}

void TPrefForm::sbShowHiddenDialogsClick() {
    // The switches of this run are already set when the write to qp.ini fails, so the failure is
    // only logged and the button goes off either way.
    if (!RestoreSilencedQuestions(FAskAutoAlign))
        qWarning("Preferences: the alignment question could not be stored in qp.ini");
    sbShowHiddenDialogs->setEnabled(false);
}

void TPrefForm::ShowOptions() {
    // The box has the opposite sense of the field: 0 is ticked, and any other value is unticked
    // and saved as 1.
    CheckBox5->setChecked(Settings.UseOwnDialogs == 0);
    // The box is hidden but still carries the value from the record to Save.
    CheckBox7->setChecked(Settings.CheckUpdates == 1);
    CheckBox4->setChecked(Settings.UseRecycleBin == 1);
    sbShowHiddenDialogs->setEnabled(AnyQuestionSilenced(FAskAutoAlign));
}

void TPrefForm::BitBtn1Click() {
    if (OnBusy) OnBusy(true);
    // Only the mode is taken from the radios. The user's path is already in the record, from
    // browsing or from FillProfileControls.
    Settings.MonitorProfileMode = rbMonitorProfile2->isChecked() ? 2 : rbMonitorProfile3->isChecked() ? 3 : 1;
    Settings.UseRecycleBin = CheckBox4->isChecked() ? 1 : 0;
    Settings.CheckUpdates = CheckBox7->isChecked() ? 1 : 0;
    Settings.UseOwnDialogs = CheckBox5->isChecked() ? 0 : 1;
    // Must be set before done, which would otherwise put the old profile mode and path back over
    // the saved ones.
    FSaved = true;
    done(mrOk);
}

void TPrefForm::BitBtn2Click() {
    done(mrCancel);
}

void TPrefForm::PageControlMainChange() {
    if (QWidget* page = PageControlMain->currentWidget()) LastPrefsPage = page->objectName();
    // No control keeps the focus after a tab change, just as none has it when the form first
    // appears.
    if (QWidget* focus = focusWidget()) focus->clearFocus();
    ApplyTabLook();
    RefreshOfficeSelectors();
}

// Each button is 24 pixels wider than its hint and at least 100. With a panel 800 wide and two
// buttons of 100, the centre is 400: Save covers 270 to 370 and Close starts at 430.
void TPrefForm::Panel1Resize() {
    const int centre = Panel1->width() / 2;
    const int height = std::max({BitBtn1->sizeHint().height(), BitBtn2->sizeHint().height(), 28});
    BitBtn1->resize(std::max(BitBtn1->sizeHint().width() + 24, 100), height);
    BitBtn2->resize(std::max(BitBtn2->sizeHint().width() + 24, 100), height);
    BitBtn1->move(centre - ButtonGap - BitBtn1->width(), ButtonTop);
    BitBtn2->move(centre + ButtonGap, ButtonTop);
}

bool TPrefForm::eventFilter(QObject* watched, QEvent* event) {
    // The resize is only noticed here; the event still goes on to the panel.
    if (watched == Panel1 && event->type() == QEvent::Resize) Panel1Resize();
    return TFrmBase::eventFilter(watched, event);
}

void TPrefForm::showEvent(QShowEvent* event) {
    // A window can get several show events. The shortcuts are suspended and the form is placed
    // only at the first, matching the single OnFormClose in done.
    if (!FShown) {
        FShown = true;
        if (OnFormShow) OnFormShow();
        ShowOptions();
        // Centred over the owner's window only while that is visible; otherwise the window system
        // chooses the place.
        if (QWidget* main = parentWidget() ? parentWidget()->window() : nullptr; main && main->isVisible())
            move(main->geometry().center() - QPoint(width() / 2, height() / 2));
    }
    TFrmBase::showEvent(event);
    raise();
    activateWindow();
    // Not every platform reports the activation; the first turn of the event loop stands in for it.
    QTimer::singleShot(0, this, [this] {
        // This timer and WindowActivate both try to reveal the form; the first one sets FActivated
        // and the other then does nothing. The timer has the form as its context, so it does not
        // fire once the form is destroyed.
        if (FActivated) return;
        FActivated = true;
        if (QWidget* focus = focusWidget()) focus->clearFocus();
        setWindowOpacity(1);
    });
}

bool TPrefForm::event(QEvent* event) {
    // The focus is cleared and the form made opaque at the first activation only, but every
    // activation raises it.
    if (event->type() == QEvent::WindowActivate) {
        if (!FActivated) {
            FActivated = true;
            if (QWidget* focus = focusWidget()) focus->clearFocus();
            setWindowOpacity(1);
        }
        raise();
    }
    return TFrmBase::event(event);
}

// The undoing sits here rather than in BitBtn2Click because QDialog's reject also ends in done.
// The check boxes need none, as they write to the record only on Save.
void TPrefForm::done(int result) {
    if (!FSaved) {
        // A profile chosen meanwhile is not kept.
        Settings.MonitorProfileMode = FCopy.MonitorProfileMode;
        Settings.UserMonitorProfile = FCopy.UserMonitorProfile;
    }
    // A second call to done must not lower the owner's busy state or restore its shortcuts again.
    if (!FClosed) {
        FClosed = true;
        if (OnBusy) OnBusy(false);
        if (OnFormClose) OnFormClose();
    }
    TFrmBase::done(result);
}

// ---- The command ----

void TPrefsCommand::menuPrefsClick() {
    // Does nothing while the window is busy or closing, or while another modal dialog is open.
    if (FWindow.IsBusy() || QApplication::activeModalWidget() || FWindow.Closing()) return;
    // Taken before the form exists, since the form may change the profile fields while it is being
    // built.
    const TAppSettings before = Settings;
    int result = mrCancel;
    {
        // The inner block destroys the form before the profile is applied and the settings are
        // stored.
        TPrefForm form(FWindow.Window(), FAskAutoAlign);
        form.OnBusy = [this](bool busy) { FWindow.SetBusy(busy); };
        form.OnFormShow = [this] {
            FWindow.SuspendShortcuts();
            FWindow.CloseNoticesWhenInactive();
        };
        form.OnFormClose = [this] { FWindow.RestoreShortcuts(); };
        result = form.exec();
    }
    // After Close nothing is applied or written. After Save the new profile is announced first,
    // then the files are stored; a failed write is only logged, and the choices still hold for
    // this run.
    if (result == mrOk) {
        if (MonitorProfileChanged(before, Settings) && FMonitorProfileChanged) FMonitorProfileChanged();
        if (!CommonPath.isEmpty()) saveActualProfiles();
        if (!SaveSettingsRecord()) qWarning("Preferences: the settings could not be saved");
    }
    FWindow.Window()->update();
    FWindow.ResetBusy();
    // The file choosers follow the choice from now on.
    UseSystemDialogs = Settings.UseOwnDialogs == 0;
}
