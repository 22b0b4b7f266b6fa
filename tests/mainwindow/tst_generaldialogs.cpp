// The about box and the special-characters palette, driven through the
// window's commands.

#include "mainwindow/dialogs/aboutdialog.h"
#include "mainwindow/dialogs/symbolsdialog.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/dialogspart.h"
#include "mainwindow/parts/savingpart.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Matches the exact title and skips hidden dialogs, so a box that was closed but not yet deleted
// is not counted. The list is empty when nothing matches.
QList<QDialog *> visibleDialogs(MainWindow &window, const QString &title)
{
    QList<QDialog *> out;
    for (QDialog *dialog : window.findChildren<QDialog *>()) {
        if (dialog->windowTitle() == title && dialog->isVisible())
            out << dialog;
    }
    return out;
}

// The characters of one tab of the palette, in order.
QStringList tabCharacters(QDialog *palette, int tab)
{
    auto *tabs = palette->findChild<QTabWidget *>("SymbolTabs");
    QStringList out;
    // The search is recursive, so buttons nested in layouts or scroll areas of the tab are found;
    // the object name keeps other push buttons out.
    const auto buttons = tabs->widget(tab)->findChildren<QPushButton *>("SymbolButton");
    // Children come in creation order, which is the grid order.
    for (QPushButton *button : buttons)
        out << button->text();
    return out;
}

// PRETTY_NAME of os-release, read without Qt.
QString prettyNameFromOsRelease()
{
    // The second path is tried when the first cannot be opened, and also when it opens but has no
    // matching line.
    for (const char *path : { "/etc/os-release", "/usr/lib/os-release" }) {
        QFile file(QString::fromLatin1(path));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &line : file.readAll().split('\n')) {
            // The prefix is 12 characters long, so PRETTY_NAME="Some Linux 1" gives Some Linux 1
            // once the quotes are removed.
            if (line.startsWith("PRETTY_NAME="))
                return QString::fromUtf8(line.mid(12)).remove('"');
        }
    }
    return {};
}

} // namespace

