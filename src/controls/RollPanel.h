#pragma once
// A captioned panel the user rolls up to its caption band and unrolls again by clicking the caption or the
// status button at its left. Rolling animates the height; an unrolled panel can be made taller or lower by
// dragging its bottom edge. Caption and body are filled solid or with a gradient. Children are laid out
// below the caption by the panel's layout (see UpdateContentMargins).
#include "controls/ZelAnimator.h"

#include <QColor>
#include <QHash>
#include <QPointer>
#include <QToolButton>
#include <QWidget>
#include <functional>

enum TRollMode { rmUnroll, rmRoll };
// gmUser: from the first colour to the second; gmAuto: from the first colour to a lighter one.
enum TGradientMode { gmNone, gmUser, gmAuto };
// gtVertical fills column by column (the colour changes from left to right), gtHorizontal row by row.
enum TGradientType { gtVertical, gtHorizontal };

// The picture and hint of the status button in one state; -1 for no picture.
struct TZelStatus {
    int ImageIndex = -1;
    QString Hint;
};

// The button in the caption band that rolls and unrolls its panel, showing the picture of the state.
class TZelStatusButton : public QToolButton {
    Q_OBJECT
public:
    explicit TZelStatusButton(QWidget* parent = nullptr);
    TZelStatus RolledStatus;
    TZelStatus UnrolledStatus;
    // The list its pictures come from: 16 or 24 (pixels); 0: none.
    int ImageList = 0;
    // Shows the picture and hint of the state.
    void ShowStatus(bool rolled);
};

class TZelRollPanel : public QWidget {
    Q_OBJECT
public:
    explicit TZelRollPanel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    int CaptionHeight() const { return FCaptionHeight; }
    // Also sizes the status button and keeps a rolled panel at its rolled height.
    void SetCaptionHeight(int height);
    int Margin() const { return FMargin; }
    void SetMargin(int margin);
    int GlobalPadding() const { return FGlobalPadding; }
    void SetGlobalPadding(int padding);
    bool ForcedBottomMargin() const { return FForcedBottomMargin; }
    // One more pixel below the children, and a bottom line in the margin colour.
    void SetForcedBottomMargin(bool on);

    QColor MarginColor() const { return FMarginColor; }
    void SetMarginColor(const QColor& c);
    QColor BorderColor() const { return FBorderColor; }
    void SetBorderColor(const QColor& c);
    TGradientMode CaptionGradientMode() const { return FCaptionGradientMode; }
    void SetCaptionGradientMode(TGradientMode m);
    QColor CaptionColorFrom() const { return FCaptionColorFrom; }
    void SetCaptionColorFrom(const QColor& c);
    QColor CaptionColorTo() const { return FCaptionColorTo; }
    void SetCaptionColorTo(const QColor& c);
    TGradientType CaptionGradientType() const { return FCaptionGradientType; }
    void SetCaptionGradientType(TGradientType t);
    TGradientMode PanelGradientMode() const { return FPanelGradientMode; }
    void SetPanelGradientMode(TGradientMode m);
    QColor PanelColorFrom() const { return FPanelColorFrom; }
    void SetPanelColorFrom(const QColor& c);
    QColor PanelColorTo() const { return FPanelColorTo; }
    void SetPanelColorTo(const QColor& c);
    TGradientType PanelGradientType() const { return FPanelGradientType; }
    void SetPanelGradientType(TGradientType t);
    // The colour of the caption text (bold and italic); invalid: the palette's window text.
    QColor CaptionFontColor() const { return FCaptionFontColor; }
    void SetCaptionFontColor(const QColor& c);
    bool AllowResize() const { return FAllowResize; }
    void SetAllowResize(bool on);

    TRollMode RollMode() const { return FRollMode; }
    // Rolls or unrolls; nothing when the mode is already set or an animation runs.
    void SetRollMode(TRollMode mode);
    // The height after unrolling; only stored.
    int UnRollHeight = 0;
    // The height of the rolled panel: the caption band and the margins.
    int RolledHeight() const { return 2 * FMargin + FCaptionHeight; }
    bool Animating() const { return FAnimating; }

    bool Animate = true;
    bool HideChildren = true;
    // A click on the caption rolls and unrolls (the status button always does).
    bool CaptionToggles = true;

    TZelStatusButton* StatusButton() const { return FStatusButton; }
    // The status button takes the picture and hint of the current state.
    void UpdateStatusButton();
    TZelAnimator* Animator() const { return FAnimator; }

    // After a roll or unroll (animated ones when the animation ends).
    std::function<void(TZelRollPanel*, TRollMode)> OnChangeRollStatus;
    // Before an unanimated roll or unroll.
    std::function<void(TZelRollPanel*, TRollMode)> OnBeforeChangeRollStatus;

    // The panel's height; the panel keeps it fixed so that a column of panels stacks by their heights. A
    // rolled panel keeps its rolled height and takes the value as its height after unrolling.
    void SetPanelHeight(int height);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateContentMargins();
    void HideChildControls();
    void RestoreChildControls();
    void AnimationFinished();
    bool InResizeBand(const QPoint& pos) const;
    bool InCaption(const QPoint& pos) const;
    void FillArea(QPainter& p, TGradientMode mode, TGradientType type, const QColor& from, const QColor& to,
                  int left, int top, int right, int bottom);
    void SetColor(QColor& field, const QColor& value);

    QString FCaption;
    int FCaptionHeight = 16;
    int FMargin = 0;
    int FGlobalPadding = 3;
    bool FForcedBottomMargin = false;
    bool FAllowResize = true;
    QColor FMarginColor{Qt::white};
    QColor FBorderColor, FCaptionColorFrom, FCaptionColorTo, FPanelColorFrom{Qt::white}, FPanelColorTo;
    QColor FCaptionFontColor;
    TGradientMode FCaptionGradientMode = gmNone, FPanelGradientMode = gmNone;
    TGradientType FCaptionGradientType = gtVertical, FPanelGradientType = gtVertical;
    TRollMode FRollMode = rmUnroll;
    bool FAnimating = false;
    bool FResizing = false;
    int FResizeOffset = 0;
    bool FCaptionPressed = false;
    TZelAnimator* FAnimator = nullptr;
    TZelStatusButton* FStatusButton = nullptr;
    // The children the roll hid, shown again by the unroll.
    QList<QPointer<QWidget>> FHiddenByRoll;
};
