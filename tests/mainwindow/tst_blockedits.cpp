// Block edits in the real window: the edit-mode switch and its toggle,
// deleting blocks and saving them into the file, undo back to the saved
// state, commits that fail and stop what called them, the questions before
// closing, saving into a folder without rights, and auto-save failures.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/pageoperationspart.h"
#include "mainwindow/parts/savingpart.h"
#include "pdf/atomicfile.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <sys/stat.h>

using namespace testsupport;

namespace {

const QString kApp = QStringLiteral("КОРЛ PDF Редактор");

QByteArray sha256(const QString &path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

QStringList blockTexts(const PdfView &view)
{
    QStringList out;
    for (const TextBlock &b : view.ocrBlocks)
        out << b.text;
    return out;
}

} // namespace

class TestBlockEdits : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_copies = 0;

    // A fresh copy of a fixture in the test's folder.
    QString copyOf(const QString &name)
    {
        return copyFixture(name, m_dir.filePath(QString::number(++m_copies) + "-" + name));
    }

    // A shown window with one document, its first page's blocks loaded as
    // a change to that page would load them, in edit mode.
    void openForEditing(MainWindow &window, const QString &path)
    {
        QVERIFY(windowtest::openForEditing(window, path));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
        QGuiApplication::setApplicationDisplayName(kApp);
    }

    void init() { QSettings().clear(); }

    // The toggle's check mark, caption, hint and enabled state follow the
    // mode, through F2 and through tab switches; without a document F2 does
    // nothing.
    void editModeControls()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QAbstractButton *toggle = window.chrome().editModeButton;
        QVERIFY(toggle);
        // One toggle, the lead button of the Home page's tools.
        QVERIFY(window.chrome().ribbon->widget(0)->isAncestorOf(toggle));
        QVERIFY(toggle->isVisibleTo(&window));
        QVERIFY(!toggle->isEnabled());
        QTest::keyClick(&window, Qt::Key_F2);
        QVERIFY(!window.records().editMode);
        QVERIFY(!window.view->isEditMode());

        const QString path = copyOf("edit-paragraphs.pdf");
        QVERIFY(window.openFile(path));
        QVERIFY(toggle->isEnabled());
        QVERIFY(!toggle->isChecked());
        QCOMPARE(toggle->text(), QStringLiteral("Редакт."));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Редактировать документ (F2)"));
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Открыт: %1 · текстовый слой готов").arg(QFileInfo(path).fileName()));
        // The icon shows where a click leads.
        const QImage readIcon = toggle->icon().pixmap(24).toImage();
        QVERIFY(!readIcon.isNull());

