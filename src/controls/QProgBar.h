#pragma once
// A progress bar drawn pixel by pixel from tables made when its look changes: a colour gradient along the
// bar, optionally shaded across like a cylinder (a metal or a glass look), optionally cut into blocks, with
// an optional "inactive" rest, a marker at a default position, a rounded frame, an automatic or given
// caption and a second text.
#include <QColor>
#include <QImage>
#include <QWidget>
#include <functional>
#include <vector>

enum TQBarOrientation { boHorizontal, boVertical };
enum TQBarKind { bkFlat, bkCylinder };
enum TQBarLook { blMetal, blGlass };
using TCLRArray = std::vector<QColor>;

// Hue, lightness and saturation on the 0..240 scale of the system colour dialog (red, green and blue
// 0..255); a grey has no hue and gets 160.
struct THls {
    int H = 0, L = 0, S = 0;
    bool operator==(const THls&) const = default;
};
THls ColorRGBToHLS(const QColor& color);
QColor ColorHLSToRGB(const THls& hls);
// The lightness across a cylinder at x (0..1 from the top edge).
double CylinderLightness(double x);
// The colours of n pixels across the bar for one colour along it: the colour itself for a flat bar; a
// cylinder keeps hue and saturation and takes its lightness from the curve: as it is for glass, shifted by
// the colour's own lightness (less 212) for metal; invert turns each lightness into 240 minus it.
TCLRArray ShadeColumn(const QColor& color, int n, TQBarKind kind, TQBarLook look, bool invert = false);

class TQProgressBar : public QWidget {
    Q_OBJECT
public:
    explicit TQProgressBar(QWidget* parent = nullptr);

    int position() const { return FPosition; }
    // Stored as given; with maximum 0 nothing else happens. OnChange fires when the drawn length changes.
    void setPosition(int value);
    int maximum() const { return FMaximum; }
    // A negative value becomes 0; the position is applied again.
    void setMaximum(int value);
    TQBarOrientation orientation() const { return FOrientation; }
    // Swaps width and height when the shape does not fit the new direction.
    void setOrientation(TQBarOrientation value);
    TQBarKind barKind() const { return FBarKind; }
    void setBarKind(TQBarKind value);
    TQBarLook barLook() const { return FBarLook; }
    void setBarLook(TQBarLook value);
    bool roundCorner() const { return FRoundCorner; }
    void setRoundCorner(bool on);
    bool shaped() const { return FShaped; }
    void setShaped(bool on);
    QColor backgroundColor() const { return FBackgroundColor; }
    void setBackgroundColor(const QColor& c);
    QColor shapeColor() const { return FShapeColor; }
    void setShapeColor(const QColor& c);
    // Reads the start colour; setting it sets the start and the final colour.
    QColor barColor() const { return FStartColor; }
    void setBarColor(const QColor& c);
    QColor startColor() const { return FStartColor; }
    void setStartColor(const QColor& c);
    QColor finalColor() const { return FFinalColor; }
    void setFinalColor(const QColor& c);
    bool showInactivePos() const { return FShowInactivePos; }
    void setShowInactivePos(bool on);
    QColor inactivePosColor() const { return FInactivePosColor; }
    void setInactivePosColor(const QColor& c);
    bool invertInactPos() const { return FInvertInactPos; }
    void setInvertInactPos(bool on);
    int blockSize() const { return FBlockSize; }
    int spaceSize() const { return FSpaceSize; }
    // Values longer than the bar are ignored; negative ones count by their size. Blocks are on when both
    // sizes are at least 1.
    void setBlockSize(int value);
    void setSpaceSize(int value);
    bool showFullBlock() const { return FShowFullBlock; }
    void setShowFullBlock(bool on);
    // Hides the bar 100 ms after the position reached the maximum.
    bool hideOnTerminate = false;
    QString caption() const { return FCaption; }
    // Stored; shown at the next paint.
    void setCaption(const QString& text);
    Qt::Alignment captionAlign() const { return FCaptionAlign; }
    void setCaptionAlign(Qt::Alignment align);
    // The caption is the position (or the percentage) at every paint.
    bool AutoCaption = false;
    // The hint follows the position.
    bool AutoHint = false;
    bool ShowPosAsPct = false;
    QColor ColorDisabled() const { return FColorDisabled; }
    void SetColorDisabled(const QColor& c);
    // Invalid: no marker.
    QColor ColorDefaultPos() const { return FColorDefaultPos; }
    void SetColorDefaultPos(const QColor& c);
    bool DrawDefaultPos() const { return FDrawDefaultPos; }
    void SetDrawDefaultPos(bool on);
    // The marker's pixel column (block number in block mode); only stored.
    int DefaultPosition = 0;
    bool Diagonal() const { return FDiagonal; }
    void SetDiagonal(bool on);
    double BarHeightRatio() const { return FBarHeightRatio; }
    // Limited to 0.1 .. 1.0.
    void SetBarHeightRatio(double ratio);
    QString Text() const { return FText; }
    // Stored trimmed; drawn at the top.
    void SetText(const QString& text);
    Qt::Alignment TextAlign() const { return FTextAlign; }
    void SetTextAlign(Qt::Alignment align);

