#pragma once
// A captioned panel the user rolls up to its caption band and unrolls again by clicking the caption. Rolling
// animates the height; an unrolled panel can be made taller or lower by dragging its bottom edge. Children
// are laid out below the caption by the panel's layout (see ContentMargins).
#include <QColor>
#include <QWidget>
#include <functional>

class QVariantAnimation;

enum TRollMode { rmUnroll, rmRoll };

class TZelRollPanel : public QWidget {
    Q_OBJECT
public:
    explicit TZelRollPanel(QWidget* parent = nullptr);

    QString Caption() const { return FCaption; }
    void SetCaption(const QString& caption);
    int CaptionHeight() const { return FCaptionHeight; }
    void SetCaptionHeight(int height);
    int Margin() const { return FMargin; }
    void SetMargin(int margin);
    int GlobalPadding() const { return FGlobalPadding; }
    void SetGlobalPadding(int padding);

    TRollMode RollMode() const { return FRollMode; }
    // Rolls or unrolls; nothing when the mode is already set or an animation runs.
    void SetRollMode(TRollMode mode);
    // The height after unrolling; only stored.
    int UnRollHeight = 0;
    // The height of the rolled panel: the caption band and the margins.
    int RolledHeight() const { return 2 * FMargin + FCaptionHeight; }
    bool Animating() const { return FAnimating; }

    bool AllowResize = true;
    bool Animate = true;
    bool HideChildren = true;
    // Milliseconds of a roll.
    int Duration = 200;
    QColor CaptionColor;
    QColor BorderColor;
    QColor PanelColor;

    // After a roll or unroll (animated ones when the animation ends).
    std::function<void(TZelRollPanel*, TRollMode)> OnChangeRollStatus;
    // Before an unanimated roll or unroll.
    std::function<void(TZelRollPanel*, TRollMode)> OnBeforeChangeRollStatus;

    // The panel's height; the panel keeps it fixed so that a column of panels stacks by their heights.
    void SetPanelHeight(int height);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void UpdateContentMargins();
    void SetChildrenVisible(bool visible);
    void AnimationFinished();
    bool InResizeBand(const QPoint& pos) const;

    QString FCaption;
    int FCaptionHeight = 16;
    int FMargin = 0;
    int FGlobalPadding = 3;
    TRollMode FRollMode = rmUnroll;
    bool FAnimating = false;
    bool FResizing = false;
    int FResizeOffset = 0;
    bool FCaptionPressed = false;
    QVariantAnimation* FAnimator = nullptr;
};
