// Program entry: opens the documents named on the command line.

#include "pdf/pdfdocument.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QScrollArea>
#include <QVBoxLayout>

// Shows the pages of all documents that open in one scrolling column. Each document lives for one
// pass of the loop; its pages stay on as pixmaps in the labels. A failed open shows a message, and
// the next argument follows once that is closed.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("qorl"));
    QApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.26"));
    QApplication::setApplicationDisplayName(QStringLiteral("КОРЛ PDF Редактор"));

    QScrollArea area;
    auto *pages = new QWidget;
    auto *layout = new QVBoxLayout(pages);
    const QStringList args = app.arguments().mid(1);
    for (const QString &arg : args) {
        PdfDocument doc;
        if (!doc.open(QFileInfo(arg).absoluteFilePath())) {
            QMessageBox::warning(nullptr, QStringLiteral("Ошибка"), doc.lastError());
            continue;
        }
        for (int i = 0; i < doc.pageCount(); ++i) {
            auto *label = new QLabel;
            label->setPixmap(QPixmap::fromImage(doc.renderPage(i, 1.0, 0)));
            layout->addWidget(label);
        }
    }
    // Done after the labels are in, since the scroll area sizes the widget on taking it; it also
    // owns the widget from here on.
    area.setWidget(pages);
    area.resize(900, 1000);
    area.show();
    return app.exec();
}
