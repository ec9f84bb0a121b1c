/*
 * Shows an imaging session with scrolling, zooming, a lens and a small navigator, and draws it
 * through a queue of jobs into a back buffer. ComputeViewGeometry turns the scale, the scale mode
 * and the view offset into the visible part of the picture, and also corrects those fields, so the
 * input handlers call it after each change. RequestRedraw marks the buffer as outdated; the
 * layer's paint event then has Paint queue a job, which the timer or FlushJobs runs through
 * RunTick, TakeJob and RunJob to FullDraw. Scrolling and dragging queue quick, rougher draws, and
 * RepaintCountdown brings the smooth repaint after them. Mouse events reach the container from the
 * layer and use DrawnRect, the place where the last draw put the picture.
 */
#include "viewing/ImgContainer.h"

#include "common/LanguageTexts.h"
#include "common/SessionHelpers.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// The floor for scales that the user or a fitting mode sets; it also keeps the divisions by the
// scale away from zero.
constexpr double MinScale = 0.01;

// Halves go to the even neighbour under the default rounding mode, so 0.5 gives 0 and 1.5 gives 2.
int Round(double v) {
    return int(std::nearbyint(v));
}

// Turns a time into timer ticks, rounded up so that the wait is not shorter than asked: 50 over an
// interval of 20 gives 3. It expects a positive divisor.
int CeilDiv(int a, int b) {
    return (a + b - 1) / b;
}
} // namespace

// Differences below a pixel count as the same view. ComputeViewGeometry runs many times for one
// change, and this test keeps such repeats from overwriting the previous geometry that the zoom
// animation starts from.
bool TViewGeometry::SameRounded(const TViewGeometry& o) const {
    return Round(Left) == Round(o.Left) && Round(Top) == Round(o.Top) &&
           Round(VisibleWidth) == Round(o.VisibleWidth) && Round(VisibleHeight) == Round(o.VisibleHeight) &&
           Round(DrawnWidth) == Round(o.DrawnWidth) && Round(DrawnHeight) == Round(o.DrawnHeight);
}

// Shared by all containers and adjusted after each animation by the time it took.
int TImageContainer::ZoomAnimationSteps = 10;

namespace {
// Indexed by FLensLevel, 0 to 13. The entry is added to the whole part of the view's scale.
const std::array<int, 14> LensMagnifierTable = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50};
} // namespace

// ---- Drawing layer ----

TImageLayer::TImageLayer(TImageContainer* owner) : QWidget(owner), FOwner(owner) {
    // The opaque flag promises that paintEvent covers the whole layer, which each of its branches
    // has to keep. Mouse tracking delivers moves without a pressed button, which the cursor and
    // OnMouseMove depend on.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

// Shows an animation frame if there is one, else the valid back buffer, else the old buffer while
// a new draw is queued. The last case does not render the picture itself.
void TImageLayer::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (!FOwner->FAnimationFrame.isNull()) {
        p.drawImage(0, 0, FOwner->FAnimationFrame);
        return;
    }
    if (BackBufferValid && BackBuffer.size() == size()) {
        p.drawImage(0, 0, BackBuffer);
        // The lens is painted over the buffer and not into it, so moving or hiding it needs an
        // update of the layer and no new draw of the picture.
        if (FOwner->FLensVisible) FOwner->DrawLens(p);
        if (FOwner->OnEndDraw) FOwner->OnEndDraw(true, false);
        return;
    }
    // Until the job draws, the last picture stands in, so nothing flashes.
    p.fillRect(rect(), FOwner->FColor);
    if (!BackBuffer.isNull() && FOwner->FSession) p.drawImage(0, 0, BackBuffer);
    FOwner->Paint();
}

void TImageLayer::mousePressEvent(QMouseEvent* event) {
    FOwner->LayerPress(event);
}

void TImageLayer::mouseMoveEvent(QMouseEvent* event) {
    FOwner->LayerMove(event);
}

void TImageLayer::mouseReleaseEvent(QMouseEvent* event) {
    FOwner->LayerRelease(event);
}

// The second of two fast middle presses arrives as a double click. Passing it on as a press lets
// each click toggle the zoom.
void TImageLayer::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton) {
        FOwner->LayerPress(event);
        return;
    }
    if (FOwner->OnDblClick) FOwner->OnDblClick();
}

void TImageLayer::enterEvent(QEnterEvent*) {
    FOwner->LayerMouseEnter();
}

void TImageLayer::leaveEvent(QEvent*) {
    FOwner->LayerMouseLeave();
}

// ---- Control ----

TImageContainer::TImageContainer(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(false);
    // Has to stay in ascending order, because the zoom steps search it for the neighbours of the
    // current scale.
    FZoomTable = {0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.75, 1, 2, 3, 5, 8, 10};
    FScrollBarThickness = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    if (FScrollBarThickness <= 0) FScrollBarThickness = 16;

    FLayer = new TImageLayer(this);
    FHorzHost = new QWidget(this);
    FVertHost = new QWidget(this);
    FHorzBar = new QScrollBar(Qt::Horizontal, FHorzHost);
    FVertBar = new QScrollBar(Qt::Vertical, FVertHost);
    FHorzCorner = new QWidget(FHorzHost);
    FVertCorner = new QWidget(FVertHost);
    for (QScrollBar* bar : {FHorzBar, FVertBar}) {
        bar->setFocusPolicy(Qt::NoFocus);
        bar->setCursor(Qt::PointingHandCursor);
        bar->installEventFilter(this);
        // Values set by SetUpScrollBar also emit this signal; FSettingBars tells them apart from
        // the user's scrolling, which would otherwise feed back into the view.
        connect(bar, &QScrollBar::valueChanged, this, [this, bar](int v) {
            if (!FSettingBars) ScrollBarScrolled(bar, v);
        });
        // While the slider is held SetUpScrollBar leaves its value alone, so the slider does not
        // jump under the pointer. Letting go redraws the picture without the quick mode.
        connect(bar, &QScrollBar::sliderPressed, this, [this] {
            FScrollBarHeld = true;
            FSmoothScrollLimit = 0;
        });
        connect(bar, &QScrollBar::sliderReleased, this, [this] {
            FScrollBarHeld = false;
            FSmoothScrollLimit = 0;
            RedrawNow();
        });
    }
    for (QWidget* corner : {FHorzCorner, FVertCorner}) {
        corner->setAutoFillBackground(true);
        corner->resize(0, 0);
    }
    FHorzHost->hide();
    FVertHost->hide();
    FNavPanel = new QWidget(this);
    FNavPanel->hide();
    FNavigator = new TNavigator(this, FNavPanel);
    FNavButton = new QToolButton(this);
    FNavButton->setObjectName(QStringLiteral("NavigatorButton"));
    FNavButton->setCheckable(true);
    FNavButton->setAutoRaise(true);
    FNavButton->setFocusPolicy(Qt::NoFocus);
    FNavButton->setCursor(Qt::PointingHandCursor);
    FNavButton->setToolTip(GetLanguageTextCap("ALS_SHOW_NAVIGATOR"));
    FNavButton->setIcon(QIcon::fromTheme(QStringLiteral("zoom-fit-best")));
    FNavButton->hide();
    connect(FNavButton, &QToolButton::pressed, this, [this] { FocusContainer(); });
    // The navigator's geometry is renewed before UpdateNavigator, which computes the frame from
    // it.
    connect(FNavButton, &QToolButton::toggled, this, [this](bool on) {
        FNavToggled = on;
        TViewGeometry g;
        ComputeViewGeometry(false, g);
        FNavigator->Geometry = g;
        UpdateNavigator(on);
        if (!on) RequestRedraw();
    });
    SetColor(FColor);

    // The zoom by wheel is just the default handler: an owner that assigns OnMouseWheel replaces
    // it.
    OnMouseWheel = [this](int delta, const QPoint& pos, bool& handled) {
        MouseWheelZoom(delta, pos, handled);
    };

    // This timer runs all the time. It starts queued jobs and also counts down the delayed
    // repaint, the wheel pause of the lens and the settling time after a zoom.
    FJobTimer = new QTimer(this);
    FJobTimer->setInterval(JobTimerInterval);
    connect(FJobTimer, &QTimer::timeout, this, [this] { RunTick(true); });
    FJobTimer->start();
    // Collects the wheel notches that arrive within 10 milliseconds into one zoom step.
    FWheelTimer = new QTimer(this);
    FWheelTimer->setInterval(10);
    connect(FWheelTimer, &QTimer::timeout, this, &TImageContainer::WheelTimerTick);
}

// FDestroying keeps a late FlushJobs from starting the job timer again. The session is not freed,
// since it belongs to whoever assigned it.
TImageContainer::~TImageContainer() {
    FDestroying = true;
    FWheelTimer->stop();
    ReleaseDisplayWindows();
    FJobs.clear();
    FJobTimer->stop();
}

void TImageContainer::SetShowScrollBars(bool on) {
    FShowScrollBars = on;
    RequestRedraw();
}

void TImageContainer::SetShowNavigator(bool on) {
    FShowNavigator = on;
    if (!on) UpdateNavigator(false);
    RequestRedraw();
}

// A size of 0 means the style's own thickness. Other values are held between 10 and 100, so 5
// becomes 10.
void TImageContainer::SetScrollBarSize(int size) {
    FScrollBarSize = size == 0 ? 0 : std::clamp(size, 10, 100);
    FScrollBarThickness =
        FScrollBarSize > 0 ? FScrollBarSize : style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    LayoutChildren();
}

void TImageContainer::SetStereoParallaxHor(double value) {
    FParallaxHor = std::clamp(value, -10.0, 10.0);
}

