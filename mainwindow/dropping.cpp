// Files dropped on the window: each PDF is asked about (a new tab, pages of
// the open document, or nothing), every other file becomes pages. Pages are
// imported in batches that keep the drop order: a PDF opened as a new tab
// first lets the files dropped before it become pages.

#include "mainwindow/mainwindow.h"

#include "app/prompts.h"
#include "app/translation.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData() && event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData() || !event->mimeData()->hasUrls())
        return;
    const QList<QUrl> urls = event->mimeData()->urls();
    event->acceptProposedAction();

    QStringList batch;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        if (info.suffix().toLower() != QLatin1String("pdf")) {
            batch << path;
            continue;
        }
        const int answer = prompts().pdfFileQuestion(this, QStringLiteral("PDF файл"),
            uiTranslate(QStringLiteral("Что сделать с \"%1\"?")).arg(info.fileName()),
            QStringLiteral("Добавить как страницы"), QStringLiteral("Открыть как новый документ"),
            QStringLiteral("Отмена"));
        if (answer == 0) {
            batch << path;
        } else if (answer == 1) {
            importFilesAsPages(batch, -1);
            batch.clear();
            openFile(path);
        }
    }
    importFilesAsPages(batch, -1);
}

void MainWindow::importFilesAsPages(const QStringList &paths, int beforeIndex)
{
    if (paths.isEmpty())
        return;
    if (pageImporter) {
        pageImporter(paths, beforeIndex);
        return;
    }
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    const QString text
        = uiTranslate(QStringLiteral("Импорт файлов как страниц пока недоступен:\n%1"))
              .arg(names.join(QLatin1Char('\n')));
    prompts().info(this, QStringLiteral("Импорт"), text);
}
