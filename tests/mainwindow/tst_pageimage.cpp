// Retouching a page as a picture from the window: a fill in the built-in
// editor and a round trip through an outside editor replace the page at its
// own size and about 300 ppi while the other pages keep their text; the
// refusals and notices before anything changes; the busy window queueing a
// file opened meanwhile; the thumbnail menu's entries that start it; and the
// picture-block editor, whose result replaces the selected picture block's
// picture as one undo step and reaches the file when it is saved.

#include "mainwindow/parts/pageimagepart.h"
#include "mainwindow/parts/savingpart.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/externalimageeditordialog.h"
#include "paint/facsimileeditordialog.h"
#include "paint/facsimilepainthost.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/xdgtestfolders.h"

#include "app/dialogkit.h"

namespace {

const QString kConfirmTitle = QStringLiteral("Редактирование изображения страницы");
const QString kRenderFailed = QStringLiteral("Не удалось отрисовать страницу.");

// Answers the dialogs the command runs, recording each: message boxes get
// the queued buttons (Cancel once the queue is empty), progress runs to its
// end unless it is to be cancelled, editors go to the handler (rejected
// without one).
class DialogScript
{
public:
    struct Shown {
        QString title;
        QString text;
    };

    std::deque<QMessageBox::StandardButton> buttons;
    std::function<void(QDialog &)> editor;
    bool cancelProgress = false;
    std::vector<Shown> shown;
    int editors = 0;
    int progresses = 0;

    DialogScript()
    {
        m_previous = setDialogRunner([this](QDialog &dialog) { run(dialog); });
    }
    ~DialogScript() { setDialogRunner(m_previous); }

    QStringList titles() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << s.title;
        return out;
    }

private:
    void run(QDialog &dialog)
    {
        if (auto *box = qobject_cast<QMessageBox *>(&dialog)) {
            shown.push_back({ box->windowTitle(), box->text() });
            QMessageBox::StandardButton answer = QMessageBox::Cancel;
            if (!buttons.empty()) {
                answer = buttons.front();
                buttons.pop_front();
            }
            if (!box->button(answer))
                answer = QMessageBox::Ok;
            box->show();
            box->button(answer)->click();
            return;
        }
        if (auto *progress = qobject_cast<QProgressDialog *>(&dialog)) {
            ++progresses;
            if (cancelProgress)
                progress->cancel();
            else
                progress->exec();
            return;
        }
        ++editors;
        shown.push_back({ dialog.windowTitle(), QString() });
        if (editor)
            editor(dialog);
        else
            dialog.reject();
    }

    DialogRunner m_previous;
};

QPushButton *primaryAction(QDialog &dialog)
{
    return dialog.findChild<QPushButton *>(QStringLiteral("PrimaryAction"));
}

// Fills the white around a point of the page picture with `colour` and
// applies the result.
void fillAndApply(QDialog &dialog, const QPoint &imagePoint, const QColor &colour)
{
    auto *editor = qobject_cast<FacsimileEditorDialog *>(&dialog);
    QVERIFY(editor);
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    FacsimilePaintHost *host = editor->host();
    host->canvas->setPrimaryColor(colour);
    host->selectTool(QStringLiteral("fill"));
    QTest::mouseClick(host->canvas, Qt::LeftButton, {}, host->canvas->imageToWidget(imagePoint));
    primaryAction(dialog)->click();
}

// The rows pdfimages lists for one page (its two header lines left out).
QStringList imagesOnPage(const QString &path, int page)
{
    const testsupport::ToolResult r = testsupport::run(
        "pdfimages", { "-list", "-f", QString::number(page), "-l", QString::number(page), path });
    QStringList rows = QString::fromUtf8(r.out).trimmed().split('\n');
    return rows.mid(2);
}

QString pageSizeLine(const QString &path, int page)
{
    const testsupport::ToolResult r = testsupport::run(
        "pdfinfo", { "-f", QString::number(page), "-l", QString::number(page), path });
    for (const QString &line : QString::fromUtf8(r.out).split('\n')) {
        if (line.startsWith(QStringLiteral("Page")) && line.contains(QStringLiteral("size:")))
            return line.simplified();
    }
    return {};
}