void TImageContainer::SetStereoParallaxVert(double value) {
    FParallaxVert = std::clamp(value, -10.0, 10.0);
}

// The corner squares of the bars follow the background colour, as they would otherwise stand out
// beside the picture.
void TImageContainer::SetColor(const QColor& color) {
    FColor = color;
    for (QWidget* w : {static_cast<QWidget*>(this), FHorzCorner, FVertCorner}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Window, color);
        w->setPalette(pal);
    }
    RequestRedraw();
}

// With redraw false the new model takes effect at the next draw that something else causes.
void TImageContainer::SetResampleModel(ResampleModelType model, bool redraw) {
    if (model == FResampleModel) return;
    FResampleModel = model;
    if (redraw) RequestRedraw();
}

bool TImageContainer::ImageSize(int& w, int& h) const {
    return GetSessionSize(FSession, w, h);
}

// Pictures under 10 pixels on a side have no view geometry and are shown at their actual size, so
// zooming them would have no effect.
bool TImageContainer::Zoomable() const {
    int w = 0, h = 0;
    return ImageSize(w, h) && w > 9 && h > 9;
}

// ---- Scale model ----

double TImageContainer::GetFitWindowScale() const {
    // Leaves 2 pixels free on each side. A 6000 x 4000 picture in a 1004 x 804 control gives the
    // smaller of 0.2 and 0.1667. The result 0 means there is no fitting scale, and callers test
    // for it.
    int w = 0, h = 0;
    ImageSize(w, h);
    if (w < 10 || h < 10 || FScale == 0) return 0;
    return std::min(double(height() - 4) / h, double(width() - 4) / w);
}

// More than a query: in the fitting modes it sets FScale, it clamps FViewOffset, and it moves
// FCurrentGeometry to FPreviousGeometry when the view really changed. With fireScaleEvent it also
// reports a scale that a fitting mode changed.
void TImageContainer::ComputeViewGeometry(bool fireScaleEvent, TViewGeometry& g) {
    int w = 0, h = 0;
    ImageSize(w, h);
    if (w <= 9 || h <= 9 || FScale == 0) {
        g = TViewGeometry();
        return;
    }
    const double W = width(), H = height();
    // In a side-by-side or top-bottom stereo view the bar's thickness counts half for the side
    // that is split.
    const double gx = StereoMode == icsmLeftRight ? 0.5 : 1;
    const double gy = StereoMode == icsmTopBottom ? 0.5 : 1;
    const double T = FScrollBarThickness;
    bool changed = false;
    if (FScaleMode != stUserScale) {
        // Fitting one side can make the other too long, and then the scale is computed again with
        // room for the bar. A 2000 x 2000 picture in a 1000 x 600 view gets 0.498 by width, which
        // is 996 high; with a bar of 16 it becomes 0.49.
        double s = 0;
        if (FScaleMode == stFitWidth) {
            s = (W - 4) / w;
            if (Round(h * s) > H) s = (W - 4 - Round(T * gx)) / w;
        } else if (FScaleMode == stFitHeight) {
            s = (H - 4) / h;
            if (Round(w * s) > W) s = (H - 4 - Round(T * gy)) / h;
        } else {
            s = std::min((W - 4) / w, (H - 4) / h);
        }
        if (s != FScale) {
            FPreviousScale = FScale;
            changed = true;
        }
        FScale = s;
    }
    if (FScale <= MinScale) FScale = MinScale;
    // A picture too high needs the vertical bar, which takes width, and one too wide needs the
    // horizontal bar, which takes height. At scale 1, 2000 x 1000 in a 1000 x 800 view with bars
    // of 16 leaves 984 x 784.
    const double B = Round(h * FScale) > H && FShowScrollBars ? W - gx * T : W;
    const double E = Round(w * FScale) > W && FShowScrollBars ? H - gy * T : H;
    TViewGeometry n;
    // The visible size is in picture pixels, while the drawn size further down is in screen
    // pixels. A width of 984 on screen at scale 2 shows 492 picture pixels.
    n.VisibleWidth = std::min(double(w), B / FScale);
    n.VisibleHeight = std::min(double(h), E / FScale);
    // A centre of 0 on an axis means no position was chosen there, so the view is put in the
    // middle. With 2000 wide and 984 visible the offset becomes 508.
    if (FViewCentre.X == 0) FViewOffset.setX(std::max(0, int(std::floor((w - n.VisibleWidth) / 2))));
    if (FViewCentre.Y == 0) FViewOffset.setY(std::max(0, int(std::floor((h - n.VisibleHeight) / 2))));
    n.Left = std::max(0.0, std::min(w - n.VisibleWidth, double(FViewOffset.x())));
    n.Top = std::max(0.0, std::min(h - n.VisibleHeight, double(FViewOffset.y())));
    // The offset is whole while the visible size may be fractional, so the limit is rounded up.
    // Left and Top use the exact limit, and the view does not run past the picture's edge.
    FViewOffset.setX(std::clamp(FViewOffset.x(), 0, int(std::ceil(w - n.VisibleWidth))));
    FViewOffset.setY(std::clamp(FViewOffset.y(), 0, int(std::ceil(h - n.VisibleHeight))));
    n.DrawnWidth = std::min(B, w * FScale);
    n.DrawnHeight = std::min(E, h * FScale);
    // Kept only on a visible change, so a second call with the same result does not lose the
    // starting view of a zoom.
    if (!n.SameRounded(FCurrentGeometry)) FPreviousGeometry = FCurrentGeometry;
    FCurrentGeometry = n;
    g = n;
    if (changed && fireScaleEvent) FireScaleChanged();
}

void TImageContainer::FireScaleChanged() {
    if (OnChangeScale) OnChangeScale(FScale);
}

// Queued draws are finished first, as quick ones, because they belong to the old scale. FScale is
// set before the mode, since SetScaleMode already asks for a redraw that needs the new value.
void TImageContainer::SetScale(double v) {
    if (v < MinScale) v = MinScale;
    if (v == FScale) return;
    FlushJobs(false, true);
    FPreviousScale = FScale;
    FScale = v;
    SetScaleMode(stUserScale);
    // A request other than 0 lets the next job animate the change, and the value 2 also has it
    // finish with a full draw.
    FLayer->ZoomAnimationRequest = 2;
    RequestRedraw();
    FireScaleChanged();
}

// A fitting mode drops the chosen centre, so both axes are centred again. The scale itself is
// computed later, in ComputeViewGeometry.
void TImageContainer::SetScaleMode(ScaleType mode) {
    if (mode == FScaleMode) return;
    FScaleMode = mode;
    if (mode != stUserScale) FViewCentre = TDoubleXY();
    FLayer->ZoomAnimationRequest = 2;
    RequestRedraw();
}

// Sets a new scale while a point of the picture stays where it is on the screen. The point is
// either FZoomAnchor or a position relative to the middle of the view, from -0.5 to 0.5 on each
// axis.
bool TImageContainer::ZoomAroundPoint(bool redraw, double newScale, double relX, double relY) {
    FlushJobs(false, true);
    // The members are cleared for the next zoom. The callers pass their values by copy, so relX
    // and relY are not affected.
    FZoomPoint = TZoomPoint();
    if (newScale < MinScale) newScale = MinScale;
    FScaleMode = stUserScale;
    relX = std::clamp(relX, -0.5, 0.5);
    relY = std::clamp(relY, -0.5, 0.5);
    const double s0 = FScale;
    const QPoint old = FViewOffset;
    TViewGeometry g;
    ComputeViewGeometry(false, g);
    const bool changed = FScale != newScale;
    if (changed) {
        FPreviousScale = FScale;
        FScale = newScale;
        const TDrawnRect& dr = FLayer->DrawnRect;
        const bool anchored = FZoomAnchor.x() >= 0 && FZoomAnchor.y() >= 0;
        // A point off the middle gives the axis a centre of its own, because ComputeViewGeometry
        // would otherwise centre the view again and undo the offset set below.
        if (FViewCentre.X == 0 && relX != 0) FViewCentre.X = g.VisibleWidth / 2 + g.Left;
        if (FViewCentre.X != 0) {
            // With an anchor, picture column 1000 under client x 300 at the new scale 2 gives 1000
            // - 150 = 850, which puts it back at 300. Without one the middle stays: 1000 drawn
            // pixels going from scale 1 to 2 shift the offset by 250, as the visible width drops
            // from 1000 to 500.
            FViewOffset.setX(anchored ? Round(FZoomAnchor.x() - FZoomAnchorClient.x() / newScale)
                                      : old.x() + Round(0.5 * g.DrawnWidth * (1 / s0 - 1 / newScale) +
                                                        g.DrawnWidth * relX / s0 - dr.Left / newScale));
        }
        if (FViewCentre.Y == 0 && relY != 0) FViewCentre.Y = g.VisibleHeight / 2 + g.Top;
        if (FViewCentre.Y != 0) {
            FViewOffset.setY(anchored ? Round(FZoomAnchor.y() - FZoomAnchorClient.y() / newScale)
                                      : old.y() + Round(0.5 * g.DrawnHeight * (1 / s0 - 1 / newScale) +
                                                        g.DrawnHeight * relY / s0 - dr.Top / newScale));
        }
        // Clamps the new offset to the picture, so near an edge the point may move after all.
        ComputeViewGeometry(false, g);
    }
    if (changed && redraw) {
        FLayer->ZoomAnimationRequest = 2;
        RequestRedraw();
    }
    if (changed) FireScaleChanged();
    return true;
}

