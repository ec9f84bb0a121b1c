#pragma once
// The image view control: one imaging session shown at a zoom factor, with scroll bars, drag scrolling,
// zooming by the wheel and the middle button, fit-to-window and 100 %. The paint handler never draws the
// image itself: it copies the back buffer or queues a drawing job, and a 10 ms timer runs the jobs (quick
// unsmoothed frames while the user scrolls, one smooth draw a moment after the last step). Main thread only.
#include "platform/imaging/DisplayWindow.h"
#include "platform/imaging/ImagingSession.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <array>
#include <functional>
#include <vector>

class QScrollBar;
class QTimer;

enum ScaleType { stUserScale, stFitWidth, stFitHeight, stFitWindow };
enum ScaleByMouseWheelType { smwNone, smwClickOnly, smwFull, smwWheelOnly };
enum DragByMouseType { dbmNone, dbmRight, dbmLeft, dbmBoth };
enum ResampleModelType { rmQuick, rmBilinear, rmQualitySimple, rmQualityAdaptive, rmBilinearAdaptive };
enum TStereoMode { icsmNone, icsmLeftRight, icsmTopBottom };

// The visible part of the image: its top-left image pixel, its size in image pixels and the screen pixels
// it covers. All zero when nothing can be shown.
struct TViewGeometry {
    double Left = 0, Top = 0, VisibleWidth = 0, VisibleHeight = 0, DrawnWidth = 0, DrawnHeight = 0;
    // Equal when all six values round to the same whole numbers.
    bool SameRounded(const TViewGeometry& other) const;
};

// Left and top inclusive, right and bottom exclusive.
struct TDrawnRect {
    int Left = 0, Top = 0, Right = 32000, Bottom = 32000;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(int x, int y) const { return x >= Left && x <= Right - 1 && y >= Top && y <= Bottom - 1; }
};

struct TZoomPoint {
    double RelX = 0, RelY = 0;
};

struct TDoubleXY {
    double X = 0, Y = 0;
};

// A drawing job; kind 1 draws the view (the only kind this program queues).
struct TImageJob {
    int Id = 0;
    int Kind = 1;
    int Priority = 0;
    double PreviousScale = 0;
    double Scale = 0;
    bool FitWindow = false;
    bool WholeImage = false;
    double MergeFactor = 1;
    bool MergeFlag = false;
    bool QuickDraw = false;
    TViewGeometry PreviousGeometry;
    TViewGeometry CurrentGeometry;
    quint8 ZoomAnimation = 0;
};

class TImageContainer;
class QToolButton;

// The navigator: a miniature of the whole picture with the visible part framed; a press or a drag with the
// left button moves the view there.
class TNavigator : public QWidget {
    Q_OBJECT
public:
    explicit TNavigator(TImageContainer* owner, QWidget* parent);
    TViewGeometry Geometry;
    // The visible part in navigator pixels (left, top, right, bottom inclusive).
    QRect Frame;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    TImageContainer* FOwner;
};

// The drawing layer: fills the control less the scroll bars, holds the back buffer and passes the mouse to
// the control.
class TImageLayer : public QWidget {
    Q_OBJECT
public:
    explicit TImageLayer(TImageContainer* owner);
    QImage BackBuffer;
    bool BackBufferValid = false;
    TDrawnRect DrawnRect;
    QPoint LastDragPoint, DragStartPoint;
    quint8 ZoomAnimationRequest = 0;
    // Delayed-repaint countdown in job-timer ticks (negative while counting, 0 idle).
    int RepaintCountdown = 0;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TImageContainer* FOwner;
};

class TImageContainer : public QWidget {
    Q_OBJECT
    // The look of the dark scheme sets it by name.
    Q_PROPERTY(QColor Color READ Color WRITE SetColor)
    friend class TImageLayer;
    friend class TNavigator;

public:
    explicit TImageContainer(QWidget* parent = nullptr);
    ~TImageContainer() override;

    // ---- Properties ----
    bool ShowScrollBars() const { return FShowScrollBars; }
    void SetShowScrollBars(bool on);
    bool ShowNavigator() const { return FShowNavigator; }
    void SetShowNavigator(bool on);
    double Scale() const { return FScale; }
    void SetScale(double value);
    ScaleType ScaleMode() const { return FScaleMode; }
    void SetScaleMode(ScaleType mode);
    ResampleModelType ResampleModel() const { return FResampleModel; }
    void SetResampleModel(ResampleModelType model, bool redraw = true);
    bool ShowNavigatorToolbar() const { return false; }
    void SetShowNavigatorToolbar(bool) {} // the zoom tool bar stays hidden
    int ScrollBarSize() const { return FScrollBarSize; }
    void SetScrollBarSize(int size);
    double StereoParallaxHor() const { return FParallaxHor; }
    void SetStereoParallaxHor(double value);
    double StereoParallaxVert() const { return FParallaxVert; }
    void SetStereoParallaxVert(double value);
    QColor Color() const { return FColor; }
    void SetColor(const QColor& color);

