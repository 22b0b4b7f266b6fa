// Handing files to the window: the open dialog with its recent list, a
// folder's PDFs and the clear button, the recent list itself, and files
// dropped on the window with the question asked for each PDF.

#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/openingpart.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Each visible match overwrites the one before, so the last in findChildren order wins. The
// visibility test matters when a test closes one dialog and opens another: the closed one may
// still be a child of the window. Null when no such dialog is showing.
QDialog *lastAppDialog(MainWindow &window)
{
    QDialog *found = nullptr;
    for (QDialog *dialog : window.findChildren<QDialog *>()) {
        if (dialog->objectName() == "AppDialog" && dialog->isVisible())
            found = dialog;
    }
    return found;
}

// The match is exact, so the dots in "Выбрать PDF..." count. The first match is returned, null
// when there is none.
QPushButton *buttonNamed(QWidget *dialog, const QString &text)
{
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Labels only; the full path of a file row sits in its Qt::UserRole data. A notice such as the
// empty-list text is a row too and is returned like a file.
QStringList itemTexts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Both events are handled before sendEvent returns, so answers to the questions a drop asks must
// be queued before calling this. A failed QVERIFY here marks the test as failed but leaves only
// this helper; the calling test runs on.
void drop(MainWindow &window, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    // In a real drag Qt delivers the drop only after the enter event was accepted. sendEvent
    // bypasses that rule, so acceptance is checked by hand before the drop is sent.
    QDragEnterEvent enter(QPoint(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent event(QPointF(40, 40), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &event);
}

} // namespace

// Each test builds its own MainWindow. What outlives a test is the files in m_dir, while the
// settings are wiped before each one.
class TestOpenDrop : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString pdf(const QString &name)
    {
        return testsupport::copyFixture("text.pdf", m_dir.filePath(name));
    }
    // The format is passed explicitly, so the file is a PNG whatever its name. A failed save gives
    // an empty path.
    QString picture(const QString &name)
    {
        QImage image(20, 20, QImage::Format_RGB32);
        image.fill(Qt::red);
        const QString path = m_dir.filePath(name);
        return image.save(path, "PNG") ? path : QString();
    }

    // Opens and imports are recorded in the order they happen.
    QStringList m_calls;
    // Call this after the window is built and before the drop. The importer is replaced by a stub,
    // so no pages are added, while the opener is only wrapped and still opens the document. Both
    // write to m_calls, which makes their relative order comparable.
    void record(MainWindow &window)
    {
        m_calls.clear();
        window.opening()->pageImporter = [this](const QStringList &paths, int beforeIndex) {
            QStringList names;
            for (const QString &path : paths)
                names << QFileInfo(path).fileName();
            // Gives entries like "import x.pdf,Y.PDF at -1": one entry for each importer call,
            // with the files in the order they were passed.
            m_calls << QStringLiteral("import %1 at %2")
                           .arg(names.join(','), QString::number(beforeIndex));
        };
        // The old opener is copied before the member is overwritten and captured by value; calling
        // window.documentOpener from inside the wrapper would recurse.
        const auto opener = window.documentOpener;
        window.documentOpener = [this, opener](PdfDocument &document, const QString &path) {
            // The entry is appended in this object's thread, so m_calls needs no lock, and the
            // opener waits until that is done. This relies on the opener running in another
            // thread: a blocking queued call to one's own thread deadlocks.
            QMetaObject::invokeMethod(
                this, [this, path] { m_calls << "open " + QFileInfo(path).fileName(); },
                Qt::BlockingQueuedConnection);
            return opener(document, path);
        };
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    // QtTest runs this before each test function and each data row. Without it a stored recent
    // list or a switched-off doc/rememberRecent would leak into the next test.
    void init() { QSettings().clear(); }

    // Three recent paths, one deleted: two items "name    folder"; the
    // bottom "Открыть" opens the current one and closes the dialog.
    void recentFilesInTheOpenDialog()
    {
        const QString a = pdf("a.pdf");
        const QString b = pdf("b.pdf");
        const QString gone = pdf("gone.pdf");
        QVERIFY(QFile::remove(gone));
        // Stored before the dialog is opened, with the missing file in the middle: b.pdf must
        // become row 0 and a.pdf row 1, with no gap between them.
        QSettings().setValue("recentFiles", QStringList { b, gone, a });
        MainWindow window;
        window.show();
        window.commands().command("open")->trigger();
        QDialog *dialog = lastAppDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Открыть PDF"));
        QVERIFY(!dialog->isModal());
        auto *list = dialog->findChild<QListWidget *>("RecentFilesList");
        QVERIFY(list);
        QCOMPARE(itemTexts(list),
            (QStringList { "b.pdf    " + m_dir.path(), "a.pdf    " + m_dir.path() }));
        QCOMPARE(list->currentRow(), 0);
        QCOMPARE(list->item(1)->data(Qt::UserRole).toString(), a);
        // The stored list keeps the missing file: its drive may come back.
        QCOMPARE(QSettings().value("recentFiles").toStringList().size(), 3);

        list->setCurrentRow(1);
        // QPointer turns null when the dialog is destroyed, so this proves deletion and not just
        // hiding. QTRY_VERIFY keeps the event loop running while it waits.
        QPointer<QDialog> guard(dialog);
        buttonNamed(dialog, "Открыть")->click();
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(window.openDocuments.size(), size_t(1));
        QCOMPARE(window.openDocuments[0].path, a);
        // The list was b, gone, a; opening a.pdf moves it to the front.
        QCOMPARE(QSettings().value("recentFiles").toStringList().first(), a);
    }

    // "Очистить список" removes the key from the settings file; the next
    // dialog shows the empty notice and "Открыть" on it does nothing.
    void clearingTheList()
    {
        QSettings().setValue("recentFiles", QStringList { pdf("c.pdf") });
        MainWindow window;
        window.opening()->showOpenPdfDialog();
        QDialog *dialog = lastAppDialog(window);
        buttonNamed(dialog, "Очистить список")->click();
        // QSettings may hold changes in memory. The file is read directly below, so they have to
        // be written out first.
        QSettings().sync();
        QFile file(QSettings().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains("recentFiles"));
        auto *list = dialog->findChild<QListWidget *>("RecentFilesList");
        QCOMPARE(itemTexts(list), QStringList { "Недавних файлов пока нет" });
        dialog->close();

        window.opening()->showOpenPdfDialog();
        dialog = lastAppDialog(window);
        list = dialog->findChild<QListWidget *>("RecentFilesList");
        QCOMPARE(itemTexts(list), QStringList { "Недавних файлов пока нет" });
        // The notice is a real row, so the list is not empty; being disabled is what sets it apart
        // from a file.
        QVERIFY(!(list->item(0)->flags() & Qt::ItemIsEnabled));
        buttonNamed(dialog, "Открыть")->click();
        QVERIFY(dialog->isVisible());
        QVERIFY(window.openDocuments.empty());
        // Scanning follows its command.
        QCOMPARE(buttonNamed(dialog, "Сканер")->isEnabled(),
            window.commands().command(QStringLiteral("scanner"))->isEnabled());
        buttonNamed(dialog, "Отмена")->click();
    }

    // With the recent list turned off: the notice, the clear button
    // disabled, nothing to open.
    void recentListTurnedOff()
    {
        QSettings().setValue("doc/rememberRecent", false);
        // A file is stored as well, so the notice can only come from the switch and not from an
        // empty list.
        QSettings().setValue("recentFiles", QStringList { pdf("d.pdf") });
        MainWindow window;
        window.opening()->showOpenPdfDialog();
        QDialog *dialog = lastAppDialog(window);
        auto *list = dialog->findChild<QListWidget *>("RecentFilesList");
        QCOMPARE(itemTexts(list), QStringList { "Недавние файлы отключены в настройках" });
        QVERIFY(!buttonNamed(dialog, "Очистить список")->isEnabled());
        list->setCurrentRow(0);
        buttonNamed(dialog, "Открыть")->click();
        QVERIFY(window.openDocuments.empty());
        dialog->close();
    }

    // A folder's PDFs, mixed case, sorted by name; the stored list is left
    // alone. "Выбрать PDF..." opens the chosen file.
    void folderAndChooser()
    {
        // A folder of its own, because m_dir collects the PDFs of the other tests.
        QTemporaryDir folder;
        for (const char *name : { "beta.pdf", "Alpha.PDF", "gamma.pdf" })
            QVERIFY(!testsupport::copyFixture("text.pdf", folder.filePath(name)).isEmpty());
        // A directory with a PDF's name, and below it a text file: neither may show up among the
        // three names expected later.
        QVERIFY(QDir(folder.path()).mkdir("sub.pdf"));
        QFile note(folder.filePath("note.txt"));
        QVERIFY(note.open(QIODevice::WriteOnly));
        note.close();
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        window.opening()->showOpenPdfDialog();
        QDialog *dialog = lastAppDialog(window);
        // Queued before the click, since the folder question is asked while the click is being
        // handled.
        prompts.answer(folder.path());
        buttonNamed(dialog, "Открыть папку")->click();
        QCOMPARE(prompts.asked.back().title, QStringLiteral("Открыть папку с PDF"));
        auto *list = dialog->findChild<QListWidget *>("RecentFilesList");
        QStringList names;
        for (int i = 0; i < list->count(); ++i)
            names << QFileInfo(list->item(i)->data(Qt::UserRole).toString()).fileName();
        QCOMPARE(names, (QStringList { "Alpha.PDF", "beta.pdf", "gamma.pdf" }));
        QCOMPARE(list->currentRow(), 0);
        QVERIFY(dialog->isVisible());
        QVERIFY(!QSettings().contains("recentFiles"));

        prompts.answer(folder.filePath("gamma.pdf"));
        QPointer<QDialog> guard(dialog);
        buttonNamed(dialog, "Выбрать PDF...")->click();
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(window.openDocuments.size(), size_t(1));
        QCOMPARE(QSettings().value("recentFiles").toStringList(),
            QStringList { folder.filePath("gamma.pdf") });
    }

    // A file opened under two spellings (a link and the file) is listed
    // once, and a list stored with duplicates shows each file once.
    void recentFilesNeverTwice()
    {
        const QString real = pdf("real.pdf");
        const QString link = m_dir.filePath("link.pdf");
        QVERIFY(QFile::link(real, link));
        MainWindow window;
        QVERIFY(window.openFile(link));
        QVERIFY(window.closeDocumentAt(0));
        QVERIFY(window.openFile(real));
        QCOMPARE(QSettings().value("recentFiles").toStringList(), QStringList { real });

        // Three spellings of one file must give one row. Tidying the path text is enough for
        // "/./real.pdf", but link.pdf matches only once the link itself is resolved.
        QSettings().setValue(
            "recentFiles", QStringList { real, link, m_dir.path() + "/./real.pdf" });
        window.opening()->showOpenPdfDialog();
        QDialog *dialog = lastAppDialog(window);
        QCOMPARE(dialog->findChild<QListWidget *>("RecentFilesList")->count(), 1);
        dialog->close();
    }

    // [a.png, b.pdf, c.png] with "Открыть как новый документ": a.png is
    // imported before b.pdf opens, c.png after the last question.
    void dropOpensBetweenImports()
    {
        const QString a = picture("a.png");
        const QString b = pdf("b.pdf");
        const QString c = picture("c.png");
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        record(window);
        // Answers are button positions: 0 adds the PDF as pages, 1 opens it as a new document, 2
        // skips it.
        prompts.answer(1);
        drop(window, { QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(c) });
        QCOMPARE(
            m_calls, (QStringList { "import a.png at -1", "open b.pdf", "import c.png at -1" }));
        // Three files but one question: pictures are imported without asking.
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("pdfFile"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("PDF файл"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Что сделать с \"b.pdf\"?"));
        QCOMPARE(window.openDocuments.size(), size_t(1));
    }

    // Two PDFs added as pages (one named in capitals) are imported together
    // in drop order after both questions; "Отмена" skips; remote URLs and
    // nothing but them do nothing.
    void dropAddsPdfsAsPages_data()
    {
        QTest::addColumn<QList<int>>("answers");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("both as pages")
            << QList<int> { 0, 0 } << QStringList { "import x.pdf,Y.PDF,e.png at -1" };
        QTest::newRow("first skipped")
            << QList<int> { 2, 0 } << QStringList { "import Y.PDF,e.png at -1" };
        // x.pdf is waiting as pages when Y.PDF is to be opened, so it is imported first; e.png
        // comes after the open and forms a second import.
        QTest::newRow("second opened") << QList<int> { 0,
            1 } << QStringList { "import x.pdf at -1", "open Y.PDF", "import e.png at -1" };
    }

    void dropAddsPdfsAsPages()
    {
        QFETCH(QList<int>, answers);
        QFETCH(QStringList, calls);
        const QString x = pdf("x.pdf");
        const QString y = pdf("Y.PDF");
        const QString e = picture("e.png");
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        record(window);
        for (int answer : answers)
            prompts.answer(answer);
        // The remote URL sits between the two PDFs on purpose: it must neither raise a question
        // nor split x.pdf and Y.PDF into separate imports.
        drop(window,
            { QUrl::fromLocalFile(x), QUrl("https://example.org/z.pdf"), QUrl::fromLocalFile(y),
                QUrl::fromLocalFile(e) });
        QCOMPARE(m_calls, calls);
        QCOMPARE(prompts.asked.size(), size_t(2));
        QCOMPARE(prompts.asked[1].text, QStringLiteral("Что сделать с \"Y.PDF\"?"));

        m_calls.clear();
        // drop() also checks the enter event, so a drag of nothing but remote URLs is accepted and
        // then has no effect.
        drop(window, { QUrl("https://example.org/only.pdf") });
        QVERIFY(m_calls.isEmpty());
        QCOMPARE(prompts.asked.size(), size_t(2));
    }

    // With the import service unhooked, dropped pictures are refused with one
    // notice naming them; a drag without URLs is not accepted.
    void dropWithoutImportService()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        // Makes sure the window came with an importer, so that clearing it below really changes
        // something.
        QVERIFY(window.opening()->pageImporter);
        window.opening()->pageImporter = nullptr;
        drop(window,
            { QUrl::fromLocalFile(picture("f.png")), QUrl::fromLocalFile(picture("g.png")) });
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("info"));
        QCOMPARE(prompts.asked[0].text,
            QStringLiteral("Импорт файлов как страниц пока недоступен:\nf.png\ng.png"));
        QVERIFY(window.openDocuments.empty());

        // Built by hand because drop() requires the enter event to be accepted, and here it must
        // be refused.
        QMimeData text;
        text.setText("words");
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&window, &enter);
        QVERIFY(!enter.isAccepted());
    }
};

// Supplies main() with the application object. The .moc include after it is needed because a class
// with Q_OBJECT is declared in a .cpp file.
QTEST_MAIN(TestOpenDrop)
#include "tst_opendrop.moc"