class TestGeneralDialogs : public QObject
{
    Q_OBJECT
private:
    // Holds the PDF copies the click tests open, so saving never touches the fixtures; the folder
    // goes away with the test object.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
        // The about box test expects exactly this version in the subtitle, so it has to be set
        // before any box is built.
        QCoreApplication::setApplicationVersion(QStringLiteral("1.0.26"));
    }

    void aboutNamesVersionAndSystem()
    {
        MainWindow window;
        // The box is looked up after trigger() returns, which works only while the command shows
        // it without blocking.
        window.commands().command("about")->trigger();
        const QList<QDialog *> boxes = visibleDialogs(window, QStringLiteral("О программе"));
        // A failed QCOMPARE leaves the test, so first() below is not reached with an empty list.
        QCOMPARE(boxes.size(), 1);
        QDialog *box = boxes.first();
        QCOMPARE(
            box->findChild<QLabel *>("DialogTitle")->text(), QStringLiteral("КОРЛ PDF Редактор"));
        const QString system = prettyNameFromOsRelease();
        // With an empty name the subtitle comparison could pass without showing any system at all.
        QVERIFY(!system.isEmpty());
        QCOMPARE(box->findChild<QLabel *>("DialogSubtitle")->text(),
            QStringLiteral("QorlPDF Suite · версия 1.0.26 · ") + system);

        // The components this build is made of, and none it lacks.
        const QString text = box->findChild<QTextBrowser *>("AboutText")->toPlainText();
        for (const char *present : { "Qt 6", "PDFium", "Tesseract OCR", "Leptonica", "zlib" })
            QVERIFY2(text.contains(QLatin1String(present)), present);
        for (const char *absent : { "SANE", "OpenSSL", "libzip", "CryptoPro", "Rutoken" })
            QVERIFY2(!text.contains(QLatin1String(absent)), absent);
    }

    void aboutLinksTheConfiguredManifest()
    {
        qputenv("QORL_UPDATE_URL", "https://updates.invalid/manifest.json");
        const QString html = aboutbox::html();
        // Unset before the checks, because a failing QVERIFY returns at once and would leave the
        // variable set for later tests.
        qunsetenv("QORL_UPDATE_URL");
        QVERIFY(
            html.contains(QStringLiteral("<a href=\"https://updates.invalid/manifest.json\">")));
        // The second call must read the environment again: with the variable gone, the text has no
        // link of any kind.
        QVERIFY(!aboutbox::html().contains(QStringLiteral("<a href")));
    }

    void aboutBoxesCloseIndependently()
    {
        MainWindow window;
        window.dialogs()->showAboutDialog();
        // Asked for again while the first box is open, the command has to add a second box, not
        // bring the first one forward.
        window.dialogs()->showAboutDialog();
        const QList<QDialog *> boxes = visibleDialogs(window, QStringLiteral("О программе"));
        QCOMPARE(boxes.size(), 2);
        // QPointer turns null when its dialog is destroyed, which is what lets the test observe
        // the deletion; a plain pointer would dangle.
        QPointer<QDialog> first = boxes[0];
        QPointer<QDialog> second = boxes[1];
        first->findChild<QPushButton *>("PrimaryDialogButton")->click();
        QTRY_VERIFY(first.isNull()); // deleted on close
        QVERIFY(second && second->isVisible());
        // This box is closed directly and the first by its button; both ways must end in deletion.
        second->close();
        QTRY_VERIFY(second.isNull());
    }

    void allTabOffersEachDrawableCharacterOnce()
    {
        MainWindow window;
        window.commands().command("special-characters")->trigger();
        const QList<QDialog *> palettes
            = visibleDialogs(window, QStringLiteral("Специальные символы"));
        QCOMPARE(palettes.size(), 1);
        QDialog *palette = palettes.first();
        auto *tabs = palette->findChild<QTabWidget *>("SymbolTabs");
        QCOMPARE(tabs->count(), 5);
        QCOMPARE(tabs->tabText(0), QStringLiteral("Все"));

        const QStringList all = tabCharacters(palette, 0);
        QVERIFY(all.size() > 100);
        QCOMPARE(all.first(), QStringLiteral("№"));
        // A set drops duplicates, so equal sizes mean that no character is repeated.
        QCOMPARE(QSet<QString>(all.begin(), all.end()).size(), all.size());
        QCOMPARE(all.count(QStringLiteral("–")), 1); // popular and in U+2000..U+206F

        // Drawability depends on the palette's own font, so the count above has only a lower bound
        // and each character is checked against these metrics.
        const QFontMetrics metrics(palette->font());
        for (const QString &text : all) {
            // A character above U+FFFF takes two QChars, so the whole code point is read; empty
            // text would give 0.
            const char32_t code = text.toUcs4().value(0);
            QVERIFY2(metrics.inFontUcs4(code), qPrintable(text));
            QVERIFY2(!text.trimmed().isEmpty(), qPrintable(QString::number(code, 16)));
            QVERIFY(code != 0x25A1 && code != 0xFFFD);
            // Format characters are invisible yet survive trimmed(): U+200B, for one, passes the
            // blank check above and is caught here.
            const auto category = QChar::category(code);
            QVERIFY(category != QChar::Other_Format && category != QChar::Other_NotAssigned);
        }
        // No-break space and the spaces of U+2000..U+200A are never offered.
        for (char32_t space : { 0x00A0, 0x2000, 0x2007, 0x200A, 0x202F, 0x205F })
            QVERIFY(!all.contains(QString::fromUcs4(&space, 1)));

        // The fixed tabs show their lists whole; "Все" only what the font
        // draws of them.
        const auto &groups = specialcharacters::groups();
        // Tab 0 is the combined one, so tab 1 is compared with groups[0] and tab 4 with groups[3],
        // order included.
        for (int tab = 1; tab < tabs->count(); ++tab) {
            const QStringList fixed = tabCharacters(palette, tab);
            QCOMPARE(fixed, groups[tab - 1].characters);
            for (const QString &text : fixed)
                QCOMPARE(all.contains(text), metrics.inFontUcs4(text.toUcs4().value(0)));
        }
    }

    void clickWithoutAnEditorChangesNothing()
    {
        const QString path = testsupport::copyFixture("text.pdf", m_dir.filePath("click.pdf"));
        MainWindow window;
        installScriptedPrompts(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.openFile(path));
        window.dialogs()->showSpecialCharactersDialog();
        QDialog *palette = visibleDialogs(window, QStringLiteral("Специальные символы")).value(0);
        QVERIFY(palette);
        QPushButton *button = palette->findChild<QPushButton *>("SymbolButton");
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Откройте текстовый блок для вставки символа"));
        // Neither the document nor the view's pending block edits may change; an inserted
        // character would show up in the second flag before any save.
        QVERIFY(!window.currentDocument->isModified());
        QVERIFY(!window.view->ocrBlocksDirty);
        // The palette stays for the next character.
        QVERIFY(palette->isVisible());
    }

    // With a block being edited the character goes in at the cursor, and
    // after the edits are committed and saved the file holds it.
    void clickTypesIntoTheActiveBlock()
    {
        const QString path
            = testsupport::copyFixture("edit-paragraphs.pdf", m_dir.filePath("symbol.pdf"));
        {
            // The inner scope destroys the window before the external tools read the saved file.
            MainWindow window;
            installScriptedPrompts(window);
            window.resize(1200, 900);
            QVERIFY(windowtest::showActive(window));
            QVERIFY(window.openFile(path));
            window.onToggleEditMode();
            QVERIFY(window.records().editMode);
            QVERIFY(window.loadNativeTextLayerForPage(0, true));
            PdfView *view = window.view;
            // Stays -1 when no block matches, which is checked before it is used as an index. With
            // several matches the last one wins.
            int alpha = -1;
            for (int i = 0; i < int(view->ocrBlocks.size()); ++i) {
                if (view->ocrBlocks[size_t(i)].text.contains("Alpha paragraph"))
                    alpha = i;
            }
            QVERIFY(alpha >= 0);
            QTest::mouseClick(
                view->viewport(), Qt::LeftButton, {}, view->ocrBlockScreenRect(alpha).center());
            QTextEdit *editor = view->activeTextEditor();
            QVERIFY(editor);
            // The click leaves the cursor somewhere inside the block. Going to the start and then
            // to the end of that line puts it right after "with words", where the character is
            // expected.
            editor->moveCursor(QTextCursor::Start);
            editor->moveCursor(QTextCursor::EndOfLine);

            window.dialogs()->showSpecialCharactersDialog();
            QDialog *palette
                = visibleDialogs(window, QStringLiteral("Специальные символы")).value(0);
            QVERIFY(palette);
            // Searching only tab 0 makes the first button the "№" that opens the combined list.
            QPushButton *numero = palette->findChild<QTabWidget *>("SymbolTabs")
                                      ->widget(0)
                                      ->findChild<QPushButton *>("SymbolButton");
            QCOMPARE(numero->text(), QStringLiteral("№"));
            QTest::mouseClick(numero, Qt::LeftButton);
            QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Вставлен символ: №"));
            // The block's text already has the character while the editor is still open, before
            // anything is saved.
            QVERIFY(view->ocrBlocks[size_t(alpha)].text.contains(QStringLiteral("with words№")));
            QVERIFY(view->ocrBlocksDirty);
            // Saving starts with the edit still pending, so it has to write the block's new text
            // into the file itself.
            QVERIFY(window.saving()->saveCurrentDocument());
        }
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);
        // simplified() folds line breaks and runs of spaces into single spaces, so the tool's
        // layout cannot split the phrase searched for.
        const QString text = testsupport::pdftotext(path).simplified();
        QVERIFY2(text.contains(QStringLiteral("with words№")), qPrintable(text));
    }
};

// Supplies main() with the application object the widgets need; the moc include after it is
// required because the Q_OBJECT class lives in a source file.
QTEST_MAIN(TestGeneralDialogs)
#include "tst_generaldialogs.moc"