        QTest::keyClick(&window, Qt::Key_F2);
        QVERIFY(window.records().editMode);
        QVERIFY(window.view->isEditMode());
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggle->text(), QStringLiteral("Чтение"));
        QCOMPARE(toggle->toolTip(), QStringLiteral("Перейти в режим чтения (F2)"));
        const QImage editIcon = toggle->icon().pixmap(24).toImage();
        QVERIFY(!editIcon.isNull());
        QVERIFY(editIcon != readIcon);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Режим редактирования: текстовые рамки включены"));
        // Right after opening, with no edits, the blocks wait for a page
        // to become the blocks page.
        QCOMPARE(window.view->ocrBlocksPage, -1);

        // A second tab opens in read mode; the first keeps its edit mode.
        QVERIFY(window.openFile(copyOf("edit-form.pdf")));
        QVERIFY(!window.records().editMode);
        QVERIFY(!toggle->isChecked());
        window.activateDocument(0);
        QVERIFY(window.records().editMode);
        QVERIFY(toggle->isChecked());
        QCOMPARE(toggle->text(), QStringLiteral("Чтение"));

        // A click on the toggle switches like F2, once.
        toggle->click();
        QVERIFY(!window.records().editMode);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Режим чтения: документ не помечается изменённым при повороте вида"));

        window.closeDocumentAt(1);
        window.closeDocumentAt(0);
        QVERIFY(!toggle->isEnabled());
    }

    // Blocks appear with outlines and their texts are the page's paragraphs.
    void blocksAppearWithOutlines()
    {
        MainWindow window;
        window.resize(1200, 900);
        openForEditing(window, copyOf("edit-paragraphs.pdf"));
        QCOMPARE(blockTexts(*window.view).size(), 4);
        QVERIFY(blockTexts(*window.view)[0].startsWith("Alpha paragraph"));
        QVERIFY(window.chrome().statusLabel->text().startsWith(QStringLiteral("Текстовый слой PDF готов")));

        PdfView *view = window.view;
        view->setCurrentPage(0);
        QVERIFY(QTest::qWaitFor(
            [&] {
                view->viewport()->repaint();
                return view->rendersRunning() == 0;
            },
            30000));
        const QImage shot = view->viewport()->grab().toImage();
        const QRect outline = view->ocrBlockScreenRect(0);
        QVERIFY(shot.rect().contains(outline));
        // The outline's top edge is drawn in the text-block blue.
        const QColor c = shot.pixelColor(outline.center().x(), outline.top());
        QVERIFY2(c.blue() > 200 && c.red() < 120, qPrintable(c.name()));
    }

    // The page's own text layer: kept while it holds edits, refused for a
    // page without text, pictures counted; dropped before the pages change.
    void nativeLayerLoading()
    {
        MainWindow window;
        openForEditing(window, copyOf("edit-paragraphs.pdf"));
        PdfView *view = window.view;
        view->selectOcrBlock(0, false);
        view->deleteSelectedOcrBlocks();
        QVERIFY(window.loadNativeTextLayerForPage(0, true));
        QCOMPARE(view->ocrBlocks.size(), size_t(3));
        QVERIFY(view->ocrBlocksDirty);

        QVERIFY(window.openFile(copyOf("edit-pictures.pdf")));
        QVERIFY(window.loadNativeTextLayerForPage(0, true));
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Текстовый слой PDF готов: 3 изображения доступны как объекты."));
        QCOMPARE(window.records().ocrPage, 0);
        QCOMPARE(view->ocrBlocks.size(), size_t(7));
        for (size_t i = 0; i < 7; ++i)
            QCOMPARE(view->ocrBlocks[i].isImage, i >= 4);

        // A clean layer is dropped before the page list changes.
        QVERIFY(window.commitBlockEditsBeforeDocumentChange());
        QCOMPARE(view->ocrBlocksPage, -1);
        QCOMPARE(window.records().ocrPage, -1);

        QVERIFY(window.openFile(copyOf("scan.pdf")));
        QVERIFY(!window.loadNativeTextLayerForPage(0, true));
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("На странице нет полноценного текстового слоя, запускаю OCR."));
        QVERIFY(!window.loadNativeTextLayerForPage(5, true));
    }

    // Two blocks deleted and Ctrl+S: their texts leave the file, the rest
    // stays, and the file is sound. Undo before saving brings them back and
    // leaves nothing unsaved.
    void deleteUndoAndSave()
    {
        MainWindow window;
        const QString path = copyOf("edit-paragraphs.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;

        view->selectOcrBlock(0, false);
        view->selectOcrBlock(2, true);
        view->deleteSelectedOcrBlocks();
        QCOMPARE(blockTexts(*view).size(), 2);
        QVERIFY(window.windowTitle().contains(" *"));
        QVERIFY(window.documentTabs->tabText(0).endsWith(" *"));
        QVERIFY(window.chrome().undoButton->isEnabled());
        QVERIFY(!window.chrome().redoButton->isEnabled());

        // Ctrl+Z goes to the block history: back to the saved state.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(blockTexts(*view).size(), 4);
        QVERIFY(!view->ocrBlocksDirty);
        QVERIFY(!window.currentDocument->isModified());
        QVERIFY(!window.windowTitle().contains(" *"));
        QVERIFY(!window.chrome().undoButton->isEnabled());
        QVERIFY(window.chrome().redoButton->isEnabled());
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(blockTexts(*view).size(), 2);
        // The Home page's buttons step the same history.
        window.chrome().undoButton->click();
        QCOMPARE(blockTexts(*view).size(), 4);
        window.chrome().redoButton->click();
        QCOMPARE(blockTexts(*view).size(), 2);
        QVERIFY(window.chrome().undoButton->isEnabled());
        QVERIFY(!window.chrome().redoButton->isEnabled());

        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        QVERIFY(!window.currentDocument->isModified());
        QCOMPARE(view->ocrBlocksPage, -1);
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        const QString text = pdftotext(path);
        QVERIFY(!text.contains("Alpha paragraph"));
        QVERIFY(!text.contains("Charlie paragraph"));
        QVERIFY(text.contains("Bravo paragraph stands in the middle"));
        QVERIFY(text.contains("Delta paragraph closes the page quietly"));
    }

    void deletingEveryBlockSaves()
    {
        MainWindow window;
        const QString path = copyOf("edit-paragraphs.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;
        for (int i = 0; i < int(view->ocrBlocks.size()); ++i)
            view->selectOcrBlock(i, true);
        view->deleteSelectedOcrBlocks();
        QVERIFY(view->ocrBlocks.empty());
        QVERIFY(window.saving()->saveCurrentDocument());
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        QVERIFY(pdftotext(path).trimmed().isEmpty());
        // A later save has nothing pending and succeeds as well.
        QVERIFY(window.saving()->saveCurrentDocument());
    }

    // Right after F2 the view holds no blocks; the first press on a page
    // makes it the blocks page, loads its layer and selects the block under
    // the pointer.
    void firstPressLoadsTheLayer()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QVERIFY(window.openFile(copyOf("edit-paragraphs.pdf")));
        QTest::keyClick(&window, Qt::Key_F2);
        PdfView *view = window.view;
        QCOMPARE(view->ocrBlocksPage, -1);
        const std::vector<TextBlock> page = nativeTextBlocksForPage(*window.currentDocument, 0);
        QVERIFY(page.size() > 1);
        const QPoint onSecond = view->pdfRectToScreenRect(0, page[1].rect).center().toPoint();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onSecond);
        QCOMPARE(view->ocrBlocksPage, 0);
        QCOMPARE(view->ocrBlocks.size(), page.size());
        QCOMPARE(view->selectedOcrBlocks, QSet<int> { 1 });
        QCOMPARE(view->activeOcrBlock, 1);
    }

    // In edit mode a press on another page commits the edits of the blocks
    // page and makes the pressed page the blocks page with its own layer.
    void pressOnAnotherPageMovesTheLayer()
    {
        MainWindow window;
        installScriptedPrompts(window);
        const QString path = copyOf("edit-three.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;
        view->setZoom(0.4);
        const QString gone = view->ocrBlocks.front().text.section('\n', 0, 0);
        view->selectOcrBlock(0, false);
        view->deleteSelectedOcrBlocks();

        const QPoint scroll(
            view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
        const QPoint onSecond = view->pageOffset(1) - scroll + QPoint(20, 20);
        QVERIFY(view->viewport()->rect().contains(onSecond));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onSecond);
        QCOMPARE(view->currentPage, 1);
        QCOMPARE(view->ocrBlocksPage, 1);
        QVERIFY(!view->ocrBlocksDirty);
        QVERIFY(view->ocrBlocks.front().text.endsWith(" 2"));
        QVERIFY(window.currentDocument->isModified());
        QVERIFY(window.saving()->saveCurrentDocument());
        QVERIFY(!windowtest::pageText(path, 1).contains(gone));
        QVERIFY(windowtest::pageText(path, 2).contains("Alpha paragraph"));
    }

    // A page operation commits the pending edits of the page they belong
    // to before the pages change, and afterwards the view's blocks are
    // those of the page they name (or there are none): never a layer left
    // pointing at a page that moved.
    void pageOperationsCommitFirst_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("editedPageAfter"); // where the edited page went
        QTest::newRow("delete an earlier page") << "delete" << true << 1;
        QTest::newRow("move the edited page up") << "move" << true << 0;
        QTest::newRow("insert before it") << "insert" << true << 3;
        QTest::newRow("delete, clean layer") << "delete" << false << 1;
    }
    void pageOperationsCommitFirst()
    {
        QFETCH(QString, operation);
        QFETCH(bool, edited);
        QFETCH(int, editedPageAfter);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = copyOf("edit-three.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;
        view->setCurrentPage(2);
        QCOMPARE(view->ocrBlocksPage, 2);
        const QString gone = view->ocrBlocks.front().text;
        QVERIFY(gone.startsWith("Alpha paragraph"));
        if (edited) {
            view->selectOcrBlock(0, false);
            view->deleteSelectedOcrBlocks();
        }

        if (operation == "delete")
            window.pageOperations()->deletePage(0);
        else if (operation == "move")
            window.pageOperations()->onMovePageRequested(2, 0);
        else
            window.pageOperations()->onInsertPageRequested(0);
        QVERIFY(prompts.asked.empty());
        QVERIFY(!view->ocrBlocksDirty);
        if (view->ocrBlocksPage >= 0) {
            QCOMPARE(view->ocrBlocksPage, view->currentPage);
            QStringList expected;
            for (const TextBlock &b :
                nativeTextBlocksForPage(*window.currentDocument, view->currentPage))
                expected << b.text;
            QCOMPARE(blockTexts(*view), expected);
        }

        QVERIFY(window.saving()->saveCurrentDocument());
        const QString text = windowtest::pageText(path, editedPageAfter + 1);
        QVERIFY(text.contains("Bravo paragraph stands in the middle"));
        QCOMPARE(text.contains(gone.section('\n', 0, 0)), !edited);
    }

    // A commit that cannot be made warns, stops its caller and keeps the
    // edits with their history; the close question never lets the tab go.
    void failedCommitStopsEverything()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = copyOf("commit-native.pdf");
        window.show();
        QVERIFY(window.openFile(path));
        const QByteArray original = sha256(path);
        PdfView *view = window.view;

        // The edited block holds a character no font carries.
        TextBlock cut;
        cut.rect = cut.originalRect = QRectF(50, 147, 90, 13);
        cut.text = QStringLiteral("Cut") + QString::fromUcs4(U"\U000F0000");
        cut.edited = true;
        view->setOcrBlocks({ cut }, 0, false);
        view->pushUndoSnapshot(QStringLiteral("edit"), true);
        view->markOcrBlocksDirty();

        QVERIFY(!window.applyPendingOcrEdits());
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("warning"));
        QVERIFY(prompts.asked.back().text.startsWith(
            QStringLiteral("Не удалось применить текстовые правки.")));
        QVERIFY(view->ocrBlocksDirty);
        QVERIFY(view->canUndo());
        QCOMPARE(view->ocrBlocks.size(), size_t(1));

        // Save: the warning, nothing written. Close: "save" answered, still
        // refused, the tab stays.
        window.saving()->onSave();
        QCOMPARE(sha256(path), original);
        prompts.answer(0);
        QVERIFY(!window.saving()->confirmSave());
        prompts.answer(0);
        QVERIFY(!window.closeDocumentAt(0));
        QCOMPARE(window.openDocuments.size(), size_t(1));
        QVERIFY(view->ocrBlocksDirty);
        QCOMPARE(sha256(path), original);

        // Auto-save tells it once per failing streak.
        QSettings().setValue("doc/autoSave", true);
        window.saving()->setupAutoSaveTimer();
        QVERIFY(window.saving()->autoSaveTimer()->isActive());
        const size_t asked = prompts.asked.size();
        window.saving()->autoSaveIfNeeded();
        window.saving()->autoSaveIfNeeded();
        QCOMPARE(prompts.asked.size(), asked + 1);

        // Every operation that replaces the document's pages stops as well.
        QVERIFY(!window.commitBlockEditsBeforeDocumentChange());
        QVERIFY(view->ocrBlocksDirty);

        // A blocks page that no longer exists.
        view->setOcrBlocks({ cut }, 7, true);
        QVERIFY(!window.applyPendingOcrEdits());
        QCOMPARE(prompts.asked.back().text,
            QStringLiteral("Не удалось определить страницу текстовых правок."));
        QCOMPARE(view->ocrBlocksPage, 7);

        // "Don't save" lets the tab go with its edits.
        prompts.answer(1);
        QVERIFY(window.closeDocumentAt(0));
        QCOMPARE(sha256(path), original);
    }

    // Saving into a folder without write rights: the reason, the original
    // unchanged to the byte, the tab still modified.
    void saveIntoReadOnlyFolder()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("locked");
        QVERIFY(QDir(dir.path()).mkdir("locked"));
        const QString path = copyFixture("edit-paragraphs.pdf", folder + "/doc.pdf");
        QVERIFY(!path.isEmpty());
        QVERIFY(giveToOrdinaryUser(dir.path()) && giveToOrdinaryUser(folder)
            && giveToOrdinaryUser(path));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        const QByteArray original = sha256(path);

        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        openForEditing(window, path);
        window.view->selectOcrBlock(1, false);
        window.view->deleteSelectedOcrBlocks();
        {
            AsOrdinaryUser user;
            window.saving()->onSave();
        }
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("error"));
        QCOMPARE(prompts.asked.back().text,
            QStringLiteral("Не удалось сохранить файл:\n%1: %2")
                .arg(path, AtomicFile::systemError(EACCES)));
        QCOMPARE(sha256(path), original);
        QVERIFY(window.currentDocument->isModified());
        QVERIFY(window.windowTitle().contains(" *"));

        // Auto-save fails the same way, and says so once.
        QSettings().setValue("doc/autoSave", true);
        window.saving()->setupAutoSaveTimer();
        const size_t asked = prompts.asked.size();
        {
            AsOrdinaryUser user;
            window.saving()->autoSaveIfNeeded();
            window.saving()->autoSaveIfNeeded();
        }
        QCOMPARE(prompts.asked.size(), asked + 1);
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("info"));
        QVERIFY(
            prompts.asked.back().text.startsWith(QStringLiteral("Автосохранение не удалось: ")));
        QCOMPARE(sha256(path), original);
        // Once it works again the next failure is told anew.
        window.saving()->autoSaveIfNeeded();
        QVERIFY(window.chrome().statusLabel->text().startsWith(QStringLiteral("Автосохранено: ")));
        QVERIFY(!window.currentDocument->isModified());
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
    }

    // Two modified tabs and the window closing: two questions, the active
    // tab's first; cancelling the second keeps both tabs and stores nothing.
    void closingWithTwoModifiedTabs()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        window.show();
        const QString a = copyOf("edit-paragraphs.pdf");
        const QString b = copyOf("edit-form.pdf");
        QVERIFY(window.openFile(a));
        window.currentDocument->markModified(0);
        QVERIFY(window.openFile(b));
        // The active tab's changes are block edits only.
        QTest::keyClick(&window, Qt::Key_F2);
        QVERIFY(window.loadNativeTextLayerForPage(0, false));
        window.view->selectOcrBlock(0, false);
        window.view->deleteSelectedOcrBlocks();
        QVERIFY(!window.currentDocument->isModified());
        QVERIFY(window.view->ocrBlocksDirty);

        prompts.answer(0).answer(2);
        QVERIFY(!window.close());
        QCOMPARE(prompts.asked.size(), size_t(2));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("unsaved"));
        QCOMPARE(prompts.asked[1].kind, QStringLiteral("unsaved"));
        QCOMPARE(window.openDocuments.size(), size_t(2));
        // The first answer saved the active document, block edits included.
        QVERIFY(!pdftotext(b).contains(QString::fromUtf8("Анкета участника")));
        const QStringList keys = QSettings().allKeys();
        for (const QString &key : keys)
            QVERIFY2(!key.startsWith("window/"), qPrintable(key));

        prompts.answer(1);
        QVERIFY(window.close());
        QVERIFY(window.openDocuments.empty());
    }

    // Auto-save saves only the current document, only with a path, and
    // writes its block edits without committing them.
    void autoSaveCommitsAndSaves()
    {
        MainWindow window;
        installScriptedPrompts(window);
        const QString path = copyOf("edit-paragraphs.pdf");
        openForEditing(window, path);
        QSettings().setValue("doc/autoSave", true);
        QSettings().setValue("doc/autoSaveMinutes", 500);
        window.saving()->setupAutoSaveTimer();
        QCOMPARE(window.saving()->autoSaveTimer()->interval(), 120 * 60 * 1000);

        window.view->selectOcrBlock(3, false);
        window.view->deleteSelectedOcrBlocks();
        window.operationBusy = true;
        window.saving()->autoSaveIfNeeded();
        QVERIFY(window.view->ocrBlocksDirty);
        QVERIFY(pdftotext(path).contains("Delta paragraph"));
        window.operationBusy = false;
        window.saving()->autoSaveIfNeeded();
        QVERIFY(window.view->ocrBlocksDirty);
        QCOMPARE(window.view->ocrBlocks.size(), size_t(3));
        QVERIFY(!pdftotext(path).contains("Delta paragraph"));
        QVERIFY(QRegularExpression("^Автосохранено: \\d\\d:\\d\\d$")
                    .match(window.chrome().statusLabel->text())
                    .hasMatch());
    }
};

QTEST_MAIN(TestBlockEdits)
#include "tst_blockedits.moc"
