// The least a Qt widgets viewer can do before its first page is on screen:
// the application object, a main window with a scroll area, page 1 drawn
// by our PDF library at 100 % and shown as a label. No text, no ribbon, no
// splash, no settings. qorl-bench-launch times it beside the editor and the
// peers, so the figures say what the toolkit itself costs here.
//
// Usage: qorl-bench-launch-floor FILE.pdf

#include "pdf/pdfdocument.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QScrollArea>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    PdfDocument document;
    if (!document.open(QString::fromLocal8Bit(argv[1])))
        return 3;
    const QImage page = document.renderPage(0, 96.0 / 72.0, 0);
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
