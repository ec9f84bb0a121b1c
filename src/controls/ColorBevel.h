#pragma once
// Bevel and separator lines whose highlight and shadow can come from one background colour, so they stay
// readable on the dark look.
#include <QColor>
#include <QWidget>

// Windows colour values ($BBGGRR, blue in the high byte) as the program's tables write them.
QColor ColorFromBgr(quint32 bgr);

// x * A + (1 - x) * B per channel, rounded half to even.
QColor BlendColors(const QColor& a, const QColor& b, double x);
// x > 0 goes towards white, x < 0 towards black; Shade(C, 0) is C.
QColor ShadeColorBy(const QColor& c, double x);

class TColorBevel : public QWidget {
    Q_OBJECT
public:
    enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
    enum TBevelStyle { bsLowered, bsRaised };

    explicit TColorBevel(QWidget* parent = nullptr);

    TBevelShape Shape() const { return FShape; }
    TBevelStyle Style() const { return FStyle; }
    // An invalid colour means "none": the palette's light and dark colours are used.
    QColor BgColor() const { return FBgColor; }
    void SetShape(TBevelShape v);
    void SetStyle(TBevelStyle v);
    void SetBgColor(const QColor& v);

    // The two line colours: first for the top and left edges, second for the bottom and right.
    void LineColors(QColor& first, QColor& second) const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    TBevelShape FShape = bsBox;
    TBevelStyle FStyle = bsLowered;
    QColor FBgColor;
};

// A separator line between the sections of a dialog: a lowered top line two pixels high, as wide as its
// layout makes it.
TColorBevel* NewSeparatorLine(QWidget* parent, const QString& name);
