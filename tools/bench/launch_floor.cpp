// The least a Qt viewer can do before its first page is on screen. By
// default: the widgets application object, a main window with a scroll area,
// page 1 drawn by our PDF library at 100 % and shown as a label; no text, no
// ribbon, no splash, no settings. With --window, less still: the GUI
// application object without widgets and one raster window painting the
// page picture, which is what any Qt program pays at the least to show a
// picture. qorl-bench-launch times both beside the editor and the peers, so
// the figures say what the toolkit itself costs here.
//
// Usage: qorl-bench-launch-floor [--window] FILE.pdf

#include "pdf/pdfdocument.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScrollArea>
#include <cstring>
#include <memory>

namespace {

class PageWindow : public QRasterWindow
{
public:
    explicit PageWindow(QImage page)
        : m_page(std::move(page))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(QRect(QPoint(0, 0), size()), QColor(0x80, 0x80, 0x80));
        p.drawImage(QPoint(std::max(0, (width() - m_page.width()) / 2), 0), m_page);
    }

private:
    QImage m_page;
};

QImage firstPage(const char *path, bool *ok)
{
    PdfDocument document;
    *ok = document.open(QString::fromLocal8Bit(path));
    return *ok ? document.renderPage(0, 96.0 / 72.0, 0) : QImage();
}

} // namespace

int main(int argc, char **argv)
{
    const bool windowOnly = argc > 2 && std::strcmp(argv[1], "--window") == 0;
    if (argc < 2)
        return 2;
    const char *path = argv[argc - 1];
    bool ok = false;
    if (windowOnly) {
        QGuiApplication app(argc, argv);
        const QImage page = firstPage(path, &ok);
        if (!ok)
            return 3;
        PageWindow window(page);
        window.resize(1024, 900);
        window.show();
        return app.exec();
    }
    QApplication app(argc, argv);
    const QImage page = firstPage(path, &ok);
    if (!ok)
        return 3;
    QMainWindow window;
    auto *label = new QLabel;
    label->setPixmap(QPixmap::fromImage(page));
    auto *area = new QScrollArea;
    area->setWidget(label);
    area->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    window.setCentralWidget(area);
    window.resize(1024, 900);
    window.show();
    return app.exec();
}