    DragByMouseType DragByMouse = dbmNone;
    ScaleByMouseWheelType ScaleByMouse = smwFull;
    DragByMouseType ShowMagnifyingLens = dbmLeft;
    int MagnifyingLensSize = 200;
    double DragAccelerator = 1.0;
    Qt::CursorShape DefaultCursor = Qt::ArrowCursor;
    int TransparencyMode = 0x2000000;
    int LensTransparencyMode = 0x2000000;
    TStereoMode StereoMode = icsmNone;
    // Tests pretend there is no wheel mouse; the middle click then does nothing.
    bool WheelMousePresent = true;

    // ---- Events ----
    std::function<void(QPoint newOffset)> OnChangeScrollers;
    std::function<void(double newScale)> OnChangeScale;
    std::function<void(Qt::KeyboardModifiers shift, int x, int y)> OnBackgroundMouseMove;
    // After a draw reached the screen: from the back buffer copy, or after a job (quick when unsmoothed).
    std::function<void(bool fromBuffer, bool quick)> OnEndDraw;
    std::function<void(Qt::KeyboardModifiers shift, int x, int y)> OnMouseMove;
    std::function<void()> OnDblClick;
    std::function<void()> OnResize;
    // Set to the control's own wheel zoom at creation; an owner that replaces it replaces wheel zooming.
    std::function<void(int wheelDelta, const QPoint& globalPos, bool& handled)> OnMouseWheel;

    // ---- Operations ----
    ImageSession* Session() const { return FSession; }
    ImageSession* MainSession() const { return FMainSession; }
    void SetSession(ImageSession* session) { AssignSession(session, true, true); }
    void AssignSession(ImageSession* session, bool keepView, bool redraw);
    void ZoomOutStep();
    void ZoomInStep();
    void ZoomToActualSize();
    void ZoomToFitWindow();
    double GetFitWindowScale() const;
    bool ZoomAroundPoint(bool redraw, double newScale, double relX, double relY);
    void ComputeViewGeometry(bool fireScaleEvent, TViewGeometry& geometry);
    int GetResampleCode(double scale) const;
    QPoint ClientToImage(int x, int y) const;
    QRect GetVisibleImageRect() const;
    QPoint GetViewOffset() const { return FViewOffset; }
    void FocusContainer();
    void RequestRedraw();
    void RedrawNow();
    void FlushJobs(bool discard, bool markQuick);
    bool IsDrawing() const { return FBusy && !FDestroying; }
    void ReleaseDisplayWindows();
    void SetMonitorProfiles(const QString& viewProfile, const QString& defaultProfile);
    // The gestures, for the mouse handlers and for tests (x, y in layer pixels).
    void MouseWheelZoom(int wheelDelta, const QPoint& globalPos, bool& handled);
    void WheelTimerTick();
    void MiddleClick(int x, int y);
    void JobTimerTick() { RunTick(true); }

    // ---- Magnifying lens ----
    // Shows, moves or hides the lens for the pointer at pos (layer pixels) and the buttons held.
    void UpdateLens(bool force);
    void HideLens(bool keepState);
    bool LensVisible() const { return FLensVisible; }
    bool LensActive() const { return FLensActive; }
    int LensLevel() const { return FLensLevel; }
    QRect LensRect() const { return FLensRect; }
    TDoubleXY LensPoint() const { return FLensPoint; }
    // The lens's magnification at the current scale and level, and its label ("300%"; empty at 1).
    int LensMagnification() const;
    QString LensLabel() const;
    // The lens side for a lens size: a multiple of 4.
    static int LensSide(int lensSize) { return ((lensSize + 2) / 4) * 4; }

    // ---- Navigator ----
    // In effect while the navigator is switched on, the scroll bars are shown and a picture is shown.
    bool NavigatorInEffect() const;
    void UpdateNavigator(bool visible);
    QWidget* NavigatorPanel() const { return FNavPanel; }
    TNavigator* Navigator() const { return FNavigator; }
    QToolButton* NavigatorButton() const { return FNavButton; }
    // Moves the view so that the navigator point (x, y) is its centre.
    void NavigatorMoveTo(int x, int y);

    // ---- Zoom animation ----
    // Frames of the next animation, shared by every control (3..10), adapted to how long the last one took.
    static int ZoomAnimationSteps;
    static constexpr int MinZoomAnimationSteps = 3;
    static constexpr int MaxZoomAnimationSteps = 10;
    // The frame count and the scale factor per frame for a change from previous to scale.
    static void ZoomAnimationPlan(double previous, double scale, int steps, int& frames, double& factor);
    // The frame count after an animation that took elapsedMs.
    static int NextZoomAnimationSteps(int current, qint64 elapsedMs);
    int AnimationsRun() const { return FAnimationsRun; }

