#pragma once
// A slider drawn from small pictures of our own: a knob on a track of two fading lines, a mark at a
// "divider" value the user can return to with the reset icon at the right end or a right click, hints that
// follow the mouse, key and wheel stepping, and two change events, one of which tells whether the user made
// the change. Unlike a standard slider, a value out of range is clamped and reported even when nothing
// changes, and changing the range leaves the position alone.
#include <QPixmap>
#include <QStringList>
#include <QWidget>
#include <functional>

enum TSlideBgndMode { sbCentered, sbTile, sbStretch, sbCenterTiled };
enum TThumbStyle { tsCircle, tsCircle1R, tsCircle1G, tsCircle1B };
enum TSlideOrientation { orVertical, orHorizontal };
enum TBarStyle { bsLowered, bsRaised };

// The divider value that means "none".
constexpr int NoDivider = -32000;

// The pictures of a slide bar: the knob of a thumb style, the divider mark, the reset icon and the three
// background pieces (the middle and both ends of the track).
struct TSlidePictures {
    QPixmap Knob, Divider, Reset, BgCenter, BgLeft, BgRight;
};
TSlidePictures SlideBarPictures(TThumbStyle style);
// The knob's colour, which the track starts from: red, green, blue, or white for the grey knob.
QColor KnobColor(TThumbStyle style);

// Colours and drawing options the control stores and repaints with.
struct TSlideBarLook {
    QColor FocusColor{Qt::black}, NonFocusColor{192, 192, 192};
    QColor DividerColor{0, 128, 0}, DividerColorDisabled{128, 128, 128};
    QColor CrossColor{0, 128, 0}, CrossColorShadow{128, 128, 128}, CrossColorDisabled{128, 128, 128},
        CrossColorShadowDisabled{128, 128, 128};
    QColor LineColor{Qt::white}, LineColorShadow{128, 128, 128};
    QColor GlobalColor{Qt::white};
    quint8 AlphaBlendValue = 255;
    bool AutoRotateIcons = true;
    bool ThumbZoom = false;
};

class TSlideBar : public QWidget {
    Q_OBJECT
public:
    explicit TSlideBar(QWidget* parent = nullptr);

    int Min() const { return FMin; }
    int Max() const { return FMax; }
    // Stores and repaints; the position is not clamped to the new range.
    void SetMin(int value);
    void SetMax(int value);
    int Position() const { return FPosition; }
    // Out of range: the nearer end, and the change events fire even when the position stays. In range and
    // different: taken, the events fire. An equal value fires nothing.
    void SetPosition(int value);
    int Divider() const { return FDivider; }
    // Out of range: no divider. In range: stored, and OnChange fires (the position stays).
    void SetDivider(int value);
    // The divider lies in the range and differs from the position; only then the mark and the reset icon
    // show and a right click or the icon goes there.
    bool DividerShown() const;

    QString HintUP, HintDown, HintReset;
    // Over the track; empty: the position as a number.
    QString HintPosition;
    bool EnabledMouseWheel = false;
    bool DrawResetIcon() const { return FDrawResetIcon; }
    void SetDrawResetIcon(bool on);
    bool DefaultDrawing() const { return FDefaultDrawing; }
    void SetDefaultDrawing(bool on);
    TSlideBgndMode BgndMode() const { return FBgndMode; }
    void SetBgndMode(TSlideBgndMode mode);
    TThumbStyle ThumbStyle() const { return FThumbStyle; }
    // Loads the knob of the style.
    void SetThumbStyle(TThumbStyle style);
    // Horizontal when the control is at least as wide as it is tall (set at every resize).
    TSlideOrientation Orientation() const { return FOrientation; }
    quint8 Thickness() const { return FThickness; }
    // Only 1 to 5 are taken.
    void SetThickness(quint8 value);
    TBarStyle Style() const { return FStyle; }
    void SetStyle(TBarStyle style);
    const TSlideBarLook& Look() const { return FLook; }
    void SetLook(const TSlideBarLook& look);
    QStringList Labels() const { return FLabels; }
    void SetLabels(const QStringList& labels);
    bool HandCursor() const { return FHandCursor; }
    void SetHandCursor(bool on);
    // Never on: their setters store false whatever they are given.
    bool Ticks() const { return false; }
    void SetTicks(bool) { update(); }
    bool PlusMinus() const { return false; }
    void SetPlusMinus(bool) { update(); }

    std::function<void(TSlideBar*)> OnChange;
    // After OnChange; byUser tells that a mouse, key or wheel action made the change.
    std::function<void(TSlideBar*, bool byUser)> OnChangeEx;
    // After the reset icon was clicked.
    std::function<void(TSlideBar*)> OnReset;

    // ---- Geometry (horizontal) ----
    // Where the track ends: the width, less the reset icon and 2 pixels when the icon is drawn.
    int TrackLimit() const;
    // The knob's rectangle for the position.
    QRect ThumbRect() const;
    // The position a point on the track stands for (halves to even), within the range.
    int PositionFromPoint(const QPoint& point) const;
    // The centre of the divider mark: the knob's centre when it stands at the divider.
    int DividerX() const;
    const TSlidePictures& Pictures() const { return FPictures; }
    // The hint the control shows now.
    QString CurrentHint() const { return FHint; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void SetPositionBy(int value, bool byUser);
    int ThumbLeftFor(int value) const;
    bool ResetIconActive() const;
    bool OverResetIcon(const QPoint& point) const;
    void HandleMove(const QPoint& point, Qt::MouseButtons buttons);
    void SetHintText(const QString& text);
    QString PositionHint() const;
    // The key steps the position: +1 or -1; 0 for other keys.
    static int KeyStep(const QKeyEvent* event);
    void PaintTrack(QPainter& p);

    int FMin = 0, FMax = 0, FPosition = 0, FDivider = 0;
    bool FDrawResetIcon = false;
    bool FDefaultDrawing = false;
    TSlideBgndMode FBgndMode = sbCenterTiled;
    TThumbStyle FThumbStyle = tsCircle;
    TSlideOrientation FOrientation = orHorizontal;
    quint8 FThickness = 1;
    TBarStyle FStyle = bsLowered;
    TSlideBarLook FLook;
    QStringList FLabels;
    bool FHandCursor = true;
    TSlidePictures FPictures;

    bool FDragging = false;
    bool FFirstMove = false;
    int FLastDragX = 0;
    bool FResetPressed = false;
    bool FChangedByUser = false;
    bool FOverReset = false;
    int FWheelDelta = 0;
    QString FHint;
};