// Goes to the next lower entry of the zoom table. From 0.6 the first entry not below it is 0.75,
// and the one before that, 0.5, is taken. A scale above the whole table goes to the last entry.
void TImageContainer::ZoomOutStep() {
    if (IsSessionEmpty(FSession) || !Zoomable()) return;
    FocusContainer();
    const double f = GetFitWindowScale();
    const int n = int(FZoomTable.size());
    if (n > 1 && FScale > FZoomTable[0]) {
        int i = n - 1;
        for (int k = 0; k < n; ++k)
            if (FScale <= FZoomTable[size_t(k)]) {
                i = k - 1;
                break;
            }
        // Several notches in one burst skip entries: three of them go two entries further, but not
        // below the first.
        if (std::abs(FAppliedWheelCount) > 1) i = std::max(0, i - (std::abs(FAppliedWheelCount) - 1));
        // The fitting scale is an extra stop. If it lies between the current scale and the entry,
        // with a gap over 0.001 on both sides, it is taken first: from 0.6 towards 0.5 with a fit
        // of 0.55 the view stops at the fit.
        if (f > 0 && FScale - f > 0.001 && f - FZoomTable[size_t(i)] > 0.001)
            SetScaleMode(stFitWindow);
        else
            ZoomAroundPoint(true, FZoomTable[size_t(i)], FZoomPoint.RelX, FZoomPoint.RelY);
    } else if (f > 0 && FScale > 0 && std::abs(FScale - f) < 0.001) {
        // At or below the lowest entry there is no step left. A scale that already equals the fit
        // is switched to the fitting mode, so it follows later changes of the window.
        ZoomToFitWindow();
    }
}

// The mirror of ZoomOutStep: the table is searched from its top for the last entry not above the
// scale, and the one after it is taken, so 0.6 goes to 0.75. A scale below the whole table goes to
// the first entry.
void TImageContainer::ZoomInStep() {
    if (IsSessionEmpty(FSession) || !Zoomable()) return;
    FocusContainer();
    const double f = GetFitWindowScale();
    const int n = int(FZoomTable.size());
    if (n > 1 && FZoomTable[size_t(n - 1)] > FScale) {
        int i = 0;
        for (int k = n - 1; k >= 0; --k)
            if (FScale >= FZoomTable[size_t(k)]) {
                i = k + 1;
                break;
            }
        if (std::abs(FAppliedWheelCount) > 1) i = std::min(n - 1, i + (std::abs(FAppliedWheelCount) - 1));
        if (f > 0 && f - FScale > 0.001 && FZoomTable[size_t(i)] - f > 0.001)
            SetScaleMode(stFitWindow);
        else
            ZoomAroundPoint(true, FZoomTable[size_t(i)], FZoomPoint.RelX, FZoomPoint.RelY);
    } else if (f > 0 && FScale > 0 && std::abs(FScale - f) < 0.001) {
        ZoomToFitWindow();
    }
}

// FZoomPoint carries the place of a middle click when MiddleClick calls this, and ZoomAroundPoint
// clears it after use.
void TImageContainer::ZoomToActualSize() {
    if (IsSessionEmpty(FSession) || !Zoomable()) return;
    FocusContainer();
    ZoomAroundPoint(true, 1, FZoomPoint.RelX, FZoomPoint.RelY);
}

void TImageContainer::ZoomToFitWindow() {
    if (IsSessionEmpty(FSession)) return;
    FocusContainer();
    SetScaleMode(stFitWindow);
}

// Gives the resampling code for a scale. Code 0 is also what quick draws use, so a result other
// than 0 tells the callers that a better draw should follow a quick one. The adaptive model has no
// smoothing from scale 2 upwards.
int TImageContainer::GetResampleCode(double s) const {
    if (s == 1) return 0;
    switch (FResampleModel) {
    case rmQuick:
        return 0;
    case rmBilinear:
        return 3;
    case rmQualitySimple:
        return s < 1 ? 6 : 5;
    case rmQualityAdaptive:
        return s < 1 ? 6 : (s < 2 ? 5 : 0);
    case rmBilinearAdaptive:
        return s < 2 ? 3 : 0;
    }
    return 0;
}

// Enlarged pixels cover several screen pixels, so half of one is taken off before rounding. At
// scale 4 with offset 50 and no margin, x 103 gives 25.25 + 50, which is pixel 75; without the
// correction it would round to 76.
QPoint TImageContainer::ClientToImage(int x, int y) const {
    const double c = std::floor(FScale / 2);
    const TDrawnRect& dr = FLayer->DrawnRect;
    return {Round((x - c - dr.Left) / FScale + FViewOffset.x()),
            Round((y - c - dr.Top) / FScale + FViewOffset.y())};
}

