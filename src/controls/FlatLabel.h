#pragma once
// A label whose disabled state is one flat grey copy of its text, not the engraved look.
#include <QLabel>

class TFlatLabel : public QLabel {
    Q_OBJECT
public:
    explicit TFlatLabel(QWidget* parent = nullptr);
    explicit TFlatLabel(const QString& text, QWidget* parent = nullptr);

    static QColor DisabledTextColor();

protected:
    void paintEvent(QPaintEvent*) override;
};