QColor pixelAt(PdfDocument &document, int page, QPointF fraction)
{
    const QImage image = document.renderPage(page, 0.5, 0);
    return image.pixelColor(int(image.width() * fraction.x()), int(image.height() * fraction.y()));
}

bool near(const QColor &a, const QColor &b)
{
    return qAbs(a.red() - b.red()) <= 8 && qAbs(a.green() - b.green()) <= 8
        && qAbs(a.blue() - b.blue()) <= 8;
}

// The index of the first picture block of the view's layer; -1 when none.
int firstPictureBlock(const PdfView &view)
{
    for (size_t i = 0; i < view.ocrBlocks.size(); ++i)
        if (view.ocrBlocks[i].isImage)
            return int(i);
    return -1;
}

// The colour pdftoppm shows at a point (in points from the top left) of a
// page (1-based) of a file, rendered at 36 dpi.
QColor renderedPixel(const QString &path, int page, QPointF point, const QString &outBase)
{
    const testsupport::ToolResult r = testsupport::run("pdftoppm",
        { "-r", "36", "-f", QString::number(page), "-l", QString::number(page), "-png",
            "-singlefile", path, outBase });
    if (r.exitCode != 0)
        return {};
    const QImage image(outBase + ".png");
    return image.isNull() ? QColor() : image.pixelColor((point * 0.5).toPoint());
}

} // namespace

