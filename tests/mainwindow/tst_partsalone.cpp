// Parts of the window built alone: each gets a test frame with a real view
// over a real document and no MainWindow, and must work through that frame
// only (its commands, status, busy flags and signals).

#include "mainwindow/parts/openingpart.h"
#include "mainwindow/parts/pageocrpart.h"
#include "mainwindow/parts/pageoperationspart.h"
#include "mainwindow/parts/searchpart.h"
#include "mainwindow/settings.h"
#include "tests/mainwindow/testwindowcontext.h"
#include "tests/support/testsupport.h"
#include "view/searchdialog.h"
#include "view/searchhits.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QMimeData>
#include <QSettings>
#include <QtTest>

class TestPartsAlone : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // A private copy of a fixture opened in the frame.
    bool openCopy(TestWindowContext &context, const char *fixture)
    {
        const QString path = testsupport::copyFixture(
            QString::fromLatin1(fixture), m_dir.filePath(QString::fromLatin1(fixture)));
        return !path.isEmpty() && context.open(path);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
        qApp->setProperty("uiLanguage", "ru");
    }

    // The page-recognition part provides its command, offers recognition
    // only for a page without a text layer, and refuses to start while the
    // frame is busy.
    void pageOcrThroughTheFrame()
    {
        TestWindowContext context;
        PageOcrPart part(context);
        QAction *command = context.commands().command(QStringLiteral("ocr-page"));
        QVERIFY(command && command->isEnabled());
        QVERIFY(context.view->ocrBlockPreparer);

        // No document: nothing to prepare.
        QVERIFY(!part.ensureOcrReady());
        QVERIFY(context.scripted.asked.empty());

        QVERIFY(openCopy(context, "dococr-mixed.pdf"));
        // Page 2 has text of its own: its blocks come without a question.
        context.view->setCurrentPage(1);
        QVERIFY(part.ensureOcrReady());
        QVERIFY(context.scripted.asked.empty());
        QCOMPARE(context.layerPage, 1);
        QVERIFY(!context.view->ocrBlocks.empty());

        // Page 1 is a scan: recognition is offered, and declining it runs
        // nothing.
        context.view->clearOcrBlocks();
        context.view->setCurrentPage(0);
        context.scripted.answer(false);
        QVERIFY(part.ensureOcrReady());
        QCOMPARE(int(context.scripted.asked.size()), 1);
        QCOMPARE(context.scripted.asked.front().kind, QStringLiteral("question"));
        QVERIFY(!context.isBusy());

        // A busy frame refuses every run before any dialog.
        context.busy[WindowContext::Busy::Ocr] = true;
        context.status.clear();
        part.runOcrPage(false);
        part.onRunOcrRegion(0, QRectF(10, 10, 100, 100));
        TextBlock block;
        block.page = 0;
        QVERIFY(!part.matchOcrBlockFonts(block));
        QVERIFY(context.status.isEmpty());
        QCOMPARE(context.progress, -1);
        QCOMPARE(int(context.scripted.asked.size()), 1);
        context.busy[WindowContext::Busy::Ocr] = false;
        // The framed region is remembered for the run even so.
        QCOMPARE(context.region.page, 0);
    }

    // The bar's buttons: writing the blocks marks the document changed
    // through the frame; dropping them resets the block layer, which hides
    // the bar.
    void pageOcrBarButtons()
    {
        TestWindowContext context;
        PageOcrPart part(context);
        QVERIFY(openCopy(context, "dococr-mixed.pdf"));
        QVERIFY(context.loadNativeTextLayerForPage(1, false));
        part.bar()->show();
        part.onOcrEmbed();
        QCOMPARE(context.modifiedCalls, 1);
        QCOMPARE(context.layerPage, -1);
        QCOMPARE(context.view->ocrBlocksPage, -1);
        QVERIFY(context.view->ocrBlocks.empty());
        QVERIFY(part.bar()->isHidden());
        QCOMPARE(context.status,
            QStringLiteral("Текстовые изменения применены. Сохраните файл (Ctrl+S)."));

        QVERIFY(context.loadNativeTextLayerForPage(1, false));
        part.bar()->show();
        part.onOcrCancel();
        QVERIFY(context.view->ocrBlocks.empty());
        QVERIFY(part.bar()->isHidden());
        QCOMPARE(context.status, QStringLiteral("Редактирование текстовых блоков отменено"));
        // Nothing to write: the embed does nothing at all.
        part.onOcrEmbed();
        QCOMPARE(context.modifiedCalls, 1);
    }

    // Page operations through the frame: deleting asks first, edits that
    // cannot be committed stop every operation, the block layer of a page
    // that moved goes, and the only page is never deleted.
    void pageOperationsThroughTheFrame()
    {
        TestWindowContext context;
        PageOperationsPart part(context);
        for (const char *name : { "insert-page", "remove-page" }) {
            QAction *command = context.commands().command(QString::fromLatin1(name));
            QVERIFY(command && command->isEnabled());
        }
        QVERIFY(openCopy(context, "five-sheets.pdf"));
        PdfDocument &document = context.document();
        const auto sheet
            = [&document](int page) { return document.extractAllText(page).trimmed(); };

        context.scripted.answer(false);
        part.onDeletePageRequested(1);
        QCOMPARE(document.pageCount(), 5);
        QCOMPARE(context.scripted.asked.back().text, QStringLiteral("Удалить страницу 2?"));
        QCOMPARE(context.commits, 0);

        // Blocks held for the fourth page, which the deletion moves up.
        const std::vector<TextBlock> blocks = document.extractText(3);
        QVERIFY(!blocks.empty());
        context.view->setOcrBlocks(blocks, 3, false);
        context.layerPage = 3;
        context.scripted.answer(true);
        part.onDeletePageRequested(1);
        QCOMPARE(document.pageCount(), 4);
        QCOMPARE(sheet(1), QStringLiteral("Sheet 3"));
        QCOMPARE(context.commits, 1);
        QCOMPARE(context.pageListChanges, 1);
        QCOMPARE(context.layerPage, -1);
        QVERIFY(context.view->ocrBlocks.empty());

        context.commitAnswer = false;
        part.onInsertPageRequested(0);
        part.onMovePageRequested(0, 3);
        part.deletePage(0);
        QCOMPARE(document.pageCount(), 4);
        QCOMPARE(context.pageListChanges, 1);
        context.commitAnswer = true;

        part.onMovePageRequested(0, 3);
        QCOMPARE(sheet(3), QStringLiteral("Sheet 1"));
        QCOMPARE(context.view->currentPage, 3);
        context.commands().command(QStringLiteral("insert-page"))->trigger();
        QCOMPARE(document.pageCount(), 5);
        QCOMPARE(sheet(3), QString());
        QVERIFY(document.isModified());

        QVERIFY(openCopy(context, "edit-blank.pdf"));
        QVERIFY(!part.canDeletePage(0));
        const size_t asked = context.scripted.asked.size();
        context.commands().command(QStringLiteral("remove-page"))->trigger();
        part.deletePage(0);
        QCOMPARE(context.scripted.asked.size(), asked);
        QCOMPARE(context.document().pageCount(), 1);
    }

    // The search part finds through the frame's view, reports on the
    // frame's status line and forgets its hits when the frame says the
    // document changed.
    void searchThroughTheFrame()
    {
        TestWindowContext context;
        SearchPart part(context);
        QVERIFY(openCopy(context, "input-lorem50.pdf"));
        QAction *command = context.commands().command(QStringLiteral("search"));
        QVERIFY(command && command->isEnabled());

        part.onFindNext(QStringLiteral("lorem"), false, false, false, false);
        QTRY_VERIFY_WITH_TIMEOUT(!part.hits()->isSearching(), 30000);
        QVERIFY2(context.status.startsWith(QStringLiteral("«lorem» — стр. 1 (1/1), всего ")),
            qPrintable(context.status));
        QVERIFY(!part.hits()->searchResults.isEmpty());

        command->trigger();
        const QList<SearchDialog *> dialogs = context.frame->findChildren<SearchDialog *>();
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.front()->findCombo->currentText(), QStringLiteral("lorem"));

        emit context.events().currentDocumentChanged();
        QVERIFY(part.hits()->searchResults.isEmpty());
        QCOMPARE(part.hits()->searchIndex, -1);
    }

    // Files dropped on the frame: each PDF is asked about, the other files
    // reach the import service in batches that keep the drop order around a
    // PDF opened as a tab; a drag without files is refused; a file the
    // frame opened heads the recent files.
    void openingThroughTheFrame()
    {
        TestWindowContext context;
        OpeningPart part(context);
        QAction *command = context.commands().command(QStringLiteral("open"));
        QVERIFY(command && command->isEnabled());
        QStringList calls;
        part.pageImporter = [&calls](const QStringList &paths, int beforeIndex) {
            QStringList names;
            for (const QString &path : paths)
                names << QFileInfo(path).fileName();
            calls << QStringLiteral("import %1 at %2")
                         .arg(names.join(QLatin1Char(',')), QString::number(beforeIndex));
        };
        const auto picture = [this](const char *name) {
            QImage image(20, 20, QImage::Format_RGB32);
            image.fill(Qt::red);
            const QString path = m_dir.filePath(QString::fromLatin1(name));
            return image.save(path, "PNG") ? path : QString();
        };
        const QString a = picture("drop-a.png");
        const QString c = picture("drop-c.png");
        const QString b = testsupport::copyFixture(
            QStringLiteral("text.pdf"), m_dir.filePath(QStringLiteral("drop-b.pdf")));
        QVERIFY(!a.isEmpty() && !b.isEmpty() && !c.isEmpty());

        QMimeData files;
        files.setUrls({ QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c) });
        QDragEnterEvent enter(
            QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(context.frame.get(), &enter);
        QVERIFY(enter.isAccepted());
        context.scripted.answer(1); // a new tab
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(context.frame.get(), &drop);
        QCOMPARE(calls, (QStringList { "import drop-a.png at -1", "import drop-c.png at -1" }));
        QCOMPARE(context.openedPaths, QStringList { b });
        QVERIFY(context.hasDocument());
        QCOMPARE(int(context.scripted.asked.size()), 1);
        QCOMPARE(context.scripted.asked.front().kind, QStringLiteral("pdfFile"));

        QMimeData text;
        text.setText(QStringLiteral("words"));
        QDragEnterEvent words(
            QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(context.frame.get(), &words);
        QVERIFY(!words.isAccepted());

        emit context.events().fileOpened(b);
        QCOMPARE(StoredSettings::recentFiles(QSettings()).value(0), b);
    }
};

QTEST_MAIN(TestPartsAlone)
#include "tst_partsalone.moc"
