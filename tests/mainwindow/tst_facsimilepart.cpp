// The facsimile commands on the real window with real PDFs: one picture at
// its stored size on paper and a saved group placed on the page, committed
// and saved (pdfimages and the page content as judges); pending edits on
// another page kept; a broken group adding nothing; add and edit storing
// pictures in the library; a file handed over while the picker is open
// waiting for the command to end.

#include "mainwindow/commandtable.h"
#include "mainwindow/parts/savingpart.h"
#include "mainwindow/windowcontext.h"
#include "paint/facsimileeditordialog.h"
#include "stamps/facsimilelayout.h"
#include "stamps/facsimilelibrary.h"
#include "stamps/facsimileplacement.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"

#include "app/dialogkit.h"

#include <QRegularExpression>

#include <cmath>
#include <unistd.h>
#include <functional>

using testsupport::run;

namespace {

// Runs every dialog through `handle`, by its window title; the dialogs
// met are recorded.
class Dialogs
{
public:
    // Looked up at each dialog, so a test can replace it between commands without installing a new
    // runner. While it is unset, dialogs are rejected, which cancels them.
    std::function<void(QDialog &)> handle;
    // Titles in the order the dialogs ran. Tests clear this before a command when they need that
    // command's dialogs alone.
    QStringList titles;

    Dialogs()
    {
        // The runner captures this object's address, so the object must stay in place and outlive
        // any command that can open a dialog. The title is recorded before the handler runs, so a
        // dialog counts as met whatever the handler does with it.
        m_previous = setDialogRunner([this](QDialog &dialog) {
            titles << dialog.windowTitle();
            if (handle)
                handle(dialog);
            else
                dialog.reject();
        });
    }
    // Puts back the runner found on construction. Nested instances therefore have to end in
    // reverse order, which plain local variables do.
    ~Dialogs() { setDialogRunner(m_previous); }

private:
    DialogRunner m_previous;
};

// Writes one flat colour without an alpha channel. The folder is created first because init()
// removes the whole library before each test.
bool writePng(const QString &path, const QSize &size, const QColor &colour)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// Every "a b c d e f cm /Name Do" of the file's pages, uncompressed by qpdf:
// each image's rectangle with its top-left corner measured from the top of
// a page `pageHeight` high.
QList<QRectF> placedImages(const QString &pdf, double pageHeight, const QString &scratch)
{
    // qpdf writes the page content as plain text into `scratch`, where the pattern can read it.
    // Any exit code but 0, warnings included, gives an empty list, which the callers' count checks
    // then report.
    if (run("qpdf", { "--qdf", "--object-streams=disable", pdf, scratch }).exitCode != 0)
        return {};
    const QString text = QString::fromLatin1(testsupport::readAll(scratch));
    // The matrix has to stand directly before the Do operator. An image drawn with other operators
    // in between isn't matched.
    static const QRegularExpression drawn(
        R"(([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+cm\s+/[\w.]+\s+Do)");
    QList<QRectF> out;
    auto it = drawn.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        // Width and height come from a and d of the matrix, while b and c are matched but not
        // used. The rectangle is therefore right only for upright images with positive scales.
        const double w = m.captured(1).toDouble(), h = m.captured(4).toDouble();
        const double x = m.captured(5).toDouble(), y = m.captured(6).toDouble();
        // PDF measures y upwards from the bottom of the page, QRectF here downwards from the top.
        // On a page 841.89 high, an image 42.52 high at y 399.68 gets its top at 841.89 - 399.68 -
        // 42.52 = 399.69.
        out << QRectF(x, pageHeight - y - h, w, h);
    }
    return out;
}

// Counts the rows of pdfimages for one page, numbered from 1. The first two lines are the column
// heads and a rule, hence the mid(2). Soft masks have rows of their own, so a picture stored with
// one would count twice.
int imagesOnPage(const QString &pdf, int page)
{
    const QStringList lines = QString::fromLatin1(run("pdfimages", { "-list", pdf }).out)
                                  .split('\n', Qt::SkipEmptyParts)
                                  .mid(2);
    int count = 0;
    for (const QString &line : lines)
        if (line.simplified().section(' ', 0, 0).toInt() == page)
            ++count;
    return count;
}

