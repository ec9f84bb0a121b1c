#pragma once
// The image information window: one file's information panel (picture, histogram, information, EXIF, IPTC
// and history) in a modal window of its own with one button to close it; and the routines that give an
// information panel its picture: the browser's stored thumbnail when the catalogue holds one, else a
// thumbnail rendered from the file. Main thread only.
#include "common/SmallTypes.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <functional>

class QPushButton;
class QWidget;
class TStripView;
class TfrInfo;

// The window is 640 pixels wide and 90 % of the screen high (rounded).
QSize ImageInfoWindowSize(int screenHeight);
// Pictures rendered for a window of that height: at most 20 % of it (rounded) on their long side.
int ImageInfoPictureSize(int windowHeight);

// The picture's colour under transparent parts of a rendered thumbnail: middle grey.
inline constexpr QRgb InfoPreviewBackground = 0x808080;

// Renders a thumbnail of the file of at most pictureSize on each side into bitmap: 24 bits per pixel, the
// thumbnail's own size, drawn over middle grey. False when the file gives no thumbnail.
bool RenderImageFileToBitmap(const QString& fileName, QImage& bitmap, int pictureSize);
// The frame's picture rendered from the file (none when that fails), then the file shown in the frame.
void LoadInfoFramePreview(TfrInfo* frame, const QString& fileName, int pictureSize);
// Shows the file in the frame. Its picture is the browser's stored thumbnail (colour-managed for the
// monitor, never made for this), else one rendered from the file under the browser's monitor profile. A
// missing file shows the frame's state without a file.
void ShowFileInInfoFrame(TfrInfo* frame, TStripView* browser, const QString& fileName, int pictureSize);

// An information panel for a window of its own, added to the panel's layout: fitted to the font, the picture
// panel on or off, its field lists from "InfoRecs.ini" in fieldListFolder (the settings folder for the viewer
// and the information window, the common folder for the select dialog; none: the defaults, nothing written),
// texts from the language file, its note box prepared like every form, a message of kind 1 in a plain box
// (the answer always 2), its captions translated.
TfrInfo* CreateWindowInfoFrame(QWidget* panel, bool picturePanel, const QString& fieldListFolder);

class TFormImageInfo : public TFrmBase {
    Q_OBJECT
public:
    // Sized for the screen of owner (the primary screen without one).
    explicit TFormImageInfo(QWidget* owner = nullptr);

    QWidget* PanelCenter = nullptr;
    QWidget* PanelBottom = nullptr;
    QPushButton* btCancel = nullptr;
    // The window's information panel, freed with it (which writes its field lists).
    TfrInfo* InfoFrame = nullptr;
    // The browser whose stored thumbnails are shown; none: every picture is rendered.
    TStripView* Browser = nullptr;

    // While the window is shown the owner's single-key shortcuts are away.
    std::function<void()> OnFormShow;
    std::function<void()> OnFormClose;

    // Makes the information panel: picture panel on, field lists from "InfoRecs.ini" in the settings folder.
    void CreateInfoFrame();
    // Shows the file (rendered pictures at PictureSize()); a missing file shows the empty panel.
    void ShowFileInfo(const QString& fileName);
    int PictureSize() const;
    // Centres the button in the bottom panel.
    void PanelBottomResize();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FirstActivation();
    bool FActivated = false;
    bool FShown = false;
};