    // ---- State, read by the owner and by tests ----
    TImageLayer* Layer() const { return FLayer; }
    QScrollBar* HorzScrollBar() const { return FHorzBar; }
    QScrollBar* VertScrollBar() const { return FVertBar; }
    QWidget* HorzHost() const { return FHorzHost; }
    QWidget* VertHost() const { return FVertHost; }
    int ScrollBarThickness() const { return FScrollBarThickness; }
    double PreviousScale() const { return FPreviousScale; }
    TDoubleXY ViewCentre() const { return FViewCentre; }
    bool Draggable() const { return FDraggable; }
    const std::vector<double>& ZoomTable() const { return FZoomTable; }
    TZoomPoint ZoomPoint() const { return FZoomPoint; }
    const TViewGeometry& CurrentGeometry() const { return FCurrentGeometry; }
    const TViewGeometry& PreviousGeometry() const { return FPreviousGeometry; }
    QPoint ZoomAnchor() const { return FZoomAnchor; }
    int ZoomSettleTicks() const { return FZoomSettleTicks; }
    const std::vector<TImageJob>& Jobs() const { return FJobs; }
    bool Dragging() const { return FDragging; }
    // Draws run since creation, for tests that count them.
    int DrawCount() const { return FDrawCount; }

    static constexpr int JobTimerInterval = 10;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The mouse left or entered the drawing layer.
    virtual void LayerMouseLeave() {}
    virtual void LayerMouseEnter() {}

private:
    void LayoutChildren();
    void LayoutScrollBars();
    void SetUpScrollBar(QScrollBar* bar, int imageSide, double drawnSide, double start);
    void ScrollBarScrolled(QScrollBar* bar, int position);
    void Paint();
    void QueueJob(int kind, int priority, double mergeFactor, bool mergeFlag, bool quick);
    void RunTick(bool fromTimer);
    TImageJob TakeJob(int pickIndex);
    void RunJob(const TImageJob& job);
    void FullDraw(const TImageJob& job);
    void FireScaleChanged();
    void SetLayerCursor(Qt::CursorShape shape);
    void LayerPress(QMouseEvent* event);
    void LayerMove(QMouseEvent* event);
    void LayerRelease(QMouseEvent* event);
    void DragStep(int x, int y);
    bool ZoomAnimation(const TImageJob& job);
    void SwitchProfile(bool toView) const;
    void DrawLens(QPainter& p);
    void LensWheel(int wheelDelta);
    bool ImageSize(int& w, int& h) const;
    // Pictures under 10 pixels a side get no geometry, bars, drag or zoom.
    bool Zoomable() const;

    TImageLayer* FLayer = nullptr;
    QWidget* FHorzHost = nullptr;
    QWidget* FVertHost = nullptr;
    QScrollBar* FHorzBar = nullptr;
    QScrollBar* FVertBar = nullptr;
    QWidget* FHorzCorner = nullptr;
    QWidget* FVertCorner = nullptr;
    QWidget* FNavPanel = nullptr;
    TNavigator* FNavigator = nullptr;
    QToolButton* FNavButton = nullptr;
    bool FNavToggled = false;
    QTimer* FJobTimer = nullptr;
    QTimer* FWheelTimer = nullptr;

    ImageSession* FSession = nullptr;
    ImageSession* FMainSession = nullptr;
    HQliw FSessionWindow = nullptr;
    HQliw FMainWindow = nullptr;

    bool FShowScrollBars = false;
    bool FShowNavigator = false;
    double FScale = 0.001;
    double FPreviousScale = 0.001;
    ScaleType FScaleMode = stUserScale;
    ResampleModelType FResampleModel = rmBilinear;
    int FScrollBarSize = 0;
    int FScrollBarThickness = 16;
    double FParallaxHor = 0, FParallaxVert = 0;
    QColor FColor = QColor(128, 128, 128);
    QString FViewProfileName, FDefaultProfileName;

    QPoint FViewOffset{0, 0};
    TDoubleXY FViewCentre;
    bool FDraggable = false;
    std::vector<double> FZoomTable;
    TZoomPoint FZoomPoint;
    bool FScrolling = false;
    TViewGeometry FPreviousGeometry, FCurrentGeometry;
    QPoint FZoomAnchor{-1, -1};
    QPoint FZoomAnchorClient{0, 0};
    int FZoomSettleTicks = 0;
    int FWheelCount = 0;
    int FAppliedWheelCount = 0;
    bool FScrollBarHeld = false;
    double FSmoothScrollLimit = 0;
    bool FHorzWanted = false, FVertWanted = false;
    bool FSettingBars = false;

    std::vector<TImageJob> FJobs;
    bool FBusy = false;
    bool FFlushing = false;
    bool FDestroying = false;
    int FDrawCount = 0;

    bool FLensVisible = false, FLensArmed = false, FLensButtonDown = false, FLensActive = false;
    int FLensLevel = 0;
    int FLensWheelTicks = 0;
    QRect FLensRect;
    TDoubleXY FLensPoint;
    QPoint FMousePos{-1, -1};
    Qt::MouseButtons FMouseButtons;
    QPoint FDragStartScreen;
    QImage FAnimationFrame; // shown instead of the back buffer while a zoom animates
    int FAnimationsRun = 0;

    bool FDragging = false;
    bool FDragMoves = false; // the drag cursor is up: the view follows the mouse
    Qt::MouseButton FDragButton = Qt::NoButton;
};
