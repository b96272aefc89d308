// render-icon SVG SIZE OUT.png: the application icon drawn at one size of the icon theme.
// A build tool: runs on the offscreen platform, needs no display.
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: render-icon SVG SIZE OUT.png\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const int size = std::atoi(argv[2]);
    const QIcon icon(QString::fromLocal8Bit(argv[1]));
    const QPixmap pixmap = icon.pixmap(QSize(size, size));
    if (pixmap.isNull() || pixmap.width() != size ||
        !pixmap.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "render-icon: cannot draw %s at %d pixels\n", argv[1], size);
        return 1;
    }
    return 0;
}
