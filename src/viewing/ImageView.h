#pragma once
// The single-image viewer: a modal window with the image view control, fitted to the window at first, and
// the file information panel beside it behind a splitter, shown or hidden by a button. It remembers its
// bounds, its maximised state and whether the panel is shown in the settings record, and steps to the next
// or previous file of the list it was opened with. Main thread only.
#include "common/SmallTypes.h"
#include "platform/imaging/ImagingSession.h"

#include <QRect>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;
class QSplitter;
class QWidget;
class TImageContainer;
class TStripView;
class TfrInfo;

// Loads a file for the viewer into a new session that rotates by the orientation tag, with the camera RAW
// settings of "qraw.ini" in the common folder (else the defaults). Null on failure, with the language key of
// the reason: "ER_FILE_NOT_FOUND", "ER_DATA_NOT_SUPPORTED", "ER_IMAGE_TOO_LARGE" (above the pixel budget)
// or "ER_Q_CANNOT_LOAD". The caller frees the session.
ImageSession* LoadViewerImage(const QString& fileName, QString& errorKey,
                              const QlProgressCallback& progress = {});

class TFormImageView : public TFrmBase {
    Q_OBJECT
public:
    explicit TFormImageView(QWidget* owner = nullptr);
    ~TFormImageView() override;

    // Shows the session (owned by the caller, who frees it after the form) under the file's name.
    void ShowImage(const QString& fileName, ImageSession* session, bool fileNameOnly);
    void SetDisplayProfile(const QString& profileName);
    // The files that the next and previous keys step through, and the shown one's place among them.
    void SetFileList(const QStringList& files, int index);
    // Steps through the file list: +1 next, -1 previous; false when there is no such file.
    bool StepFile(int direction);
    bool ShowFileAt(int index);
    // Pictures fit into any of the monitors (each shrunk by 100 pixels): the centre or one corner inside.
    static bool IsWindowRectOnMonitor(int left, int top, int width, int height);

    // ---- Controls ----
    QWidget* PanelImage = nullptr;
    TImageContainer* ImageContainer = nullptr;
    QSplitter* AdvSplitter1 = nullptr;
    QWidget* PanelImageInfo = nullptr;
    QWidget* PanelBottom = nullptr;
    QPushButton* btCancel = nullptr;
    QPushButton* btShowInfo = nullptr;
    QLabel* FileMessage = nullptr;
    TfrInfo* InfoFrame = nullptr;

    // ---- State ----
    ImageSession* ShownSession = nullptr;
    QString ShownFile;
    QString PendingInfoFile;
    QString DisplayProfileName;
    QRect NormalBounds;
    bool Closing = false;
    bool Shown = false;
    QStringList Files;
    int FileIndex = -1;
    // The default bounds that the stored ones fall back to.
    QRect DefaultBounds;
    bool Centred = false;

    // ---- Owner's hooks ----
    // The main window's image browser, whose monitor profile the preview is drawn with (may be null).
    TStripView* Browser = nullptr;
    // The program's current monitor profile name, passed with the display profile.
    QString MonitorProfileName;
    // Called when the form is shown and when it closes (the owner suspends and restores its shortcuts).
    std::function<void()> OnFormShow;
    std::function<void()> OnFormClose;
    // The busy state around a slow load.
    std::function<void(bool busy)> OnBusy;

    void btShowInfoClick();
    void btCancelClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void done(int result) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void CreateInfoFrame();
    void SetupContainer();
    void LoadInfoPreview(const QString& fileName);
    void UpdateShowInfoCaption();
    void ArrangeBottomBar();
    void PanelBottomResize();
    void FormActivate();
    void FormCloseQuery();
    void FormClose();
    void TrackBounds();
    void SetCaption(const QString& fileName, bool fileNameOnly);
    void ShowLoadFailure(const QString& fileName, const QString& errorKey);
    void AddKeys();

    // Sessions this form loaded itself while stepping; the caller's session is never freed here.
    ImageSession* FOwnSession = nullptr;
    bool FFileNameOnly = false;
    bool FActivated = false;
    bool FClosed = false;
};
