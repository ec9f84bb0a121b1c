/*
 * Carries out the program's start: it measures the screen, lists the colour profiles, creates the
 * imaging sessions, checks and reads the ini entries, loads the settings and passes the sRGB and
 * monitor profiles to the imaging library. LoadStartupParams runs these steps in a fixed order and
 * returns true when the start must stop. LoadDisplayTemplates fills sessions made there, so it
 * belongs after it, and FreeImageSessions ends their use. The results stay in globals, and two
 * replaceable functions create the sessions and show fatal errors.
 */
#include "common/StartupParams.h"

#include "common/AppFolders.h"
#include "common/AppSettings.h"
#include "common/FileRoutines.h"
#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"
#include "platform/imaging/DisplayWindow.h"
#include "platform/imaging/ImagingSession.h"
#include "platform/ini/IniFile.h"

#include <QColorSpace>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QSaveFile>
#include <QScreen>
#include <QtDebug>
#include <algorithm>

Q_LOGGING_CATEGORY(lcStart, "ostrevan.start", QtWarningMsg)

int ScreenWidth = 0;
int ScreenHeight = 0;
int WorkAreaWidth = 0;
int WorkAreaHeight = 0;
int MonitorCount = 0;

// A slot is null where its session could not be made or was dropped, so users have to check.
// SessionSlot numbers these from 1, keeping 0 for TemplateSession.
std::array<ImageSession*, ImageSessionCount> ImageSessions{};
ImageSession* TemplateSession = nullptr;
int LastCloseState = 0;
bool StopStart = false;

std::vector<TColorProfileEntry> ColorProfiles;
QString SrgbProfilePath;
QString MonitorProfilePath;

namespace {

// Lets IsSessionSlotEmpty answer after FreeImageSessions without touching a pointer that a caller
// may still hold to a freed session.
bool SessionsFreed = false;

const QString ProfilesIni = QStringLiteral("qsettings.ini");
const QString ProfilesSection = QStringLiteral("Profiles");
const QString SrgbProfileName = QStringLiteral("sRGB Color Space Profile.icm");

void ShowFatalMessageBox(const QString& text) {
    QMessageBox::critical(nullptr, QGuiApplication::applicationDisplayName(), text, QMessageBox::Cancel);
}

// Takes the pointer by reference and clears it, so the slot does not keep the address of a freed
// session.
void FreeSession(ImageSession*& session) {
    FreeImageSession(session);
    session = nullptr;
}

void FreeStartSessions() {
    for (ImageSession*& s : ImageSessions)
        FreeSession(s);
}

} // namespace

// The lambda is needed because NewImageSession takes a pointer with a default value, and a
// std::function without arguments cannot fill in that default.
std::function<ImageSession*()> StartupNewSession = [] { return NewImageSession(); };
std::function<void(const QString&)> StartupFatalMessage = ShowFatalMessageBox;

int FindParam(const QString& sw, const QStringList& arguments) {
    // Only the arguments pass through TrimParam, so sw must be given in the form TrimParam leaves.
    // A match at index 0 is valid; test the result against -1.
    for (int i = 0; i < arguments.size(); ++i)
        if (TrimParam(arguments[i]).compare(sw, Qt::CaseInsensitive) == 0) return i;
    return -1;
}

int FindParam(const QString& sw) {
    QStringList params;
    // Counting starts at 0 and so includes the program name, which keeps the returned index usable
    // with GetWideParamStr.
    const int count = int(QCoreApplication::arguments().size());
    for (int i = 0; i < count; ++i)
        params << GetWideParamStr(i);
    return FindParam(sw, params);
}

void WriteStartLog(const QString& text) {
    qCDebug(lcStart).noquote() << text;
}

void StoreScreenMetrics() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the globals keep their former values, 0 at the first start.
    if (!screen) return;
    ScreenWidth = screen->geometry().width();
    ScreenHeight = screen->geometry().height();
    WorkAreaWidth = screen->availableGeometry().width();
    WorkAreaHeight = screen->availableGeometry().height();
    MonitorCount = int(QGuiApplication::screens().size());
}