class TestPageImage : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // The three-picture page in edit mode with its own blocks loaded; the
    // copy's path.
    QString openPicturesForEditing(MainWindow &window, const QString &name)
    {
        const QString path = windowtest::showWithCopy(window, m_dir, "edit-pictures.pdf", name);
        if (path.isEmpty() || !QTest::qWaitForWindowActive(&window))
            return {};
        QTest::keyClick(&window, Qt::Key_F2);
        if (!window.records().editMode || !window.loadNativeTextLayerForPage(0, true))
            return {};
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    // One fill on page 2 of three: the page becomes one picture of about
    // 300 ppi at its old size, and pages 1 and 3 keep their text.
    void builtInEditorReplacesThePage()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path
            = windowtest::showWithCopy(window, m_dir, "writing-three.pdf", "built-in.pdf");
        QVERIFY(!path.isEmpty());
        const QString sizeBefore = pageSizeLine(path, 2);
        QVERIFY(sizeBefore.contains(QStringLiteral("612 x 792")));
        // A region framed and a search hit shown on the old content.
        PdfView *view = window.view;
        const QPoint corner = view->pageOffset(0) + QPoint(10, 10);
        QTest::mousePress(view->viewport(), Qt::LeftButton, Qt::NoModifier, corner);
        QTest::mouseMove(view->viewport(), corner + QPoint(80, 60));
        QTest::mouseRelease(
            view->viewport(), Qt::LeftButton, Qt::NoModifier, corner + QPoint(80, 60));
        QCOMPARE(view->lastRegionPage(), 0);
        view->setSearchHighlights(1, { QRectF(72, 72, 100, 12) }, 0);

        DialogScript dialogs;
        dialogs.buttons = { QMessageBox::Ok };
        QSize editedSize;
        QString layerName;
        bool busyMeanwhile = false;
        const QColor fill(200, 30, 40);
        dialogs.editor = [&](QDialog &dialog) {
            auto *editor = qobject_cast<FacsimileEditorDialog *>(&dialog);
            QVERIFY(editor);
            editedSize = editor->image().size();
            layerName = editor->host()->document->layers.first()->name;
            busyMeanwhile = window.isBusy();
            fillAndApply(dialog, QPoint(20, 20), fill);
        };
        window.pageImage()->editPageImage(1, nullptr);

        QCOMPARE(dialogs.titles(), QStringList({ kConfirmTitle, kConfirmTitle }));
        QCOMPARE(dialogs.progresses, 2); // rendering, replacing
        QVERIFY(dialogs.shown.front().text.startsWith(
            QStringLiteral("Страница 2 будет открыта как изображение (до 300 dpi).")));
        // Letter at 300 ppi.
        QCOMPARE(editedSize, QSize(2550, 3300));
        QCOMPARE(layerName, QStringLiteral("Страница"));
        QVERIFY(busyMeanwhile);
        QVERIFY(!window.isBusy());
        QVERIFY(prompts.asked.empty());
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral(
                "Изображение страницы 2 обновлено. Сохраните PDF, чтобы записать изменения."));
        QVERIFY(window.windowTitle().startsWith(QStringLiteral("built-in.pdf *")));
        QCOMPARE(window.view->currentPage, 1);
        QCOMPARE(view->lastRegionPage(), -1);
        QVERIFY(!view->regionShown());
        QCOMPARE(view->searchHighlightPage(), -1);
        QVERIFY(near(pixelAt(*window.currentDocument, 1, { 0.05, 0.05 }), fill));

        window.saving()->onSave();
        const QStringList images = imagesOnPage(path, 2);
        QCOMPARE(images.size(), 1);
        const QStringList columns = images.first().simplified().split(' ');
        // page num type width height color comp bpc enc interp object ID x-ppi y-ppi
        QVERIFY2(columns.size() > 13, qPrintable(images.first()));
        QCOMPARE(columns.at(3), QStringLiteral("2550"));
        QVERIFY(qAbs(columns.at(12).toDouble() - 300) <= 1);
        QVERIFY(qAbs(columns.at(13).toDouble() - 300) <= 1);
        QCOMPARE(pageSizeLine(path, 2), sizeBefore);
        QCOMPARE(windowtest::pageText(path, 1), QStringLiteral("Alpha page marker"));
        QCOMPARE(windowtest::pageText(path, 2), QString());
        QCOMPARE(windowtest::pageText(path, 3), QStringLiteral("Charlie page marker"));
        QVERIFY(imagesOnPage(path, 1).isEmpty());
        QVERIFY(imagesOnPage(path, 3).isEmpty());
    }

    // The same page through an outside editor that saves by renaming a
    // negated copy over the file: the editor is handed a PNG of the page at
    // 300 ppi, and what it saved replaces the page.
    void outsideEditorReplacesThePage()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
            QSKIP("ImageMagick's convert is not installed");
        XdgTestFolders xdg;
        xdg.writeNegatingEditor(QStringLiteral("negating"), "Негатив",
            QStringLiteral("editor dir/negate it.sh"), "--mode \"a b\"",
            xdg.path(QStringLiteral("arguments")));
        const QList<ImageEditorApplication> applications = pngApplications();
        QCOMPARE(applications.size(), 1);

        MainWindow window;
        installScriptedPrompts(window);
        const QString path
            = windowtest::showWithCopy(window, m_dir, "writing-three.pdf", "outside.pdf");
        QVERIFY(!path.isEmpty());

        DialogScript dialogs;
        dialogs.buttons = { QMessageBox::Ok };
        QImage handedOver;
        dialogs.editor = [&](QDialog &dialog) {
            QVERIFY(qobject_cast<ExternalImageEditorDialog *>(&dialog));
            const QString prefix = QStringLiteral("Временный файл: ");
            for (QLabel *l : dialog.findChildren<QLabel *>(QStringLiteral("DialogHint"))) {
                if (l->text().startsWith(prefix))
                    handedOver = QImage(l->text().mid(prefix.size()));
            }
            dialog.show();
            auto *apply = dialog.findChild<QPushButton *>(QStringLiteral("ApplyPageImage"));
            QTRY_VERIFY_WITH_TIMEOUT(apply->isEnabled(), 60000);
            apply->click();
            QTRY_COMPARE_WITH_TIMEOUT(dialog.result(), int(QDialog::Accepted), 10000);
        };
        window.pageImage()->editPageImage(1, &applications.first());

        QCOMPARE(dialogs.titles(),
            QStringList({ kConfirmTitle, QStringLiteral("Редактирование страницы в Негатив") }));
        QCOMPARE(handedOver.size(), QSize(2550, 3300));
        QCOMPARE(handedOver.dotsPerMeterX(), 11811);
        QCOMPARE(handedOver.dotsPerMeterY(), 11811);
        QVERIFY(!window.isBusy());
        QVERIFY(near(pixelAt(*window.currentDocument, 1, { 0.05, 0.05 }), Qt::black));

        window.saving()->onSave();
        QCOMPARE(imagesOnPage(path, 2).size(), 1);
        QCOMPARE(pageSizeLine(path, 2), QStringLiteral("Page 2 size: 612 x 792 pts (letter)"));
        QCOMPARE(windowtest::pageText(path, 1), QStringLiteral("Alpha page marker"));
        QCOMPARE(windowtest::pageText(path, 3), QStringLiteral("Charlie page marker"));
    }

    // Every way the command ends before the page changes, and what the user
    // is told on the way.
    void endsWithoutChange_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("setup"); // busy, recognising, pending edits, or none
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("answer"); // to the confirmation
        QTest::addColumn<QString>("editor"); // reject, unchanged, or none
        QTest::addColumn<QStringList>("titles"); // of the dialogs shown
        QTest::addColumn<QString>("lastText"); // of the last message box
        QTest::addColumn<QString>("warning"); // through the window's prompts

        const QStringList confirm = { kConfirmTitle };
        const QStringList edited = { kConfirmTitle, kConfirmTitle };
        QTest::newRow("busy") << "writing-three.pdf"
                              << "busy" << 0 << int(QMessageBox::Ok) << "none" << QStringList()
                              << QString() << QString();
        QTest::newRow("page out of range")
            << "writing-three.pdf"
            << "" << 3 << int(QMessageBox::Ok) << "none" << QStringList() << QString() << QString();
        QTest::newRow("recognition running")
            << "writing-three.pdf"
            << "recognising" << 0 << int(QMessageBox::Ok) << "none"
            << QStringList({ "Редактирование страницы" })
            << "Дождитесь завершения распознавания текста." << QString();
        QTest::newRow("confirmation declined")
            << "writing-three.pdf"
            << "" << 0 << int(QMessageBox::Cancel) << "none" << confirm << QString() << QString();
        QTest::newRow("render cancelled") << "writing-three.pdf"
                                          << "cancel render" << 0 << int(QMessageBox::Ok) << "none"
                                          << confirm << QString() << QString();
        QTest::newRow("pending edits not committed")
            << "five-sheets.pdf"
            << "pending edits" << 0 << int(QMessageBox::Ok) << "none" << confirm << QString()
            << "Не удалось применить текстовые правки.";
        QTest::newRow("editor cancelled")
            << "writing-three.pdf"
            << "" << 2 << int(QMessageBox::Ok) << "reject" << edited << QString() << QString();
        QTest::newRow("saved without edits")
            << "writing-three.pdf"
            << "" << 2 << int(QMessageBox::Ok) << "unchanged" << edited << QString() << QString();
        QTest::newRow("page without a size")
            << "page-image-sizeless.pdf"
            << "" << 1 << int(QMessageBox::Ok) << "none" << QStringList({ kConfirmTitle, "Ошибка" })
            << kRenderFailed << QString();
    }
    void endsWithoutChange()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, setup);
        QFETCH(int, page);
        QFETCH(int, answer);
        QFETCH(QString, editor);
        QFETCH(QStringList, titles);
        QFETCH(QString, lastText);
        QFETCH(QString, warning);

        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = windowtest::showWithCopy(window, m_dir, fixture,
            QStringLiteral("unchanged-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(!path.isEmpty());
        const int pages = window.currentDocument->pageCount();
        bool *flag = setup == "busy" ? &window.operationBusy
            : setup == "recognising" ? &window.ocrBusy
                                     : nullptr;
        if (flag)
            *flag = true;
        if (setup == "pending edits")
            windowtest::holdUncommittableEdits(window, 0);

        DialogScript dialogs;
        dialogs.buttons = { QMessageBox::StandardButton(answer) };
        dialogs.cancelProgress = setup == "cancel render";
        if (editor == "reject")
            dialogs.editor = [](QDialog &dialog) { dialog.reject(); };
        else if (editor == "unchanged")
            dialogs.editor = [](QDialog &dialog) { primaryAction(dialog)->click(); };
        const QString status = window.chrome().statusLabel->text();
        window.pageImage()->editPageImage(page, nullptr);

        QCOMPARE(dialogs.titles(), titles);
        if (!lastText.isEmpty())
            QCOMPARE(dialogs.shown.back().text, lastText);
        QCOMPARE(dialogs.editors, editor == "none" ? 0 : 1);
        if (warning.isEmpty()) {
            QVERIFY(prompts.asked.empty());
        } else {
            QCOMPARE(prompts.asked.size(), size_t(1));
            QVERIFY2(prompts.asked.front().text.startsWith(warning),
                qPrintable(prompts.asked.front().text));
        }
        if (flag) {
            QVERIFY(*flag); // left as the other command set it
            *flag = false;
        }
        window.view->ocrBlocksDirty = false;
        QVERIFY(!window.isBusy());
        QVERIFY(!window.currentDocument->isModified());
        QCOMPARE(window.currentDocument->pageCount(), pages);
        QCOMPARE(window.chrome().statusLabel->text(), status);
    }

    // Escape after an edit asks through the window's prompts: the first
    // answer keeps the editor open with its work, the second gives it up and
    // the page stays as it was.
    void escapeAfterAnEditAsksBeforeDiscarding()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "writing-three.pdf", "discard.pdf")
                     .isEmpty());
        prompts.answer(false).answer(true);
        DialogScript dialogs;
        dialogs.buttons = { QMessageBox::Ok };
        bool openAfterFirst = false;
        dialogs.editor = [&](QDialog &dialog) {
            auto *editor = qobject_cast<FacsimileEditorDialog *>(&dialog);
            QVERIFY(editor);
            editor->show();
            QVERIFY(QTest::qWaitForWindowExposed(editor));
            FacsimilePaintHost *host = editor->host();
            host->selectTool(QStringLiteral("fill"));
            QTest::mouseClick(
                host->canvas, Qt::LeftButton, {}, host->canvas->imageToWidget(QPoint(5, 5)));
            QTest::keyClick(editor, Qt::Key_Escape);
            openAfterFirst = editor->isVisible();
            QTest::keyClick(editor, Qt::Key_Escape);
        };
        window.pageImage()->editPageImage(0, nullptr);
        QCOMPARE(dialogs.editors, 1);
        QVERIFY(openAfterFirst);
        QCOMPARE(int(prompts.asked.size()), 2);
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Отменить изменения?"));
        QVERIFY(!window.currentDocument->isModified());
    }

    // While the editor is open the window is busy: a file opened meanwhile
    // waits and opens once the command is over.
    void filesOpenedMeanwhileWait()
    {
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(
            !windowtest::showWithCopy(window, m_dir, "writing-three.pdf", "waits.pdf").isEmpty());
        const QString other
            = testsupport::copyFixture("five-sheets.pdf", m_dir.filePath("meanwhile.pdf"));
        QVERIFY(!other.isEmpty());

        DialogScript dialogs;
        dialogs.buttons = { QMessageBox::Ok };
        dialogs.editor = [&](QDialog &dialog) {
            QVERIFY(window.openFile(other));
            QCOMPARE(window.pendingOpenPaths, QStringList({ other }));
            dialog.reject();
        };
        window.pageImage()->editPageImage(0, nullptr);
        QCOMPARE(dialogs.editors, 1);
        QTRY_COMPARE(int(window.openDocuments.size()), 2);
        QVERIFY(window.pendingOpenPaths.isEmpty());
    }

    // The thumbnail menu's picture entries start the command for their
    // page: the built-in editor and an application of the "edit in" list.
    void thumbnailMenuStartsIt()
    {
        XdgTestFolders xdg;
        xdg.writePngEditors();
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(
            !windowtest::showWithCopy(window, m_dir, "writing-three.pdf", "menu.pdf").isEmpty());
        DialogScript dialogs; // every confirmation declined

        std::unique_ptr<QMenu> menu(window.chrome().thumbnailPanel->createContextMenu(2));
        QVERIFY(menu);
        QAction *builtIn = menu->findChild<QAction *>(PageThumbnailPanel::EditImageCommand);
        QVERIFY(builtIn && builtIn->isEnabled());
        builtIn->trigger();

        auto *editIn = menu->findChild<QMenu *>(PageThumbnailPanel::EditImageInMenu);
        QVERIFY(editIn);
        emit editIn->aboutToShow();
        QAction *paint = nullptr;
        for (QAction *action : editIn->actions()) {
            if (action->objectName() == PageThumbnailPanel::EditImageInCommand)
                QVERIFY(action->isEnabled());
            if (action->text() == QStringLiteral("Paint"))
                paint = action;
        }
        QVERIFY(paint);
        paint->trigger();

        QCOMPARE(dialogs.titles(), QStringList({ kConfirmTitle, kConfirmTitle }));
        for (const DialogScript::Shown &shown : dialogs.shown)
            QVERIFY(shown.text.startsWith(QStringLiteral("Страница 3 ")));
        QVERIFY(!window.findChild<QAction *>(QStringLiteral("edit-page-image")));
    }

    // A picture block's picture opens the built-in editor under its own
    // title; a block without a picture opens nothing.
    void pictureBlockEditor()
    {
        MainWindow window;
        installScriptedPrompts(window);
        DialogScript dialogs;
        QImage shownPicture;
        dialogs.editor = [&](QDialog &dialog) {
            shownPicture = qobject_cast<FacsimileEditorDialog *>(&dialog)->image();
            dialog.reject();
        };
        emit window.view->imageBlockEditRequested(QImage());
        QCOMPARE(dialogs.editors, 0);

        QImage picture(40, 30, QImage::Format_ARGB32_Premultiplied);
        picture.fill(QColor(10, 120, 220));
        emit window.view->imageBlockEditRequested(picture);
        QCOMPARE(dialogs.titles(), QStringList({ "Редактировать изображение" }));
        QCOMPARE(shownPicture, picture);
        QVERIFY(!window.windowTitle().contains(QLatin1Char('*')));
    }

    // A picture of the page selected with a click and retouched in the
    // editor: the block shows the new picture at its old place, one undo
    // step brings the old one back, and after saving the file holds the
    // new picture where the old one was, beside the two untouched ones.
    void pictureBlockWriteBack()
    {
        MainWindow window;
        installScriptedPrompts(window);
        const QString path = openPicturesForEditing(window, "picture-block.pdf");
        QVERIFY(!path.isEmpty());
        PdfView *view = window.view;
        view->setZoom(0.5);
        const int index = firstPictureBlock(*view);
        QVERIFY(index >= 0);
        const QPoint onPicture
            = view->pdfRectToScreenRect(0, view->ocrBlocks[size_t(index)].rect).center().toPoint();
        QVERIFY(view->viewport()->rect().contains(onPicture));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, onPicture);
        QCOMPARE(view->selectedOcrBlocks, QSet<int> { index });
        const TextBlock before = view->ocrBlocks[size_t(index)];
        const size_t undoSteps = view->undoStack.size();
        QVERIFY(!view->ocrBlocksDirty);

        // A null picture is refused even with a picture block selected.
        QVERIFY(!view->updateSelectedImageBlock(QImage()));
        QCOMPARE(view->undoStack.size(), undoSteps);

        DialogScript dialogs;
        const QColor fill(250, 200, 20);
        bool busyWhileOpen = false;
        dialogs.editor = [&](QDialog &dialog) {
            // Busy, so an auto-save cannot commit the layer under the editor.
            busyWhileOpen = window.operationBusy;
            fillAndApply(dialog, QPoint(5, 5), fill);
        };
        emit view->imageBlockEditRequested(before.image);
        QVERIFY(busyWhileOpen);
        QVERIFY(!window.operationBusy);
        QCOMPARE(dialogs.editors, 1);

        const TextBlock &after = view->ocrBlocks[size_t(index)];
        QCOMPARE(after.rect, before.rect);
        QCOMPARE(after.image.format(), QImage::Format_ARGB32_Premultiplied);
        QVERIFY(near(after.image.pixelColor(after.image.rect().center()), fill));
        QCOMPARE(view->undoStack.size(), undoSteps + 1);
        QCOMPARE(view->undoStack.back().label, QStringLiteral("Редактирование изображения"));
        QVERIFY(view->ocrBlocksDirty);
        QVERIFY(window.windowTitle().startsWith(QStringLiteral("picture-block.pdf *")));
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Изображение обновлено. Сохраните изменения."));
        // The view paints the new picture over the page's old one.
        QVERIFY(QTest::qWaitFor(
            [&] {
                view->viewport()->repaint();
                return view->rendersRunning() == 0;
            },
            30000));
        QVERIFY(near(view->viewport()->grab().toImage().pixelColor(onPicture), fill));

        // The window's shortcuts need it active again after the editor.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view->ocrBlocks[size_t(index)].image, before.image);
        QVERIFY(!view->ocrBlocksDirty);
        QVERIFY(!window.windowTitle().contains(QLatin1Char('*')));
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(near(view->ocrBlocks[size_t(index)].image.pixelColor(5, 5), fill));

        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);
        QCOMPARE(imagesOnPage(path, 1).size(), 3);
        // Page points from the top left: the first picture's centre, then
        // the second's (drawn 140 x 84 at 72 and 232, 200 up on an A4 page).
        const QString render = m_dir.filePath("picture-block");
        QVERIFY(near(renderedPixel(path, 1, { 142, 600 }, render), fill));
        QVERIFY(near(renderedPixel(path, 1, { 302, 600 }, render), QColor(40, 160, 60)));
        QVERIFY(windowtest::pageText(path, 1).contains(QStringLiteral("Alpha paragraph")));
    }

    // The edit request with a selection that is not exactly one picture
    // block: the editor opens, but its result changes nothing.
    void pictureBlockNotReplaced_data()
    {
        QTest::addColumn<QString>("selection");
        QTest::newRow("two pictures") << "two pictures";
        QTest::newRow("text block") << "text block";
        QTest::newRow("nothing selected") << "nothing";
    }
    void pictureBlockNotReplaced()
    {
        QFETCH(QString, selection);
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(!openPicturesForEditing(
            window, QStringLiteral("not-replaced-%1.pdf").arg(QTest::currentDataTag()))
                     .isEmpty());
        PdfView *view = window.view;
        const int picture = firstPictureBlock(*view);
        QVERIFY(picture > 0 && picture + 1 < int(view->ocrBlocks.size()));
        QVERIFY(!view->ocrBlocks.front().isImage);
        if (selection == "two pictures") {
            view->selectOcrBlock(picture, false);
            view->selectOcrBlock(picture + 1, true);
        } else if (selection == "text block") {
            view->selectOcrBlock(0, false);
        } else {
            view->clearOcrBlockSelection();
        }
        const std::vector<TextBlock> blocks = view->ocrBlocks;
        const size_t undoSteps = view->undoStack.size();
        const QString status = window.chrome().statusLabel->text();

        DialogScript dialogs;
        dialogs.editor
            = [](QDialog &dialog) { fillAndApply(dialog, QPoint(5, 5), QColor(250, 200, 20)); };
        emit view->imageBlockEditRequested(blocks[size_t(picture)].image);
        QCOMPARE(dialogs.editors, 1);

        for (size_t i = 0; i < blocks.size(); ++i) {
            QCOMPARE(view->ocrBlocks[i].image, blocks[i].image);
            QCOMPARE(view->ocrBlocks[i].edited, blocks[i].edited);
        }
        QCOMPARE(view->undoStack.size(), undoSteps);
        QVERIFY(!view->ocrBlocksDirty);
        QCOMPARE(window.chrome().statusLabel->text(), status);
        QVERIFY(!window.windowTitle().contains(QLatin1Char('*')));
    }
};

QTEST_MAIN(TestPageImage)
#include "tst_pageimage.moc"
