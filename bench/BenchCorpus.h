#pragma once
// Camera-like test pictures shared by the benchmarks.
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

// The APP1 "Exif" segment (marker included) of a JPEG file, empty when it has none.
inline QByteArray ExifSegment(const QByteArray& jpeg) {
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && quint8(jpeg[pos]) == 0xFF) {
        const quint8 marker = quint8(jpeg[pos + 1]);
        const int length = (quint8(jpeg[pos + 2]) << 8) | quint8(jpeg[pos + 3]);
        if (marker == 0xDA || length < 2) break;
        if (marker == 0xE1 && jpeg.mid(pos + 4, 6) == QByteArray("Exif\0\0", 6))
            return jpeg.mid(pos, 2 + length);
        pos += 2 + length;
    }
    return QByteArray();
}

// A 4000 x 3000 scene with smooth sky, hard edges and per-pixel noise, so the entropy-coded data is as dense
// as in a camera file.
inline QImage Scene(int w, int h, quint32 seed) {
    QImage img(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(seed);
    const double phase = rng.bounded(1000) / 100.0;
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double t = double(y) / h;
            const double wave = 40 * std::sin(x / 37.0 + phase) * std::cos(y / 53.0);
            const int noise = int(rng.bounded(41)) - 20;
            const int r = std::clamp(int(90 + 120 * t + wave) + noise, 0, 255);
            const int g = std::clamp(int(140 + 60 * t - wave / 2) + noise, 0, 255);
            const int b = std::clamp(int(220 - 150 * t + wave / 3) + noise, 0, 255);
            line[x] = qRgb(r, g, b);
        }
    }
    QPainter p(&img);
    for (int i = 0; i < 40; ++i) {
        p.setBrush(QColor::fromHsv(int(rng.bounded(360)), 160, 40 + int(rng.bounded(200))));
        p.setPen(QPen(Qt::black, 6));
        p.drawRect(int(rng.bounded(w)), int(rng.bounded(h)), 100 + int(rng.bounded(900)),
                   100 + int(rng.bounded(700)));
    }
    return img;
}