// Tries the file in the program's library, then the copy in the settings folder, and last writes
// that copy from Qt's built-in sRGB profile. Later calls find the written copy. An empty result
// means that none of these worked.
QString GetDefaultSrgbProfile() {
    const QString shipped = ProgramPath + QStringLiteral("library/") + SrgbProfileName;
    if (SafeFileExists(shipped)) return shipped;
    if (SettingsPath.isEmpty()) return QString();
    const QString own = SettingsPath + SrgbProfileName;
    if (SafeFileExists(own)) return own;
    const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    // QSaveFile puts the data in place only on commit, so a failed write cannot leave a
    // half-written profile that the existence test above would accept next time.
    QSaveFile f(own);
    if (icc.isEmpty() || !f.open(QIODevice::WriteOnly) || f.write(icc) != icc.size() || !f.commit()) {
        qWarning() << "GetDefaultSrgbProfile - cannot write" << own;
        return QString();
    }
    return own;
}

void BuildColorProfileList() {
    SrgbProfilePath = GetDefaultSrgbProfile();
    // The list is built once, while the sRGB path above is looked up again at each call.
    if (!ColorProfiles.empty()) return;
    ColorProfiles.push_back({GetLanguageText("ALS_PRESERVE_PROFILE"), QString()});
    ColorProfiles.push_back({QFileInfo(SrgbProfilePath).completeBaseName(), SrgbProfilePath});
    if (ColorProfiles.size() > 1000) return;
    const QDir library(ProgramPath + QStringLiteral("library/"));
    const QStringList names = library.entryList({QStringLiteral("*.icc"), QStringLiteral("*.icm")},
                                                QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        const QString base = QFileInfo(name).completeBaseName();
        // Names are compared without extension or case, so the sRGB profile added above is not
        // listed twice, and of "Photo.icc" and "Photo.icm" only the first in name order is taken.
        const bool listed =
            std::any_of(ColorProfiles.begin(), ColorProfiles.end(), [&](const TColorProfileEntry& e) {
                return e.Name.compare(base, Qt::CaseInsensitive) == 0;
            });
        if (!listed) ColorProfiles.push_back({base, library.filePath(name)});
    }
}

void loadActualProfiles() {
    SrgbProfilePath = GetDefaultSrgbProfile();
    QLIW_SetsRGBColorProfileName(SrgbProfilePath);
    QString monitor, userMonitor, printer, userPrinter;
    try {
        const IniFile ini(CommonPath + ProfilesIni);
        monitor = ini.ReadString(ProfilesSection, QStringLiteral("MonitorProfile"));
        userMonitor = ini.ReadString(ProfilesSection, QStringLiteral("UserMonitorProfile"));
        printer = ini.ReadString(ProfilesSection, QStringLiteral("PrinterProfile"));
        userPrinter = ini.ReadString(ProfilesSection, QStringLiteral("UserPrinterProfile"));
    } catch (const std::exception& e) {
        qWarning() << "loadActualProfiles" << e.what();
        // An exception may come after some values were read; all four are cleared so that no
        // partial set is used.
        monitor = userMonitor = printer = userPrinter = QString();
    }

    // A value that is neither word nor an existing file leaves the mode as the settings file set
    // it, which is why the settings have to be loaded before.
    if (monitor.compare(QStringLiteral("auto"), Qt::CaseInsensitive) == 0) {
        Settings.MonitorProfileMode = 1;
    } else if (monitor.compare(QStringLiteral("srgb"), Qt::CaseInsensitive) == 0) {
        Settings.MonitorProfileMode = 2;
    } else if (SafeFileExists(monitor)) {
        Settings.MonitorProfileMode = 3;
        SetWideTextField(Settings.UserMonitorProfile, monitor);
    }
    // Outside mode 3 the remembered file is still put into the settings, so the user's choice is
    // not lost while "auto" or "srgb" is in force.
    if (Settings.MonitorProfileMode != 3 && SafeFileExists(userMonitor))
        SetWideTextField(Settings.UserMonitorProfile, userMonitor);

    MonitorProfilePath = GetMonitorProfileValue(Settings.MonitorProfileMode, 1, Settings.UserMonitorProfile);
    // The sRGB profile stands in when the chosen file is missing, which is why its path is
    // determined at the top.
    if (!SafeFileExists(MonitorProfilePath)) MonitorProfilePath = SrgbProfilePath;
    if (!QLIW_SetMonitorColorProfileName(MonitorProfilePath))
        qWarning() << "loadActualProfiles - unusable monitor profile" << MonitorProfilePath;

    if (monitor.isEmpty() || printer.isEmpty()) saveActualProfiles();
}

