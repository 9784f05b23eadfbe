/*
 * Produces a desktop-like picture of a given size for tests. An installed SVG wallpaper is
 * rendered when there is one for that size, otherwise a synthetic scene is painted; either way the
 * QImage is then copied into a BgrxPicture.
 */
#include "Wallpaper.h"

#include <QFile>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSvgRenderer>
#include <cstring>

namespace vexa::testing {
namespace {

// Matches the exact size only, as in "1920x1080.svg"; the first theme that has the file wins, and
// an empty string means none.
QString installedWallpaper(int width, int height) {
    const QString size = QString("%1x%2").arg(width).arg(height);
    for (const QString& theme :
         {QString("active-theme"), QString("emerald-theme"), QString("homeworld-theme")}) {
        const QString path =
            "/usr/share/desktop-base/" + theme + "/wallpaper/contents/images/" + size + ".svg";
        if (QFile::exists(path)) {
            return path;
        }
    }
    return {};
}

void paintSynthetic(QPainter& painter, int width, int height) {
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, QColor(20, 40, 90));
    sky.setColorAt(1, QColor(200, 120, 60));
    painter.fillRect(0, 0, width, height, sky);
    painter.setPen(Qt::white);
    for (int i = 0; i < 40; ++i) {
        // Eight columns by five rows. At 1920x1080 the last text (i = 39, column 7, row 4) starts
        // at x = 40 + 1493 and y = 80 + 720.
        painter.drawText(40 + (i % 8) * width / 9, 80 + (i / 8) * height / 6, "Vexa test desktop");
    }
    // Painted last, so it covers the texts beneath it and leaves hard edges.
    painter.fillRect(width / 3, height / 3, width / 3, height / 3, QColor(240, 240, 240));
}

} // namespace

BgrxPicture desktopWallpaper(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    const QString path = installedWallpaper(width, height);
    QSvgRenderer renderer(path);
    // A file that exists but can't be read as SVG also falls back to the synthetic scene.
    if (!path.isEmpty() && renderer.isValid()) {
        renderer.render(&painter, QRectF(0, 0, width, height));
    } else {
        paintSynthetic(painter, width, height);
    }
    painter.end();

    // Format_RGB32 holds 0xffRRGGBB words: B, G, R, X in memory on little-endian machines.
    BgrxPicture picture{width, height,
                        std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        std::memcpy(&picture.pixels[static_cast<std::size_t>(y) * width * 4], image.constScanLine(y),
                    static_cast<std::size_t>(width) * 4);
    }
    return picture;
}

} // namespace vexa::testing