// The corners of this rectangle are inclusive, hence the 1 taken from right and bottom. QueueJob
// compares the result with the whole picture.
QRect TImageContainer::GetVisibleImageRect() const {
    int w = 0, h = 0;
    ImageSize(w, h);
    const QPoint a = ClientToImage(0, 0);
    const QPoint b = ClientToImage(width() - 1, height() - 1);
    const int left = std::max(0, a.x()), top = std::max(0, a.y());
    const int right = std::min(w, b.x() + 1), bottom = std::min(h, b.y() + 1);
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TImageContainer::FocusContainer() {
    if (isVisible() && !hasFocus() && focusPolicy() != Qt::NoFocus && isEnabled())
        setFocus(Qt::MouseFocusReason);
}

// ---- Sessions ----

void TImageContainer::AssignSession(ImageSession* session, bool keepView, bool redraw) {
    // Replaces the shown session and builds new display windows for it. The old session is not
    // freed, and the caller may do that once this returns.
    if (!FSession && !session) return;
    HideLens(false);
    int oldW = 0, oldH = 0;
    ImageSize(oldW, oldH);
    // Queued jobs hold the geometry of the old picture and must not be drawn with the new one.
    FJobs.clear();
    FreeSessionWindow(FSessionWindow);
    FreeSessionWindow(FMainWindow);
    if (session) {
        CreateSessionWindow(session, FSessionWindow);
        CreateSessionWindow(session, FMainWindow);
    }
    FSession = FMainSession = session;
    int w = 0, h = 0;
    ImageSize(w, h);
    // The place in the picture is kept only if the caller asks for it and the size is the same,
    // which lets an edited version of one picture be compared at the same spot. A former size of 0
    // does not count as different.
    if ((oldW != 0 && oldW != w) || (oldH != 0 && oldH != h) || !keepView) {
        FViewOffset = QPoint(0, 0);
        FViewCentre = TDoubleXY();
    }
    FLayer->BackBufferValid = false;
    if (!redraw) return;
    // Without a session the buffer and the bars still show the old picture, so they are cleared
    // here directly.
    if (!session) {
        FLayer->BackBuffer.fill(FColor);
        FLayer->DrawnRect = TDrawnRect();
        FHorzHost->hide();
        FVertHost->hide();
        FHorzWanted = FVertWanted = false;
        LayoutChildren();
    }
    if (isVisible()) RequestRedraw();
}

// The session stays assigned, so its size can still be asked for after its windows are gone.
void TImageContainer::ReleaseDisplayWindows() {
    FreeSessionWindow(FSessionWindow);
    FreeSessionWindow(FMainWindow);
}

// Only a change of the view profile is noticed; a call that differs just in the default profile is
// ignored.
void TImageContainer::SetMonitorProfiles(const QString& viewProfile, const QString& defaultProfile) {
    if (viewProfile == FViewProfileName) return;
    FViewProfileName = viewProfile;
    FDefaultProfileName = defaultProfile;
    RequestRedraw();
}

// The profile is set without naming a window, so it would reach other drawing too. Each draw
// therefore switches it on before and back directly after.
void TImageContainer::SwitchProfile(bool toView) const {
    // Only when both names are set and differ does a draw switch the monitor profile, and back after it.
    if (FViewProfileName.isEmpty() || FDefaultProfileName.isEmpty() ||
        FViewProfileName == FDefaultProfileName)
        return;
    QLIW_SetMonitorColorProfileName(toView ? FViewProfileName : FDefaultProfileName);
}

// ---- Layout and scroll bars ----

void TImageContainer::resizeEvent(QResizeEvent*) {
    // The children are laid out first, which gives the back buffer its new size; then the bars are
    // decided, which may lay them out once more. Drawing is done at once, because waiting for the
    // timer would let the old size show.
    LayoutChildren();
    LayoutScrollBars();
    FLayer->BackBufferValid = false;
    if (isVisible()) {
        Paint();
        FlushJobs(false, false);
    }
    if (OnResize) OnResize();
}

// Places the layer, the bars and the navigator button from the wanted flags and decides nothing
// about them itself. In an 800 x 600 control with two bars of 16 the layer gets 784 x 584.
void TImageContainer::LayoutChildren() {
    const int t = FScrollBarThickness;
    const bool horz = FHorzWanted, vert = FVertWanted;
    const int layerW = std::max(0, width() - (vert ? t : 0));
    const int layerH = std::max(0, height() - (horz ? t : 0));
    FLayer->setGeometry(0, 0, layerW, layerH);
    // The corner keeps a square for the navigator button while the navigator is in effect.
    const bool nav = NavigatorInEffect();
    // The horizontal bar owns the corner below the vertical one. The vertical bar gets a corner
    // only when it stands alone and the navigator button needs a place.
    const int horzCorner = vert || nav ? t : 0;
    const int vertCorner = !horz && nav ? t : 0;
    if (horz) {
        FHorzHost->setGeometry(0, layerH, width(), t);
        FHorzBar->setGeometry(0, 0, width() - horzCorner, t);
        FHorzCorner->setGeometry(width() - horzCorner, 0, horzCorner, t);
    }
    if (vert) {
        FVertHost->setGeometry(layerW, 0, t, layerH);
        FVertBar->setGeometry(0, 0, t, layerH - vertCorner);
        FVertCorner->setGeometry(0, layerH - vertCorner, t, vertCorner);
    }
    FHorzHost->setVisible(horz);
    FVertHost->setVisible(vert);
    // The navigator button sits in the corner square of a bar, else it is not offered.
    if (nav && horz && horzCorner > 0) {
        FNavButton->setGeometry(width() - horzCorner, layerH, horzCorner, t);
        FNavButton->show();
        FNavButton->raise();
    } else if (nav && vert && vertCorner > 0) {
        FNavButton->setGeometry(layerW, layerH - vertCorner, t, vertCorner);
        FNavButton->show();
        FNavButton->raise();
    } else {
        FNavButton->hide();
        // Without its button the navigator closes, except while a drag of the picture is showing
        // it.
        if (FNavPanel->isVisible() && !(FDragging && FDragMoves)) FNavPanel->hide();
    }
    // The buffer has at least one pixel, since an image of zero size could not be filled or
    // painted on.
    if (FLayer->BackBuffer.size() != FLayer->size()) {
        FLayer->BackBuffer = QImage(FLayer->size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
        FLayer->BackBuffer.fill(FColor);
        FLayer->BackBufferValid = false;
    }
}

// Decides which bars are needed, then sets their ranges and positions. It calls LayoutChildren
// only when a bar or the navigator button changes.
void TImageContainer::LayoutScrollBars() {
    TViewGeometry g;
    ComputeViewGeometry(true, g);
    int w = 0, h = 0;
    ImageSize(w, h);
    // Recording the real centre fixes the position: while it is not 0, ComputeViewGeometry keeps
    // the offset instead of centring the view.
    FViewCentre = {g.VisibleWidth / 2 + g.Left, g.VisibleHeight / 2 + g.Top};
    // Dragging is possible once part of the picture lies outside the view on at least one axis.
    FDraggable = w >= 10 && h >= 10 && !(w <= g.VisibleWidth && h <= g.VisibleHeight);
    bool horz = false, vert = false;
    if (!(w <= g.VisibleWidth && h <= g.VisibleHeight)) {
        const bool bars = FShowScrollBars && w >= 10 && h >= 10;
        horz = bars && w > g.VisibleWidth;
        vert = bars && h > g.VisibleHeight;
    }
    // A bar that goes away gives its axis back to the centred view.
    if (FHorzWanted && !horz) FViewCentre.X = 0;
    if (FVertWanted && !vert) FViewCentre.Y = 0;
    const bool nav = NavigatorInEffect();
    const bool changed = horz != FHorzWanted || vert != FVertWanted || nav != FNavButton->isVisible();
    FHorzWanted = horz;
    FVertWanted = vert;
    if (changed) {
        LayoutChildren();
        FLayer->BackBufferValid = false;
    }
    FNavigator->Geometry = g;
    if (FNavPanel->isVisible() || FNavToggled) UpdateNavigator(FNavToggled || (FDragging && FDragMoves));
    // Changing a range or a value emits valueChanged, and this flag keeps those signals from
    // scrolling the picture.
    FSettingBars = true;
    if (vert) SetUpScrollBar(FVertBar, h, g.DrawnHeight, g.Top);
    if (horz) SetUpScrollBar(FHorzBar, w, g.DrawnWidth, g.Left);
    FSettingBars = false;
}

// Works in screen pixels, corrected by the ratio of the bar's length to the drawn side. A side of
// 2000 at scale 1 with 984 drawn on a bar of 984 gives a length of 2000, a page of 984 and the
// range 0 to 1016.
void TImageContainer::SetUpScrollBar(QScrollBar* bar, int imageSide, double drawnSide, double start) {
    const double S = std::max(0.0, imageSide * FScale);
    const int barLength = bar->orientation() == Qt::Vertical ? bar->height() : bar->width();
    const double r = drawnSide > 0 && barLength != drawnSide && barLength > 0 ? barLength / drawnSide : 1;
    const double p = S == 0 ? 0 : std::min(start * FScale, S);
    const int max = int(std::ceil(S * r));
    const int page = std::min(max, Round(drawnSide));
    // The bar's range is the positions of the page's start.
    bar->setRange(0, std::max(0, max - page));
    bar->setPageStep(std::max(1, page));
    bar->setSingleStep(std::max(1, int(std::ceil(FScale))));
    // The full length including the page is kept on the bar, because ScrollBarScrolled needs it to
    // turn a position back into picture pixels.
    bar->setProperty("ovMax", max);
    if (!FScrollBarHeld && bar->value() != Round(p * r)) bar->setValue(Round(p * r));
}

// Walks from the old offset to the target one picture pixel at a time and queues quick draws on
// the way, then runs them before returning. Small steps are what gives TakeJob something to merge
// or to show singly.
void TImageContainer::ScrollBarScrolled(QScrollBar* bar, int position) {
    FocusContainer();
    const int max = bar->property("ovMax").toInt();
    if (max == 0) return;
    int w = 0, h = 0;
    ImageSize(w, h);
    const bool vertical = bar->orientation() == Qt::Vertical;
    const int side = vertical ? h : w;
    // With a length of 2000 for 2000 picture pixels, position 508 is pixel 508. The result stays
    // inside the picture even when rounding up passes its end.
    const int target = std::clamp(int(std::ceil(double(position) * side / max)), 0, std::max(0, side - 1));
    const QPoint start = FViewOffset;
    int d = vertical ? FViewOffset.y() : FViewOffset.x();
    if (target == d) return;
    FScrolling = true;
    TViewGeometry g;
    ComputeViewGeometry(true, g);
    const double T = std::max(double(std::abs(d - target)), FScale);
    const int step = target > d ? 1 : -1;
    for (int j = 1; d != target; ++j) {
        d += step;
        const double before = vertical ? FCurrentGeometry.Top : FCurrentGeometry.Left;
        if (vertical)
            FViewOffset.setY(d);
        else
            FViewOffset.setX(d);
        const TViewGeometry previous = FPreviousGeometry;
        ComputeViewGeometry(true, g);
        // At the edge the offset grows but the view no longer moves. Such a step queues no draw,
        // and the previous geometry is put back as it was.
        if ((vertical ? g.Top : g.Left) == before) {
            FPreviousGeometry = previous;
            continue;
        }
        // L is the step from which a job is marked to be drawn on its own. At scale 2, a distance
        // of 200 and a limit of 0 give L = 4; step 4 then raises the limit to 4, the next L is
        // 7.92, and the next marked step is 8.
        double L = T;
        if (T > FSmoothScrollLimit) {
            const double k = FScale >= 1 ? 50 : 1;
            L = std::max(FScale, FSmoothScrollLimit + (T - FSmoothScrollLimit) / k);
        }
        double merge = 1;
        if (FScale > 1 && j >= L) {
            merge = 0;
            FSmoothScrollLimit = L;
        }
        QueueJob(1, 3, merge, false, true);
        // Cancels the smooth repaint left by an earlier quick draw, so it does not run between the
        // steps.
        FLayer->RepaintCountdown = 0;
    }
    FLayer->BackBufferValid = false;
    FlushJobs(false, false);
    FScrolling = false;
    if (FViewOffset != start && OnChangeScrollers) OnChangeScrollers(FViewOffset);
}

// The wheel over a bar is handled here and the event ends with true, so the bar does not scroll a
// second time by its own rule. At scale 2.5 a delta of 120 becomes 360.
bool TImageContainer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && (watched == FHorzBar || watched == FVertBar)) {
        auto* bar = static_cast<QScrollBar*>(watched);
        auto* we = static_cast<QWheelEvent*>(event);
        FocusContainer();
        const int wheel = we->angleDelta().y() != 0 ? we->angleDelta().y() : we->angleDelta().x();
        const int delta = wheel * std::max(1, int(std::ceil(FScale)));
        // The wheel turned away from the user moves towards the start, as every scroll bar does.
        if (delta != 0) bar->setValue(std::clamp(bar->value() - delta, 0, bar->maximum()));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// ---- Painting and jobs ----

void TImageContainer::RequestRedraw() {
    // Schedules a redraw instead of drawing: the layer's paint event queues a job that the timer
    // runs later. While the control is hidden just the flag is set, and the first paint after
    // showing does the rest.
    FLayer->BackBufferValid = false;
    if (!isVisible()) return;
    LayoutScrollBars();
    FLayer->update();
}

// Draws before it returns. The queued jobs are dropped first, because the draw made here already
// shows the newest state.
void TImageContainer::RedrawNow() {
    FJobs.clear();
    FLayer->BackBufferValid = false;
    if (isVisible()) {
        LayoutScrollBars();
        Paint();
    }
    FlushJobs(false, false);
}

// Does not paint, but decides whether a draw job is needed. The old geometry is copied first,
// since ComputeViewGeometry replaces it.
void TImageContainer::Paint() {
    if (IsSessionExcluded(FSession)) return;
    const TViewGeometry p = FCurrentGeometry;
    TViewGeometry g;
    ComputeViewGeometry(true, g);
    if (!FLayer->BackBufferValid) {
        // A view that moved without changing its size gets a job even when others are waiting.
        // Otherwise one waiting job is enough, and repeated paint events do not fill the queue.
        const bool moved = (g.Left != p.Left || g.Top != p.Top) && g.VisibleWidth == p.VisibleWidth &&
                           g.VisibleHeight == p.VisibleHeight;
        const bool waiting =
            std::any_of(FJobs.begin(), FJobs.end(), [](const TImageJob& j) { return j.Kind == 1; });
        if (moved || (FLayer->RepaintCountdown == 0 && !waiting)) QueueJob(1, 2, 1, false, FScrolling);
    }
    // A repaint that is already counting down is brought forward to the next tick.
    if (FLayer->RepaintCountdown != 0) FLayer->RepaintCountdown = -1;
    FScrolling = false;
}

// The job takes a copy of the scale and of both geometries, so it can be drawn as it was queued
// even if the view has moved on since.
void TImageContainer::QueueJob(int kind, int priority, double mergeFactor, bool mergeFlag, bool quick) {
    TImageJob job;
    job.Id = int(QRandomGenerator::global()->bounded(10000000));
    job.Kind = kind;
    job.Priority = priority;
    job.PreviousScale = FPreviousScale;
    job.Scale = FScale;
    job.FitWindow = FScaleMode == stFitWindow;
    int w = 0, h = 0;
    job.WholeImage = ImageSize(w, h) && GetVisibleImageRect() == QRect(0, 0, w, h);
    job.MergeFactor = mergeFactor;
    job.MergeFlag = mergeFlag;
    job.QuickDraw = quick;
    job.PreviousGeometry = FPreviousGeometry;
    job.CurrentGeometry = FCurrentGeometry;
    // The request is handed over to this job and cleared, so one zoom is animated once.
    job.ZoomAnimation = FLayer->ZoomAnimationRequest;
    FLayer->ZoomAnimationRequest = 0;
    FJobs.push_back(job);
}

// Empties the queue, by dropping the jobs when discard is set and by running them otherwise. With
// markQuick the waiting jobs are drawn without smoothing, which suits draws that a new zoom is
// about to replace.
void TImageContainer::FlushJobs(bool discard, bool markQuick) {
    if (discard) {
        FJobs.clear();
        return;
    }
    // A draw can repaint and call the owner's hooks, which may lead back here; the flag makes the
    // inner call return. The timer is stopped for the same reason.
    if (FFlushing) return;
    FFlushing = true;
    FJobTimer->stop();
    if (markQuick)
        for (TImageJob& j : FJobs)
            j.QuickDraw = true;
    while (!FJobs.empty() && !FBusy) {
        RunTick(false);
        // A pending smooth repaint happens now.
        if (FLayer->RepaintCountdown < 0) {
            FLayer->RepaintCountdown = -1;
            RunTick(false);
        }
    }
    // Paint takes a countdown other than 0 as a repaint already on its way and may queue nothing,
    // so it is cleared for the paint event that follows.
    FLayer->RepaintCountdown = 0;
    FFlushing = false;
    if (!FDestroying) FJobTimer->start();
}

// One tick: advances the countdowns and then runs at most one job.
void TImageContainer::RunTick(bool fromTimer) {
    int& cd = FLayer->RepaintCountdown;
    if (cd != 0) {
        // The timer moves the countdown one step towards 0, so -20 waits 20 ticks. A call from
        // FlushJobs does not wait: it cuts a longer countdown to 1 or -1, and the next call ends
        // it with a redraw request.
        if (fromTimer || std::abs(cd) < 2)
            cd += cd < 0 ? 1 : -1;
        else
            cd = cd < 0 ? -1 : 1;
        if (cd == 0) RequestRedraw();
    }
    if (FLensWheelTicks > 0) --FLensWheelTicks;
    // When the settling time is over the anchor is removed, so a later zoom by key is not tied to
    // an old mouse position.
    if (FZoomSettleTicks > 0 && --FZoomSettleTicks == 0) FZoomAnchor = QPoint(-1, -1);
    if (FJobs.empty() || FBusy) return;
    // The oldest job runs first, unless one of another kind has a higher priority. Jobs of the
    // same kind are not reordered.
    int pick = 0;
    for (int i = 1; i < int(FJobs.size()); ++i)
        if (FJobs[size_t(i)].Kind != FJobs[size_t(pick)].Kind &&
            FJobs[size_t(i)].Priority > FJobs[size_t(pick)].Priority)
            pick = i;
    RunJob(TakeJob(pick));
}

// Removes the chosen job from the queue, together with the ones of its kind that it stands for. A
// merge factor of 1 or more takes them all and a fraction takes that share rounded down: 0.5 of
// five jobs is two.
TImageJob TImageContainer::TakeJob(int pickIndex) {
    TImageJob pick = FJobs[size_t(pickIndex)];
    const double m = pick.MergeFactor;
    std::vector<size_t> same;
    for (size_t i = 0; i < FJobs.size(); ++i)
        if (FJobs[i].Kind == pick.Kind) same.push_back(i);
    size_t merged = 0;
    if (m >= 1)
        merged = same.size();
    else if (m > 0)
        merged = size_t(std::floor(same.size() * m));
    if (merged == 0) {
        FJobs.erase(FJobs.begin() + pickIndex);
        // A draw with others waiting behind it is soon replaced, so it may be quick.
        if (pick.Kind == 1 &&
            std::any_of(FJobs.begin(), FJobs.end(), [](const TImageJob& j) { return j.Kind == 1; }))
            pick.QuickDraw = true;
    } else {
        // The job that runs carries the newest state of those it replaces.
        bool flag = pick.MergeFlag;
        for (size_t k = 1; k < merged; ++k) {
            const TImageJob& later = FJobs[same[k]];
            flag = flag || later.MergeFlag;
            pick = later;
        }
        pick.MergeFlag = flag;
        // Erased from the back, because removing an earlier element would shift the indexes still
        // to come.
        for (size_t k = merged; k-- > 0;)
            FJobs.erase(FJobs.begin() + long(same[k]));
    }
    return pick;
}

// FBusy keeps ticks and flushes from starting a second job inside this one. Exceptions are caught
// here so that the flag is reset; otherwise the queue would stay blocked.
void TImageContainer::RunJob(const TImageJob& job) {
    FBusy = true;
    try {
        if (job.Kind == 1) {
            const bool animate =
                job.PreviousScale != job.Scale && job.PreviousScale > 0 && job.ZoomAnimation != 0;
            // An animation needs a request, a former scale and a real change. When it ran for a
            // request of 2 the full draw still follows, and when it could not run the full draw
            // replaces it.
            const bool animated = animate && ZoomAnimation(job);
            if (!animated || job.ZoomAnimation == 2) FullDraw(job);
        }
    } catch (const std::exception& e) {
        qWarning() << "Image view draw failed:" << e.what();
    }
    TViewGeometry g;
    ComputeViewGeometry(true, g);
    FBusy = false;
}

// Renders the view into the back buffer, centred if it is smaller than the layer, and then shows
// it. It also records DrawnRect, from which the mouse code finds the picture.
void TImageContainer::FullDraw(const TImageJob& job) {
    if (IsSessionExcluded(FSession)) return;
    TImageLayer& layer = *FLayer;
    const int LW = layer.width(), LH = layer.height();
    if (LW <= 0 || LH <= 0) return;
    if (layer.BackBuffer.size() != layer.size()) {
        layer.BackBuffer = QImage(layer.size(), QImage::Format_RGB32);
        layer.BackBufferValid = false;
    }
    int w = 0, h = 0;
    // With no picture the buffer is just the background, but it still counts as valid, or the
    // paint event would keep asking for a draw.
    if (!ImageSize(w, h)) {
        layer.BackBuffer.fill(FColor);
        layer.DrawnRect = TDrawnRect{0, 0, 0, 0};
        layer.BackBufferValid = true;
        layer.update();
        return;
    }
    double s = job.Scale;
    // Pictures under 10 pixels a side have no scale of their own: they show at their actual size.
    if (w <= 9 || h <= 9) s = 1;
    // Keeps both sides at one pixel or more. For 10000 x 20 at 0.01 the height would round to 0,
    // so the scale becomes 1 / 20.
    if (Round(s * w) == 0) s = 1.0 / w;
    if (Round(h * s) == 0) s = 1.0 / h;
    double X = job.CurrentGeometry.Left, Y = job.CurrentGeometry.Top;
    QPainter p(&layer.BackBuffer);
    int mx = 0, my = 0;
    // A side that fits is centred and shown from its start. With a layer of 1000 and 601 drawn
    // pixels the margin is 199.
    if (w * s <= LW) {
        mx = int(std::floor((LW - w * s) / 2));
        X = 0;
    }
    if (h * s <= LH) {
        my = int(std::floor((LH - h * s) / 2));
        Y = 0;
    }
    // The margins are filled because the buffer still holds the previous picture there.
    if (mx > 0) {
        p.fillRect(0, 0, mx, LH, FColor);
        p.fillRect(LW - mx, 0, mx, LH, FColor);
    }
    if (my > 0) {
        p.fillRect(0, 0, LW, my, FColor);
        p.fillRect(0, LH - my, LW, my, FColor);
    }
    layer.DrawnRect = TDrawnRect{mx, my, LW - mx, LH - my};
    // The margin was rounded down, so the two strips can leave a thin gap beside the picture. The
    // destination runs up to 5 pixels further to cover it, and by one enlarged pixel more where
    // the picture reaches the layer's edge.
    int right = std::min(LW, LW - mx + 5), bottom = std::min(LH, LH - my + 5);
    if (layer.DrawnRect.Right >= LW) right += int(std::ceil(s));
    if (layer.DrawnRect.Bottom >= LH) bottom += int(std::ceil(s));
    const QRect dest(QPoint(mx, my), QPoint(right - 1, bottom - 1));
    bool quick = job.QuickDraw;
    int code = 0;
    // Repeated multiplication can leave a scale such as 1.000001. Snapping it to the whole number
    // lets the exact comparison with 1 below succeed.
    if (std::abs(s - std::nearbyint(s)) < 0.00001) s = std::nearbyint(s);
    // At actual size nothing is resampled, so a quick draw would look the same and need no repaint
    // afterwards.
    if (s == 1) quick = false;
    if (!quick) code = GetResampleCode(s);
    if (FSessionWindow && !IsSessionEmpty(FSession)) {
        ql_DisplayPixelBorders(FSession, StereoMode == icsmNone);
        QLIW_SetTransparency(FSessionWindow, TransparencyMode == 0x2000000 ? 0 : 1);
        SwitchProfile(true);
        DrawSessionWindow(FSessionWindow, p, dest, FColor, s, code, 0, X, Y);
        SwitchProfile(false);
    } else {
        p.fillRect(dest, FColor);
    }
    p.end();
    // After a quick draw that smoothing would improve, the smooth one is requested 20 ticks later.
    // Further quick draws start the wait again, so it comes when the movement has stopped.
    if (quick && GetResampleCode(s) != 0) layer.RepaintCountdown = -20;
    // Must be set before the repaint, because the paint event would otherwise take the buffer as
    // outdated and queue another job.
    layer.BackBufferValid = true;
    ++FDrawCount;
    if (layer.isVisible()) layer.repaint();
    if (OnEndDraw) OnEndDraw(false, quick);
}

// ---- Mouse ----

void TImageContainer::wheelEvent(QWheelEvent* event) {
    // A wheel event that the handler does not take is ignored, so the parent widget gets the
    // chance to use it.
    const int delta = event->angleDelta().y();
    bool handled = false;
    if (OnMouseWheel) OnMouseWheel(delta, event->globalPosition().toPoint(), handled);
    event->setAccepted(handled);
}

// Does not zoom directly, but counts notches for WheelTimerTick. With the lens showing the wheel
// goes to the lens instead, and during a drag or with a left or right button down it does nothing.
void TImageContainer::MouseWheelZoom(int wheelDelta, const QPoint& globalPos, bool& handled) {
    if (FLensVisible) {
        // The wheel changes the lens's magnification while it shows.
        LensWheel(wheelDelta);
        return;
    }
    if (FDragging || IsSessionEmpty(FSession)) return;
    const Qt::MouseButtons buttons = QApplication::mouseButtons();
    if (!(ScaleByMouse == smwFull || ScaleByMouse == smwWheelOnly) ||
        (buttons & (Qt::LeftButton | Qt::RightButton)))
        return;
    const QPoint inLayer = FLayer->mapFromGlobal(globalPos);
    const TDrawnRect& dr = FLayer->DrawnRect;
    if (!dr.Contains(inLayer.x(), inLayer.y())) return;
    // Notches that arrive while the last zoom is still settling are not counted.
    if (FLayer->width() <= 0 || FLayer->height() <= 0 || dr.IsEmpty() || wheelDelta == 0 ||
        FZoomSettleTicks != 0)
        return;
    // The first notch of a burst fixes the point to zoom around, and the later ones only add to
    // the count, so small movements of the mouse do not shift it.
    if (!FWheelTimer->isActive()) {
        FWheelCount = 0;
        FZoomAnchor = ClientToImage(inLayer.x(), inLayer.y());
        // The distance from the middle of the layer as a share of the drawn size. At x 749 in a
        // layer of 1000 that the picture fills, it is about 0.25.
        FZoomPoint = {(inLayer.x() + 1 - FLayer->width() / 2.0) / (dr.Width() + 1),
                      (inLayer.y() + 1 - FLayer->height() / 2.0) / (dr.Height() + 1)};
        FZoomAnchorClient = mapFromGlobal(globalPos);
    }
    FWheelCount += wheelDelta > 0 ? 1 : -1;
    if (!FWheelTimer->isActive()) FWheelTimer->start();
    handled = true;
}

// Notches in opposite directions cancel out, and a sum of 0 does nothing. The zoom steps read
// FAppliedWheelCount for the number of entries to skip, so it is reset afterwards and a step by
// key counts as one.
void TImageContainer::WheelTimerTick() {
    FWheelTimer->stop();
    if (FWheelCount == 0) return;
    FZoomSettleTicks = CeilDiv(50, JobTimerInterval);
    FAppliedWheelCount = FWheelCount;
    FWheelCount = 0;
    if (FAppliedWheelCount < 0)
        ZoomOutStep();
    else
        ZoomInStep();
    FAppliedWheelCount = 0;
}

// Switches between the fitted view and the actual size around the clicked point. Any mode other
// than the fitted one goes to the fitted one.
void TImageContainer::MiddleClick(int x, int y) {
    FocusContainer();
    if (FDragging && FDragMoves) return;
    if (ScaleByMouse == smwNone || ScaleByMouse == smwWheelOnly) return;
    if (QApplication::mouseButtons() & (Qt::LeftButton | Qt::RightButton)) return;
    // With a repaint pending the view is still changing, so the click is ignored.
    if (FLensVisible || FLayer->RepaintCountdown != 0) return;
    const TDrawnRect& dr = FLayer->DrawnRect;
    if (FLayer->width() <= 0 || FLayer->height() <= 0 || dr.IsEmpty()) return;
    const double relX = (x + 1 - FLayer->width() / 2.0) / (dr.Width() + 2);
    const double relY = (y + 1 - FLayer->height() / 2.0) / (dr.Height() + 2);
    if (relX < -0.5 || relX > 0.5 || relY < -0.5 || relY > 0.5) return;
    if (!WheelMousePresent || IsSessionEmpty(FSession)) return;
    // The anchor is taken before the zoom, while the scale and DrawnRect still describe the
    // picture that was clicked.
    FZoomAnchor = ClientToImage(x, y);
    FZoomSettleTicks = CeilDiv(50, JobTimerInterval);
    FZoomPoint = {relX, relY};
    FZoomAnchorClient = FLayer->mapTo(this, QPoint(x, y));
    if (FScaleMode == stFitWindow)
        ZoomToActualSize();
    else
        ZoomToFitWindow();
}

// Setting the same cursor on every mouse move is avoided.
void TImageContainer::SetLayerCursor(Qt::CursorShape shape) {
    if (FLayer->cursor().shape() != shape) FLayer->setCursor(shape);
}

// One press can start a drag, arm the lens, or both, depending on the buttons assigned to them.
// Outside the picture it just takes the focus and notes that a button is down.
void TImageContainer::LayerPress(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    FMousePos = pos;
    FMouseButtons = event->buttons();
    if (event->button() == Qt::MiddleButton) {
        MiddleClick(pos.x(), pos.y());
        return;
    }
    FocusContainer();
    if (ShowMagnifyingLens != dbmNone) FLensButtonDown = true;
    if (!FLayer->DrawnRect.Contains(pos.x(), pos.y())) return;
    const bool left = event->button() == Qt::LeftButton, right = event->button() == Qt::RightButton;
    const bool dragButton = (left && (DragByMouse == dbmLeft || DragByMouse == dbmBoth)) ||
                            (right && (DragByMouse == dbmRight || DragByMouse == dbmBoth));
    if (DragByMouse != dbmNone && !IsDrawing() && dragButton) {
        FDragging = true;
        FDragButton = event->button();
        // FDragMoves remembers whether there was anything to move when the button went down. If
        // not, the press still counts as a drag but no step scrolls the picture.
        FDragMoves = FDraggable;
        FLayer->DragStartPoint = FLayer->LastDragPoint = pos;
        if (FDraggable) {
            SetLayerCursor(Qt::SizeAllCursor);
            UpdateNavigator(true);
        }
    }
    const bool lensButton = (left && (ShowMagnifyingLens == dbmLeft || ShowMagnifyingLens == dbmBoth)) ||
                            (right && (ShowMagnifyingLens == dbmRight || ShowMagnifyingLens == dbmBoth));
    if (lensButton) FLensArmed = true;
    UpdateLens(false);
}

// A running drag comes first, then leaving the picture, then the lens. The owner's OnMouseMove is
// reached only over the picture and gets positions relative to its drawn corner.
void TImageContainer::LayerMove(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    FMousePos = pos;
    FMouseButtons = event->buttons();
    if (FDragging && FDragMoves) {
        DragStep(pos.x(), pos.y());
        if (FLensActive) UpdateLens(false);
        return;
    }
    const TDrawnRect& dr = FLayer->DrawnRect;
    if (!dr.Contains(pos.x(), pos.y())) {
        // Off the picture the lens goes, to come back while its button is held.
        HideLens(true);
        SetLayerCursor(FLensActive ? Qt::ForbiddenCursor : DefaultCursor);
        if (OnBackgroundMouseMove) OnBackgroundMouseMove(event->modifiers(), pos.x(), pos.y());
        return;
    }
    if (FLensActive) {
        UpdateLens(false);
    } else if (!FDragging) {
        SetLayerCursor(DragByMouse == dbmBoth ? (FDraggable ? Qt::SizeAllCursor : Qt::ArrowCursor)
                                              : DefaultCursor);
    }
    if (OnMouseMove) OnMouseMove(event->modifiers(), pos.x() - dr.Left, pos.y() - dr.Top);
}

// The distance is the last point minus the new one, so the picture follows the hand. At scale 2,
// 10 screen pixels to the left are 5 picture pixels, and an accelerator of 3 makes them 15.
void TImageContainer::DragStep(int x, int y) {
    if (!FDraggable) return;
    const double dx = (FLayer->LastDragPoint.x() - x) / FScale;
    const double dy = (FLayer->LastDragPoint.y() - y) / FScale;
    // Too small a movement returns without updating LastDragPoint, so slow movements add up. At
    // scale 8, 3 screen pixels are 0.375 and wait for more.
    if (Round(dx) == 0 && Round(dy) == 0) return;
    FLayer->LastDragPoint = QPoint(x, y);
    const int c = GetResampleCode(FScale);
    FScrolling = true;
    TViewGeometry g;
    ComputeViewGeometry(true, g);
    const QPoint before = FViewOffset;
    FViewOffset += QPoint(Round(dx * DragAccelerator), Round(dy * DragAccelerator));
    ComputeViewGeometry(true, g);
    if (c != 0) QueueJob(1, 3, 1, false, true);
    // At the picture's edge the clamped offset is unchanged, and there is nothing further to show.
    if (FViewOffset == before) {
        FScrolling = false;
        return;
    }
    FLayer->BackBufferValid = false;
    LayoutScrollBars();
    FScrolling = false;
    // The next tick counts this to 0 and asks for the redraw. With resample code 0 no job was
    // queued above, so this is what shows the movement.
    FLayer->RepaintCountdown = 1;
    if (OnChangeScrollers) OnChangeScrollers(FViewOffset);
}

// The lens goes when its button is no longer held. The drag ends only with the button that began
// it, so releasing another one does not interrupt it.
void TImageContainer::LayerRelease(QMouseEvent* event) {
    FMousePos = event->position().toPoint();
    FMouseButtons = event->buttons();
    FLensButtonDown = false;
    const bool lensHeld =
        (ShowMagnifyingLens == dbmLeft && (FMouseButtons & Qt::LeftButton)) ||
        (ShowMagnifyingLens == dbmRight && (FMouseButtons & Qt::RightButton)) ||
        (ShowMagnifyingLens == dbmBoth && (FMouseButtons & (Qt::LeftButton | Qt::RightButton)));
    if (!lensHeld) HideLens(false);
    if (!FDragging || event->button() != FDragButton) return;
    const bool moved = FDragMoves;
    FDragging = false;
    FDragMoves = false;
    // Cleared so that the redraw below queues a job at once, this time without the quick mode.
    FLayer->RepaintCountdown = 0;
    SetLayerCursor(DefaultCursor);
    if (moved && !FNavToggled) UpdateNavigator(false);
    RequestRedraw();
}

// ---- Lens ----

int TImageContainer::LensMagnification() const {
    // At scale 2.5 and level 3 this is 2 + 4 = 6. The whole part of the scale keeps the lens at or
    // above the magnification of the view.
    return int(std::floor(FScale)) + LensMagnifierTable[size_t(std::clamp(FLensLevel, 0, 13))];
}

// A magnification of 1 gets no label; 6 reads 600%.
QString TImageContainer::LensLabel() const {
    const int r = LensMagnification();
    return r > 1 ? QString::asprintf("%d%%", r * 100) : QString();
}

// Shows, moves or hides the lens from the last known mouse position and buttons. The lens needs
// its button down, an arming press on the picture, a session, no draw in progress and no drag that
// has moved.
void TImageContainer::UpdateLens(bool force) {
    if (!FLensButtonDown || FMousePos.x() < 0) return;
    const bool leftDown = FMouseButtons & Qt::LeftButton, rightDown = FMouseButtons & Qt::RightButton;
    if (ShowMagnifyingLens == dbmLeft && !leftDown) {
        HideLens(false);
        return;
    }
    const bool buttonDown = ShowMagnifyingLens == dbmLeft    ? leftDown
                            : ShowMagnifyingLens == dbmRight ? rightDown
                            : ShowMagnifyingLens == dbmBoth  ? (leftDown || rightDown)
                                                             : false;
    const bool dragMoved = FDragging && FDragMoves && FMousePos != FLayer->DragStartPoint;
    if (!buttonDown || dragMoved || IsSessionEmpty(FSession) || IsDrawing()) {
        HideLens(false);
        return;
    }
    if (!FLensArmed) return;
    int w = LensSide(MagnifyingLensSize), h = w;
    if (StereoMode == icsmLeftRight) w /= 2;
    if (StereoMode == icsmTopBottom) h /= 2;
    const QRect r(FMousePos.x() - w / 2, FMousePos.y() - h / 2, w, h);
    // The same place needs no repaint unless force is given.
    if (FLensVisible && r == FLensRect && !force) return;
    const TDrawnRect& dr = FLayer->DrawnRect;
    // The picture point is kept with its fraction, so under high magnification the lens moves
    // smoothly inside one pixel.
    FLensPoint = {(FMousePos.x() - dr.Left) / FScale + FViewOffset.x(),
                  (FMousePos.y() - dr.Top) / FScale + FViewOffset.y()};
    FLensRect = r;
    FLensVisible = true;
    FLensActive = true;
    SetLayerCursor(Qt::BlankCursor);
    FLayer->update();
}

// With keepState the lens stays active and armed and returns when the pointer comes back over the
// picture. Without it a new press is needed.
void TImageContainer::HideLens(bool keepState) {
    if (FLensVisible) {
        FLensVisible = false;
        FLensRect = QRect();
        FLayer->update();
    }
    if (!keepState) {
        const bool was = FLensActive;
        FLensActive = false;
        FLensArmed = false;
        if (was) SetLayerCursor(DefaultCursor);
    }
}

// The tick counter limits how fast levels change, with a longer pause on the way down than on the
// way up. At either end of the table the level stays.
void TImageContainer::LensWheel(int wheelDelta) {
    if (FLensWheelTicks != 0) return;
    if (wheelDelta > 0 && FLensLevel < 13) {
        ++FLensLevel;
        FLensWheelTicks = CeilDiv(25, JobTimerInterval);
    } else if (wheelDelta < 0 && FLensLevel > 0) {
        --FLensLevel;
        FLensWheelTicks = CeilDiv(50, JobTimerInterval);
    }
    FLayer->update();
}

// Draws directly from the session, so the lens shows real picture pixels and not an enlarged copy
// of the back buffer.
void TImageContainer::DrawLens(QPainter& p) {
    if (FLensRect.isEmpty() || !FSessionWindow) return;
    const int r = LensMagnification();
    const QRect inner = FLensRect.adjusted(1, 1, -1, -1);
    p.save();
    p.setClipRect(inner);
    p.fillRect(inner, FColor);
    // Places the pointed pixel in the middle. With an inner width of 298 and a magnification of 6,
    // the drawing starts about 24.8 picture pixels to the left of it.
    double sx = FLensPoint.X - inner.width() / (2.0 * r);
    double sy = FLensPoint.Y - inner.height() / (2.0 * r);
    QRect dest = inner;
    // Near the left or top edge the picture starts inside the lens, so the pointed pixel stays in its middle.
    if (sx < 0) {
        // A start of -10 at a magnification of 6 moves the destination 60 screen pixels inwards,
        // and the background shows in the strip before it.
        dest.setLeft(inner.left() + Round(-sx * r));
        sx = 0;
    }
    if (sy < 0) {
        dest.setTop(inner.top() + Round(-sy * r));
        sy = 0;
    }
    if (!dest.isEmpty()) {
        ql_DisplayPixelBorders(FSession, StereoMode == icsmNone);
        QLIW_SetTransparency(FSessionWindow, LensTransparencyMode == 0x2000000 ? 0 : 1);
        SwitchProfile(true);
        DrawSessionWindow(FSessionWindow, p, dest, FColor, r, 0, 0, sx, sy);
        SwitchProfile(false);
    }
    // The clip has to be lifted before the border, which lies just outside the inner area.
    p.restore();
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(FLensRect.adjusted(0, 0, -1, -1));
    const QString label = LensLabel();
    if (!label.isEmpty()) {
        QFont f = p.font();
        f.setPointSize(10);
        p.setFont(f);
        // The label is drawn twice, white and then black one pixel up and to the left, so it can
        // be read on dark and light pictures.
        const QRect area = FLensRect.adjusted(5, 1, 0, 0);
        p.setPen(Qt::white);
        p.drawText(area, Qt::AlignLeft | Qt::AlignTop, label);
        p.setPen(Qt::black);
        p.drawText(area.translated(-1, -1), Qt::AlignLeft | Qt::AlignTop, label);
    }
}

// ---- Zoom animation ----

void TImageContainer::ZoomAnimationPlan(double previous, double scale, int steps, int& frames,
                                        double& factor) {
    // Each frame multiplies the scale by the same factor, which makes the zoom look even. From 1
    // to 2 in 10 frames it is about 1.072. If a frame would change less than 1 percent, as from 1
    // to 1.05, half the frames are used, down to the minimum.
    frames = std::max(1, steps);
    factor = std::pow(scale / previous, 1.0 / frames);
    if (std::abs(factor - 1) < 0.01) {
        frames = std::max(frames / 2, MinZoomAnimationSteps);
        factor = std::pow(scale / previous, 1.0 / frames);
    }
}

// Adapts the next animation to the time of this one. Over a second gives the minimum, 100 to 200
// milliseconds one step more, up to a second one step less, and under 100 the maximum. A time of 0
// says nothing and changes nothing.
int TImageContainer::NextZoomAnimationSteps(int current, qint64 elapsedMs) {
    if (elapsedMs > 1000) return MinZoomAnimationSteps;
    if (elapsedMs >= 100)
        return std::clamp(current + (elapsedMs <= 200 ? 1 : -1), MinZoomAnimationSteps,
                          MaxZoomAnimationSteps);
    if (elapsedMs > 0) return MaxZoomAnimationSteps;
    return current;
}

// Returns false when there is no usable start or end view, and RunJob then makes the full draw
// instead.
bool TImageContainer::ZoomAnimation(const TImageJob& job) {
    const TViewGeometry& a = job.PreviousGeometry;
    const TViewGeometry& b = job.CurrentGeometry;
    if (job.PreviousScale <= 0 || a.VisibleWidth == 0 || a.VisibleHeight == 0 || a.DrawnWidth == 0 ||
        a.DrawnHeight == 0 || b.VisibleWidth == 0 || b.VisibleHeight == 0)
        return false;
    if (IsSessionExcluded(FSession) || IsSessionEmpty(FSession) || !FSessionWindow || !FLayer->isVisible())
        return false;
    const int LW = FLayer->width(), LH = FLayer->height();
    if (LW <= 0 || LH <= 0) return false;
    QElapsedTimer clock;
    clock.start();
    // The part both views show, rendered once and stretched for every frame.
    const double ul = std::floor(std::min(a.Left, b.Left)), ut = std::floor(std::min(a.Top, b.Top));
    const double ur = std::ceil(std::max(a.Left + a.VisibleWidth, b.Left + b.VisibleWidth));
    const double ub = std::ceil(std::max(a.Top + a.VisibleHeight, b.Top + b.VisibleHeight));
    const double uw = ur - ul, uh = ub - ut;
    if (uw <= 0 || uh <= 0) return false;
    // The shared part is rendered no larger than the biggest size a view draws it at, and not
    // above actual size.
    const double m = Round(std::max({a.DrawnWidth, a.DrawnHeight, b.DrawnWidth, b.DrawnHeight}));
    double p = std::min(1.0, m / std::max(uw, uh));
    const qint64 pixels = qint64(std::ceil(uw * p)) * qint64(std::ceil(uh * p));
    // Large renderings are reduced to save time. 2400 x 1600 is 3.84 million pixels, so k is 3 and
    // each side is divided by 3; k does not go above 4.
    const int k = int(std::min<qint64>(4, pixels / 1000000));
    if (k > 1) p /= k;
    QImage pre(std::max(1, int(std::ceil(uw * p))), std::max(1, int(std::ceil(uh * p))),
               QImage::Format_RGB32);
    pre.fill(FColor);
    {
        QPainter pp(&pre);
        SwitchProfile(true);
        DrawSessionWindow(FSessionWindow, pp, pre.rect(), FColor, p, 3, 0, ul, ut);
        SwitchProfile(false);
    }
    int frames = 0;
    double f = 1;
    ZoomAnimationPlan(job.PreviousScale, job.Scale, ZoomAnimationSteps, frames, f);
    // The middle of the view moves in equal steps from the old to the new one, while the scale
    // grows by a factor.
    const double ax = a.Left + a.VisibleWidth / 2, ay = a.Top + a.VisibleHeight / 2;
    const double bx = b.Left + b.VisibleWidth / 2, by = b.Top + b.VisibleHeight / 2;
    const bool growing = job.Scale > job.PreviousScale;
    // One more round than planned, because repeated powers may stop just short of the target. The
    // scale is limited to the target, and the loop ends once it is reached.
    for (int i = 1; i <= frames + 1; ++i) {
        double s = job.PreviousScale * std::pow(f, i);
        s = growing ? std::min(s, job.Scale) : std::max(s, job.Scale);
        const double t = std::min(1.0, double(i) / frames);
        const double cx = ax + (bx - ax) * t, cy = ay + (by - ay) * t;
        QImage frame(LW, LH, QImage::Format_RGB32);
        frame.fill(FColor);
        {
            QPainter fp(&frame);
            // Puts the picture point cx, cy in the middle of the layer. With a width of 1000, ul
            // 0, cx 500 and scale 1 the image starts at 0.
            fp.drawImage(QRectF(LW / 2.0 + (ul - cx) * s, LH / 2.0 + (ut - cy) * s, uw * s, uh * s), pre);
        }
        FAnimationFrame = frame;
        // An immediate repaint, as a plain update would be held back until the loop is over.
        FLayer->repaint();
        if (i >= frames && std::abs(s - job.Scale) < 1e-12) break;
    }
    // As long as a frame is set the layer shows it before the back buffer, so it has to be cleared
    // for the normal picture to return.
    FAnimationFrame = QImage();
    ZoomAnimationSteps = NextZoomAnimationSteps(ZoomAnimationSteps, clock.elapsed());
    ++FAnimationsRun;
    return true;
}

// ---- Navigator ----

TNavigator::TNavigator(TImageContainer* owner, QWidget* parent) : QWidget(parent), FOwner(owner) {
    setCursor(Qt::PointingHandCursor);
}

// Draws the miniature, darkens what lies outside the visible part and outlines that part. Without
// a usable picture it is a plain gray box.
void TNavigator::paintEvent(QPaintEvent*) {
    QPainter p(this);
    int w = 0, h = 0;
    FOwner->ImageSize(w, h);
    if (w < 10 || h < 10 || !FOwner->FSessionWindow) {
        p.fillRect(rect(), Qt::gray);
        p.setPen(Qt::white);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
        return;
    }
    // Rendered again for every update: the miniature is not kept.
    QImage mini(size(), QImage::Format_RGB32);
    mini.fill(FOwner->FColor);
    {
        QPainter mp(&mini);
        FOwner->SwitchProfile(true);
        DrawSessionWindow(FOwner->FSessionWindow, mp, mini.rect(), FOwner->FColor, 0, 3, 0, 0, 0);
        FOwner->SwitchProfile(false);
    }
    // When the frame covers everything there is nothing to darken.
    const bool whole = Frame.left() <= 0 && Frame.top() <= 0 && Frame.right() >= width() - 1 &&
                       Frame.bottom() >= height() - 1;
    if (!whole) {
        // The pixels are changed between two painters: the first has ended before this loop, and
        // the next one opens after it.
        for (int y = 0; y < mini.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(mini.scanLine(y));
            for (int x = 0; x < mini.width(); ++x)
                if (!Frame.contains(x, y)) line[x] = ShadeColor(QColor(line[x]), 0.4f).rgb();
        }
        QPainter fp(&mini);
        fp.setPen(Qt::white);
        fp.drawRect(Frame.adjusted(0, 0, -1, -1).normalized());
    }
    {
        QPainter bp(&mini);
        bp.setPen(Qt::white);
        bp.drawRect(mini.rect().adjusted(0, 0, -1, -1));
    }
    p.drawImage(0, 0, mini);
}

void TNavigator::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    FOwner->FocusContainer();
    FOwner->NavigatorMoveTo(event->position().toPoint().x(), event->position().toPoint().y());
}

// Holding the left button and moving drags the view along continuously.
void TNavigator::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton)
        FOwner->NavigatorMoveTo(event->position().toPoint().x(), event->position().toPoint().y());
}