void saveActualProfiles() {
    try {
        IniFile ini(CommonPath + ProfilesIni);
        const int mode = Settings.MonitorProfileMode;
        // Modes 1 and 2 are stored as the words loadActualProfiles looks for, so they are not tied
        // to a path; otherwise the path in use is stored.
        const QString monitor = mode == 1   ? QStringLiteral("auto")
                                : mode == 2 ? QStringLiteral("srgb")
                                            : MonitorProfilePath;
        bool ok = ini.WriteString(ProfilesSection, QStringLiteral("RGBProfile"), SrgbProfilePath);
        ok = ini.WriteString(ProfilesSection, QStringLiteral("MonitorProfile"), monitor) && ok;
        const QString user = GetWideTextField(Settings.UserMonitorProfile);
        // A user profile that no longer exists is not written, and the entry already in the file
        // stays as it is.
        if (SafeFileExists(user))
            ok = ini.WriteString(ProfilesSection, QStringLiteral("UserMonitorProfile"), user) && ok;
        if (!ok) qWarning() << "saveActualProfiles - cannot write" << ini.FileName();
    } catch (const std::exception& e) {
        qWarning() << "saveActualProfiles" << e.what();
    }
}

bool LoadStartupParams() {
    StopStart = false;
    SessionsFreed = false;
    StoreScreenMetrics();
    BuildColorProfileList();

    // The slots are overwritten without being freed, so FreeImageSessions has to come before a
    // second start. Only the first session is required; the others may be null.
    for (ImageSession*& s : ImageSessions)
        s = StartupNewSession();
    if (!ImageSessions[0]) {
        StartupFatalMessage(GetLanguageTextCap("ER_CREATE_GRAPH_SESSION"));
        FreeStartSessions();
        StopStart = true;
        return StopStart;
    }
    if (!checkIniEntries()) {
        StartupFatalMessage(GetLanguageTextCap("ER_READ_REGISTRY"));
        FreeStartSessions();
        StopStart = true;
        return StopStart;
    }

    // The value of the previous run must be read before 1 is written over it, or LastCloseState
    // would tell nothing about that run.
    LastCloseState = readIniEntryInteger(QStringLiteral("UbNormalClose"), 0);
    writeIniEntryInteger(QStringLiteral("UbNormalClose"), 1);
    if (readIniEntryString(QStringLiteral("currentVersion")) != QStringLiteral("1.0")) {
        writeIniEntryString(QStringLiteral("currentVersion"), QStringLiteral("1.0"));
        writeIniEntryString(QStringLiteral("currentVersionData"),
                            QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
    }

    // Each step builds on the one before: defaults first, then the values of the settings file
    // over them, then the profiles, which start from the loaded monitor mode.
    ResetDefaultSettings();
    LoadSettingsFile();
    loadActualProfiles();
    WriteStartLog(QStringLiteral("loading params... done"));
    return StopStart;
}

void LoadDisplayTemplates() {
    const QString folder = ProgramPath + QStringLiteral("templates/");

    FreeSession(TemplateSession);
    TemplateSession = StartupNewSession();
    const QString deep = folder + QStringLiteral("template16.tif");
    // The order matters: a null session or missing file is never passed to the loader, and the
    // picture is checked only after loading. On any failure TemplateSession ends as null.
    if (!TemplateSession || !SafeFileExists(deep) || !ql_cLoadImageW(TemplateSession, deep, 0) ||
        IsSessionEmpty(TemplateSession))
        FreeSession(TemplateSession);

    // A reference to the array element, so that FreeSession clears the slot itself. A picture
    // without an embedded profile is dropped as well, and the slot then stays null until the next
    // LoadStartupParams.
    ImageSession*& srgb = ImageSessions[3];
    const QString srgbFile = folder + QStringLiteral("template16_srgb.tif");
    if (srgb &&
        (!SafeFileExists(srgbFile) || !ql_cLoadImageW(srgb, srgbFile, 0) || !ql_cImageHasICCProfile(srgb)))
        FreeSession(srgb);
}

ImageSession*& SessionSlot(int index) {
    static ImageSession* none = nullptr;
    if (index == 0) return TemplateSession;
    if (index >= 1 && index <= ImageSessionCount) return ImageSessions[index - 1];
    // Callers get a writable reference, so a pointer stored through an earlier invalid index is
    // wiped before the slot is handed out again.
    none = nullptr;
    return none;
}

bool IsSessionSlotEmpty(int index, ImageSession* session) {
    if (SessionsFreed) return true;
    // A given session takes precedence and the index is then ignored.
    return IsSessionEmpty(session ? session : SessionSlot(index));
}

void FreeImageSessions() {
    FreeSession(TemplateSession);
    FreeStartSessions();
    SessionsFreed = true;
}
