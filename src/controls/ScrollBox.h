#pragma once
// A scroll area that can carry its scrolling over to a partner: what one box scrolls, the other scrolls
// too, horizontally, vertically or both, without the partner passing it back.
#include <QPointer>
#include <QScrollArea>

enum TSyncKind { skBoth, skVScroll, skHScroll };

class TpvScrollBox : public QScrollArea {
    Q_OBJECT
public:
    explicit TpvScrollBox(QWidget* parent = nullptr);

    TpvScrollBox* SyncScrollBox() const { return FSyncScrollBox; }
    // The partner (none by default); two boxes may name each other.
    void SetSyncScrollBox(TpvScrollBox* partner) { FSyncScrollBox = partner; }
    TSyncKind SyncKind = skBoth;

    // Scrolls the box itself to value, without passing it on to a partner.
    void Perform(Qt::Orientation orientation, int value);

private:
    void Scrolled(Qt::Orientation orientation, int value);

    QPointer<TpvScrollBox> FSyncScrollBox;
    bool FMirroring = false;
};