// The navigator depends on the scroll bars, because its button sits in a corner of theirs.
bool TImageContainer::NavigatorInEffect() const {
    return FShowNavigator && FShowScrollBars && !IsSessionEmpty(FSession);
}

// Shows the navigator with a frame for the visible part, or hides it when no bar is shown and the
// whole picture is in view anyway.
void TImageContainer::UpdateNavigator(bool visible) {
    int w = 0, h = 0;
    ImageSize(w, h);
    const bool barShown = FHorzWanted || FVertWanted;
    if (!visible || !NavigatorInEffect() || IsSessionExcluded(FSession) || w <= 9 || h <= 9 || !barShown) {
        FNavPanel->hide();
        return;
    }
    // The longer side is 120 and the other follows the picture's shape, so 6000 x 4000 gives 120 x
    // 80.
    int nw = 120, nh = 120;
    if (h < w)
        nh = Round(double(h) * 120 / w);
    else
        nw = std::max(1, Round(double(w) * 120 / h));
    FNavPanel->setGeometry(3, 3, nw, nh);
    FNavigator->setGeometry(0, 0, nw, nh);
    // This geometry is a copy that the callers have to renew first. With 6000 picture pixels on
    // 120, a view starting at 1500 and 2000 wide gives a frame from 30 to 69.
    const TViewGeometry& g = FNavigator->Geometry;
    const int left = std::max(0, std::min(Round(nw * g.Left / w), nw - 1));
    const int top = std::max(0, std::min(Round(nh * g.Top / h), nh - 1));
    const int right = std::min(int(std::ceil(nw * g.VisibleWidth / w)) + left - 1, nw - 1);
    const int bottom = std::min(int(std::ceil(nh * g.VisibleHeight / h)) + top - 1, nh - 1);
    FNavigator->Frame = QRect(QPoint(left, top), QPoint(right, bottom));
    FNavPanel->show();
    FNavPanel->raise();
    FNavigator->update();
}