// Compares position and size one by one, in points. The default tolerance of 0.05 point is about
// 0.02 mm, enough to absorb coordinates rounded to two decimals.
bool near(const QRectF &a, const QRectF &b, double tolerance = 0.05)
{
    return std::fabs(a.x() - b.x()) <= tolerance && std::fabs(a.y() - b.y()) <= tolerance
        && std::fabs(a.width() - b.width()) <= tolerance
        && std::fabs(a.height() - b.height()) <= tolerance;
}

// Text for failure messages, so a wrong placement shows its x, y, width and height.
QString describe(const QList<QRectF> &rects)
{
    QStringList out;
    for (const QRectF &r : rects)
        out << QString("(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    return out.join(' ');
}

// The picker's own list entries, chosen in the dialog.
void choose(QDialog &picker, int tab, const QList<int> &rows)
{
    // Tab 0 holds single pictures, tab 1 saved groups. The tab is switched before selecting, as
    // the lists sit on different tabs; a picker without tabs is accepted too.
    if (auto *tabs = picker.findChild<QTabWidget *>("FacsimileTabs"))
        tabs->setCurrentIndex(tab);
    auto *list = picker.findChild<QListWidget *>(tab == 1 ? "FacsimileGroupsList" : "FacsimileImagesList");
    // Drops whatever the picker selected by itself, so that exactly `rows` are chosen. The rows
    // must exist in the list.
    list->clearSelection();
    for (int row : rows)
        list->item(row)->setSelected(true);
    picker.accept();
}


// Makes a folder refuse new files (and renames into it), for the superuser
// too, or lets it take them again.
inline bool refuseNewFiles(const QString &folder, bool refuse)
{
    // Permission bits don't stop the superuser, so root sets the immutable flag instead. That
    // needs chattr and a file system that supports the flag; otherwise the result is false and the
    // calling test fails.
    if (getuid() == 0)
        return testsupport::run("chattr", { refuse ? "+i" : "-i", folder }).exitCode == 0;
    // Without the write bit no entry can be created, renamed or removed in the folder. Files
    // already there can still be written in place, so a caller has to compare their bytes to know
    // they survived.
    return QFile::setPermissions(folder,
        refuse ? QFile::ReadOwner | QFile::ExeOwner
               : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Each test fills the picture library, opens its own main window on a copy of a fixture, triggers
// a command through the command table and answers its dialogs through Dialogs. Results are read
// from the status line, the view's blocks and, after a save, the PDF on disk.
class TestFacsimilePart : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // The program's own library folder, not a folder inside m_dir, so the pictures written here
    // are the ones the commands find.
    QString library() const { return facsimileDir(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void init()
    {
        // Pictures and facsimile settings outlive a window, so both are cleared before every test
        // and every data row. Without this, row 0 of a picker could be a picture left by an
        // earlier test.
        QDir(library()).removeRecursively();
        QSettings().remove("facsimile");
    }

    void commandsAvailable()
    {
        MainWindow window;
        for (const char *name : { "signature", "facsimile-add", "facsimile-edit" }) {
            // No document is open here, so the commands have to be enabled even in an empty
            // window.
            QAction *command = window.commands().command(name);
            QVERIFY2(command && command->isEnabled(), name);
            QVERIFY(!window.commands().unavailable().contains(command));
        }
    }

    void singlePictureAtStoredSize_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSizeF>("storedMm");
        QTest::addColumn<QRectF>("placed"); // points, from the page's top-left
        // The 3:1 picture is fitted into its 45 x 18 mm box with its proportions kept: 45 x 15 mm,
        // or 127.56 x 42.52 points. It is centred on an A4 page: 233.86 + 127.56 / 2 = 297.64,
        // half of 595.28.
        QTest::newRow("signature 45 x 18")
            << QSize(900, 300) << QSizeF(45, 18) << QRectF(233.86, 399.69, 127.56, 42.52);
        // 300 mm is wider than the page, so the picture shrinks to 0.9 of the page width: 0.9 x
        // 595.28 = 535.75 points. That leaves 29.76 points on each side.
        QTest::newRow("square beyond the page")
            << QSize(300, 300) << QSizeF(300, 300) << QRectF(29.76, 153.07, 535.75, 535.75);
    }
    void singlePictureAtStoredSize()
    {
        QFETCH(QSize, pixels);
        QFETCH(QSizeF, storedMm);
        QFETCH(QRectF, placed);
        const QString picture = QDir(library()).filePath("pen.png");
        QVERIFY(writePng(picture, pixels, Qt::darkBlue));
        // Stored before the command runs, because the command takes the picture's size in
        // millimetres from here.
        saveFacsimilePlacement(picture, { "custom", storedMm.width(), storedMm.height() });

        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = windowtest::showWithCopy(window, m_dir, "text.pdf", "single.pdf");
        QVERIFY(!path.isEmpty());
        Dialogs dialogs;
        dialogs.handle = [](QDialog &picker) { choose(picker, 0, { 0 }); };
        window.commands().command("signature")->trigger();
        QCOMPARE(dialogs.titles, QStringList({ "Выбрать факсимиле" }));
        QVERIFY(prompts.asked.empty());
        QCOMPARE(window.chrome().statusLabel->text(),
            QString("Добавлено отдельных картинок: 1, страница 1"));
        QVERIFY(window.records().editMode);
        QVERIFY(!window.isBusy());

        // The tools below read the file on disk, so the new block has to be saved first.
        QVERIFY(window.saving()->saveCurrentDocument());
        QCOMPARE(imagesOnPage(path, 1), 1);
        const double pageHeight = window.currentDocument->pageSize(0).height();
        const QList<QRectF> images = placedImages(path, pageHeight, m_dir.filePath("qdf.pdf"));
        QCOMPARE(images.size(), 1);
        QVERIFY2(near(images.first(), placed), qPrintable(describe(images)));
    }

    // A saved group: every picture a block of its own where the layout puts
    // it; edits pending on another page go into the document first.
    void savedGroup()
    {
        const QDir lib(library());
        QVERIFY(writePng(lib.filePath("a.png"), QSize(400, 160), Qt::red));
        QVERIFY(writePng(lib.filePath("b.png"), QSize(200, 200), Qt::darkGreen));
        QVERIFY(writePng(lib.filePath("c.png"), QSize(300, 100), Qt::blue));
        // The layout is made for an A4 sheet in millimetres. The same object later gives the
        // expected rectangles, while the command works from the saved JSON.
        FacsimileLayout group = FacsimileLayout::initial({ "a.png", "b.png", "c.png" },
            { QImage(lib.filePath("a.png")), QImage(lib.filePath("b.png")),
                QImage(lib.filePath("c.png")) },
            QSizeF(210, 297));
        QVERIFY(QDir().mkpath(lib.filePath("groups")));
        QVERIFY(group.save(lib.filePath("groups/three.json"), "Три"));

        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = windowtest::showWithCopy(window, m_dir, "writing-three.pdf", "group.pdf");
        QVERIFY(!path.isEmpty());
        QVERIFY(windowtest::pageText(path, 2).contains("Bravo page marker"));
        // Page 2's blocks deleted and left pending, page 1 current, reading mode.
        window.context().setEditMode(true);
        // The view counts pages from 0, so this is page 2. The pageText() helper and pdfimages
        // count from 1.
        QVERIFY(window.loadNativeTextLayerForPage(1, false));
        PdfView *view = window.view;
        for (int i = 0; i < int(view->ocrBlocks.size()); ++i)
            view->selectOcrBlock(i, true);
        view->deleteSelectedOcrBlocks();
        window.context().setEditMode(false);
        // Makes sure the deletion is still pending. If it had already gone into the document, the
        // test would say nothing about the command keeping it.
        QVERIFY(view->ocrBlocksDirty);
        QCOMPARE(view->ocrBlocksPage, 1);
        // The command places pictures on the current page, while the view still holds the blocks
        // of page index 1.
        view->currentPage = 0;

        Dialogs dialogs;
        dialogs.handle = [](QDialog &picker) { choose(picker, 1, { 0 }); };
        window.commands().command("signature")->trigger();
        QVERIFY(prompts.asked.empty());
        QCOMPARE(window.chrome().statusLabel->text(),
            QString("Добавлено отдельных картинок: 3, страница 1"));
        QVERIFY(window.records().editMode);
        // The view now holds the blocks of page 1, so the pending ones of page 2 had to be
        // committed before they were replaced.
        QCOMPARE(view->ocrBlocksPage, 0);

        QVERIFY(window.saving()->saveCurrentDocument());
        // "Bravo" gone from page 2 shows that the pending deletion reached the file; "Alpha" shows
        // that page 1 kept its own text.
        QVERIFY(!windowtest::pageText(path, 2).contains("Bravo"));
        QVERIFY(windowtest::pageText(path, 1).contains("Alpha"));
        QCOMPARE(imagesOnPage(path, 1), 3);
        const QSizeF page = window.currentDocument->pageSize(0);
        const QList<QRectF> wanted = group.mappedToPage(page);
        const QList<QRectF> images = placedImages(path, page.height(), m_dir.filePath("qdf3.pdf"));
        QCOMPARE(images.size(), 3);
        // The order of drawing isn't fixed by the test, so each wanted rectangle may match any
        // image. The count of three is checked beforehand.
        for (const QRectF &rect : wanted) {
            bool found = false;
            for (const QRectF &image : images)
                found = found || near(image, rect, 0.1);
            QVERIFY2(found, qPrintable(describe(images) + " / " + describe(wanted)));
        }
    }

    // Two pictures without a group: the grid on a sheet the size of the
    // page, so each keeps at most 60 x 40 mm of real size.
    void twoPicturesInGrid()
    {
        const QDir lib(library());
        QVERIFY(writePng(lib.filePath("a.png"), QSize(400, 160), Qt::red));
        QVERIFY(writePng(lib.filePath("b.png"), QSize(200, 200), Qt::green));
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "text.pdf", "grid.pdf").isEmpty());
        Dialogs dialogs;
        dialogs.handle = [](QDialog &picker) { choose(picker, 0, { 0, 1 }); };
        window.commands().command("signature")->trigger();
        QVERIFY(prompts.asked.empty());
        QCOMPARE(window.chrome().statusLabel->text(),
            QString("Добавлено отдельных картинок: 2, страница 1"));
        std::vector<QRectF> rects;
        const PdfView &view = *window.view;
        for (size_t i = 0; i < view.ocrBlocks.size(); ++i) {
            if (!view.ocrBlocks[i].isImage)
                continue;
            // Block rectangles are in points, so they can be measured without saving the document.
            rects.push_back(view.ocrBlocks[i].rect);
            // Separate blocks, never a block group.
            QCOMPARE(view.ocrGroupIds.at(i), 0);
        }
        // The page's own picture comes first; the two new blocks last.
        QVERIFY(rects.size() >= 2);
        rects.erase(rects.begin(), rects.end() - 2);
        // Points per millimetre, about 2.835. Within 60 x 40 mm, the 400 x 160 picture is limited
        // by its width and becomes 60 x 24 mm; the square one is limited by its height and becomes
        // 40 mm wide.
        const double mm = 72 / 25.4;
        QVERIFY2(std::fabs(rects[0].width() - 60 * mm) < 0.05, qPrintable(describe({ rects[0] })));
        QVERIFY(std::fabs(rects[0].height() - 24 * mm) < 0.05);
        QVERIFY(std::fabs(rects[1].width() - 40 * mm) < 0.05);
    }

    void brokenGroupAddsNothing()
    {
        const QDir lib(library());
        QVERIFY(writePng(lib.filePath("a.png"), QSize(40, 16), Qt::red));
        QVERIFY(writePng(lib.filePath("b.png"), QSize(20, 20), Qt::green));
        FacsimileLayout group = FacsimileLayout::initial(
            { "a.png", "b.png" }, { QImage(lib.filePath("a.png")), QImage(lib.filePath("b.png")) },
            QSizeF(210, 297));
        QVERIFY(QDir().mkpath(lib.filePath("groups")));
        QVERIFY(group.save(lib.filePath("groups/pair.json"), "Пара"));
        // Listed by its remaining member, refused on loading.
        QVERIFY(QFile::remove(lib.filePath("b.png")));

        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "text.pdf", "broken.pdf").isEmpty());
        Dialogs dialogs;
        dialogs.handle = [](QDialog &picker) { choose(picker, 1, { 0 }); };
        window.commands().command("signature")->trigger();
        QCOMPARE(int(prompts.asked.size()), 1);
        QCOMPARE(prompts.asked[0].title, QString("Группа факсимиле"));
        QCOMPARE(prompts.asked[0].text, QString("Не найден файл группы: b.png"));
        QVERIFY(window.view->ocrBlocks.empty() || window.view->ocrBlocksPage != 0
            || !window.currentDocument->isModified());
        // The refusal has to come before any change: the document stays unmodified and the window
        // stays in reading mode.
        QVERIFY(!window.currentDocument->isModified());
        QVERIFY(!window.records().editMode);
    }

    void emptyLibraryAndNoDocument()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        window.commands().command("signature")->trigger(); // no document: nothing
        QVERIFY(prompts.asked.empty());
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "text.pdf", "empty.pdf").isEmpty());
        window.commands().command("signature")->trigger();
        QCOMPARE(int(prompts.asked.size()), 1);
        QVERIFY(prompts.asked[0].text.startsWith("Нет сохранённых факсимиле."));
        // Leaving early, with only a message shown, must also release the window's busy state.
        QVERIFY(!window.isBusy());
    }

    // A file handed over while the picker is open waits for the command.
    void fileOpenedMeanwhileWaits()
    {
        QVERIFY(writePng(QDir(library()).filePath("pen.png"), QSize(90, 30), Qt::black));
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "text.pdf", "waits.pdf").isEmpty());
        const QString other = testsupport::copyFixture("five-sheets.pdf", m_dir.filePath("later.pdf"));
        Dialogs dialogs;
        dialogs.handle = [&](QDialog &picker) {
            // Runs while the picker is still open. The call succeeds although the file is only
            // queued: its path waits in pendingOpenPaths and no second document appears.
            QVERIFY(window.openFile(other));
            QCOMPARE(window.pendingOpenPaths, QStringList({ other }));
            QCOMPARE(int(window.openDocuments.size()), 1);
            picker.reject();
        };
        window.commands().command("signature")->trigger();
        // The queued file isn't opened within the trigger itself. QTRY_COMPARE then runs the event
        // loop until the second document is there.
        QCOMPARE(int(window.openDocuments.size()), 1);
        QTRY_COMPARE(int(window.openDocuments.size()), 2);
        QVERIFY(window.pendingOpenPaths.isEmpty());
    }

    void addStoresPicture()
    {
        const QString source = m_dir.filePath("scan.signature.jpg");
        {
            QImage image(64, 32, QImage::Format_RGB32);
            image.fill(Qt::white);
            // The painter is a temporary that ends with this statement, so it has let go of the
            // image before the save.
            QPainter(&image).fillRect(8, 8, 30, 10, Qt::black);
            QVERIFY(image.save(source, "JPG"));
        }
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        prompts.answer(source).answer(source);
        QString proposed;
        Dialogs dialogs;
        dialogs.handle = [&](QDialog &dialog) {
            auto *edit = dialog.findChild<QLineEdit *>("FacsimileNameEdit");
            proposed = edit->text();
            // The slash is replaced with an underscore, so the name becomes a_b.png in the library
            // itself and not a file in a subfolder.
            edit->setText("a/b");
            dialog.accept();
        };
        window.commands().command("facsimile-add")->trigger();
        // The proposed name stops at the first dot of scan.signature.jpg, not at the last one.
        QCOMPARE(proposed, QString("scan"));
        const QString stored = QDir(library()).filePath("a_b.png");
        QVERIFY(QFileInfo::exists(stored));
        QCOMPARE(window.chrome().statusLabel->text(), QString("Факсимиле «a_b» сохранено."));
        // ImageMagick's compare prints the number of differing pixels to its error stream, hence
        // `err` below. Zero means the stored PNG holds exactly the pixels decoded from the JPEG.
        const testsupport::ToolResult ae
            = run("compare", { "-metric", "AE", source, stored, "null:" });
        QCOMPARE(QString::fromLatin1(ae.err).trimmed(), QString("0"));

        // A second add of the name replaces it.
        const QString second = m_dir.filePath("second.png");
        QVERIFY(writePng(second, QSize(10, 10), Qt::red));
        // Drops answers still queued from the first add, so the next file question gets `second`.
        prompts.answers.clear();
        prompts.answer(second);
        window.commands().command("facsimile-add")->trigger();
        QCOMPARE(QImage(stored).size(), QSize(10, 10));

        // A save that fails leaves that picture whole.
        const QByteArray before = testsupport::readAll(stored);
        QVERIFY(refuseNewFiles(library(), true));
        prompts.answer(source);
        window.commands().command("facsimile-add")->trigger();
        // The folder is opened again before anything is checked. A failing check leaves the
        // function at once, and a folder still locked would keep init() from emptying the library.
        QVERIFY(refuseNewFiles(library(), false));
        QCOMPARE(prompts.asked.back().kind, QString("warning"));
        QCOMPARE(prompts.asked.back().text, QString("Не удалось сохранить факсимиле."));
        QCOMPARE(testsupport::readAll(stored), before);

        // Not a picture: a warning, nothing stored.
        const QString text = m_dir.filePath("notes.png");
        // The name ends in .png but the content is plain text, so the refusal has to come from
        // reading the picture and not from its suffix.
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("no picture");
        notes.close();
        prompts.answer(text);
        window.commands().command("facsimile-add")->trigger();
        QCOMPARE(prompts.asked.back().text, QString("Не удалось загрузить изображение."));
        QCOMPARE(facsimileFiles(), QStringList({ "a_b.png" }));
    }

    void editNewAndExisting()
    {
        MainWindow window;
        installScriptedPrompts(window);
        QString proposed;
        bool emptyEditor = false;
        Dialogs dialogs;
        dialogs.handle = [&](QDialog &dialog) {
            // One handler serves both dialogs of the command: the editor is told by its type, the
            // name question by its line edit.
            if (auto *editor = qobject_cast<FacsimileEditorDialog *>(&dialog)) {
                // A new facsimile starts on a canvas of 900 x 520 pixels. The replacement set
                // below measures 50 x 20, so the stored file's size shows that the editor's
                // picture was the one saved.
                emptyEditor = editor->image().size() == QSize(900, 520);
                QImage painted(50, 20, QImage::Format_ARGB32_Premultiplied);
                painted.fill(Qt::magenta);
                editor->setImage(painted);
                dialog.accept();
                return;
            }
            if (auto *edit = dialog.findChild<QLineEdit *>("FacsimileNameEdit"))
                proposed = edit->text();
            dialog.accept();
        };
        // An empty library goes straight to the name question.
        window.commands().command("facsimile-edit")->trigger();
        // value(0) gives an empty string if no dialog ran, so the comparison fails instead of
        // reading past the list.
        QCOMPARE(dialogs.titles.value(0), QString("Новое факсимиле"));
        QCOMPARE(proposed, QString("факсимиле"));
        QVERIFY(emptyEditor);
        const QString stored = QDir(library()).filePath("факсимиле.png");
        QCOMPARE(QImage(stored).size(), QSize(50, 20));
        QCOMPARE(window.chrome().statusLabel->text(), QString("Факсимиле сохранено: факсимиле.png"));

        // Now the picker; its chosen picture opens in the editor.
        dialogs.titles.clear();
        bool loaded = false;
        dialogs.handle = [&](QDialog &dialog) {
            if (auto *editor = qobject_cast<FacsimileEditorDialog *>(&dialog)) {
                loaded = editor->image().size() == QSize(50, 20);
                dialog.reject();
                return;
            }
            // The picker is accepted without choosing a row, so its own starting selection
            // decides. The library holds one picture, the 50 x 20 one saved above.
            dialog.accept();
        };
        window.commands().command("facsimile-edit")->trigger();
        // Exactly the picker and the editor: an existing picture keeps its name, so no name
        // question comes between them.
        QCOMPARE(dialogs.titles.size(), 2);
        QCOMPARE(dialogs.titles[0], QString("Выбрать факсимиле"));
        QVERIFY(loaded);
    }
};

QTEST_MAIN(TestFacsimilePart)
#include "tst_facsimilepart.moc"