    // When the drawn length changed.
    std::function<void(TQProgressBar*)> OnChange;

    // ---- Derived state ----
    // Border (2, or 1 for a cross size of 9 or less), the bar length L and the pixels filled D.
    int Border() const {
        EnsureTables();
        return FBorder;
    }
    int BarLength() const {
        EnsureTables();
        return FLength;
    }
    int DrawnLength() const { return FDrawn; }
    double Percent() const { return FPercent; }
    // The colour of bar pixel i (0..L) along the bar.
    QColor GradientColor(int i) const;
    // The block table: the blocks as first and last pixel along the bar.
    const std::vector<std::pair<int, int>>& Blocks() const {
        EnsureTables();
        return FBlocks;
    }
    // The bar as it is drawn.
    QImage Render() const;

    QSize sizeHint() const override { return QSize(64, 16); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int CrossSize() const;
    // The tables follow the control's size (also before a hidden control gets its resize event).
    void EnsureTables() const;
    void UpdateMetrics() const;
    void BuildBlocks() const;
    void BuildColors() const;
    void Rebuild();
    void SetColorField(QColor& field, const QColor& c);
    bool MarkerOn() const;
    void PaintBar(QImage& image) const;
    void DrawBarText(QPainter& p, const QString& text, Qt::Alignment align, bool centredVertically) const;

    int FPosition = 0, FMaximum = 100;
    TQBarOrientation FOrientation = boHorizontal;
    TQBarKind FBarKind = bkFlat;
    TQBarLook FBarLook = blMetal;
    bool FRoundCorner = true, FShaped = true;
    QColor FBackgroundColor{255, 255, 255}, FShapeColor{0x00, 0x3C, 0x74};
    QColor FStartColor{0, 255, 0}, FFinalColor{0, 255, 0};
    bool FSingleColor = true;
    bool FShowInactivePos = false;
    QColor FInactivePosColor{128, 128, 128};
    bool FInvertInactPos = false;
    int FBlockSize = 0, FSpaceSize = 0;
    bool FBlocksOn = false;
    bool FShowFullBlock = false;
    QString FCaption;
    Qt::Alignment FCaptionAlign = Qt::AlignLeft;
    QColor FColorDisabled{192, 192, 192}, FColorDefaultPos{0, 0, 0};
    bool FDrawDefaultPos = false;
    bool FDiagonal = false;
    double FBarHeightRatio = 1.0;
    QString FText;
    Qt::Alignment FTextAlign = Qt::AlignHCenter;

    int FDrawn = 0;
    double FPercent = 0;
    // Made for the size in FTablesSize.
    mutable QSize FTablesSize;
    mutable int FBorder = 2, FLength = 0;
    mutable std::vector<std::pair<int, int>> FBlocks;
    // One column of colours across the bar per pixel along it, and the column of the rest.
    mutable std::vector<TCLRArray> FColors;
    mutable TCLRArray FRestColumn;
};