// Centres the view on the clicked point. Clicks on the one-pixel border are ignored, which is why
// the inner size is 2 less.
void TImageContainer::NavigatorMoveTo(int x, int y) {
    const int nw = FNavigator->width(), nh = FNavigator->height();
    if (x < 1 || x > nw - 2 || y < 1 || y > nh - 2) return;
    int w = 0, h = 0;
    if (!ImageSize(w, h)) return;
    TViewGeometry g;
    ComputeViewGeometry(true, g);
    // In a navigator 120 wide for 6000 picture pixels, x 60 is about 3025; with 2000 visible the
    // view starts at 2025. The limits keep it between 0 and 4000.
    const QPoint target(std::max(0, std::min(Round((x - 0.5) * w / (nw - 2) - g.VisibleWidth / 2),
                                             Round(w - g.VisibleWidth))),
                        std::max(0, std::min(Round((y - 0.5) * h / (nh - 2) - g.VisibleHeight / 2),
                                             Round(h - g.VisibleHeight))));
    if (target == FViewOffset) return;
    FScrolling = true;
    FViewOffset = target;
    ComputeViewGeometry(true, g);
    // As in DragStep, a quick draw comes first where smoothing matters, and the countdown below
    // brings the redraw at the next tick.
    if (GetResampleCode(FScale) != 0) QueueJob(1, 3, 1, false, true);
    FLayer->BackBufferValid = false;
    LayoutScrollBars();
    FScrolling = false;
    FLayer->RepaintCountdown = 1;
    if (OnChangeScrollers) OnChangeScrollers(FViewOffset);
}
