// The window's keyboard: the shortcut sequences it holds, clashes among them
// and with the platform's standard keys, the view tools by key, format keys
// without an editor, undo by focus and the save key.

#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/textformatpart.h"
#include "mainwindow/windowchrome.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"

#include <QtTest>
#include <QtWidgets>

using windowtest::buttonWithIcon;

namespace {

QKeySequence native(const char *text)
{
    return QKeySequence::fromString(text, QKeySequence::NativeText);
}

// Every key sequence of every window shortcut, with the shortcuts holding it.
QMultiHash<QKeySequence, QShortcut *> windowKeys(MainWindow &window)
{
    QMultiHash<QKeySequence, QShortcut *> keys;
    for (QShortcut *shortcut : window.findChildren<QShortcut *>(Qt::FindDirectChildrenOnly)) {
        for (const QKeySequence &key : shortcut->keys()) {
            if (!key.isEmpty())
                keys.insert(key, shortcut);
        }
    }
    return keys;
}

// On the layouts the program is used with, Shift and the key below give the
// symbol above it; a shortcut spelt with the lower key and Shift is the same
// keystroke as one spelt with the upper symbol.
QKeySequence shiftedTwin(const QKeySequence &key)
{
    static const QHash<int, int> shifted = {
        { Qt::Key_Equal, Qt::Key_Plus },
        { Qt::Key_Minus, Qt::Key_Underscore },
        { Qt::Key_Comma, Qt::Key_Less },
        { Qt::Key_Period, Qt::Key_Greater },
        { Qt::Key_5, Qt::Key_Percent },
        { Qt::Key_7, Qt::Key_Ampersand },
        { Qt::Key_BracketLeft, Qt::Key_BraceLeft },
        { Qt::Key_BracketRight, Qt::Key_BraceRight },
        { Qt::Key_2, Qt::Key_At },
        { Qt::Key_0, Qt::Key_ParenRight },
    };
    const QKeyCombination combination = key[0];
    if (!(combination.keyboardModifiers() & Qt::ShiftModifier)
        || !shifted.contains(combination.key()))
        return QKeySequence();
    return QKeySequence(QKeyCombination(combination.keyboardModifiers() & ~Qt::ShiftModifier,
        Qt::Key(shifted.value(combination.key()))));
}

} // namespace

class TestShortcuts : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void windowHoldsTheSequences_data()
    {
        QTest::addColumn<QKeySequence>("key");
        for (const QKeySequence::StandardKey standard : { QKeySequence::Open, QKeySequence::Save,
                 QKeySequence::Print, QKeySequence::Find, QKeySequence::Paste, QKeySequence::Undo,
                 QKeySequence::ZoomIn, QKeySequence::ZoomOut, QKeySequence::Bold,
                 QKeySequence::Italic, QKeySequence::Underline })
            QTest::addRow("std %d", int(standard)) << QKeySequence(standard);
        for (const QKeySequence &redo : QKeySequence::keyBindings(QKeySequence::Redo))
            QTest::addRow("redo %s", qPrintable(redo.toString())) << redo;
        for (const char *text : { "Ctrl+Shift+Z", "Ctrl+Y", "Ctrl+Alt+I", "Ctrl+Shift+O", "F2",
                 "Ctrl+T", "Ctrl+Shift+I", "Ctrl+Alt+H", "Ctrl+Alt+V", "Ctrl+0", "Ctrl+2",
                 "Alt+Shift+5", "Ctrl+Shift+=", "Ctrl+Alt+=", "Ctrl+Shift+>", "Ctrl+Shift+<",
                 "Ctrl+Space", "Ctrl+L", "Ctrl+E", "Ctrl+R", "Ctrl+J", "Ctrl+Shift+L",
                 "Ctrl+Shift+7", "Ctrl+[", "Ctrl+]", "Ctrl+Alt+M", "Ctrl+Alt+S", "Ctrl+Shift+F" })
            QTest::addRow("%s", text) << native(text);
    }

    void windowHoldsTheSequences()
    {
        QFETCH(QKeySequence, key);
        MainWindow window;
        const auto keys = windowKeys(window);
        QCOMPARE(keys.values(key).size(), 1);
        QCOMPARE(keys.value(key)->context(), Qt::WindowShortcut);
    }

    void clashes()
    {
        MainWindow window;
        const auto keys = windowKeys(window);
        QList<QShortcut *> shortcuts = window.findChildren<QShortcut *>(Qt::FindDirectChildrenOnly);
        QVERIFY(shortcuts.size() >= 36);

        // No sequence belongs to two window shortcuts: that would make both
        // ambiguous and neither would fire.
        for (const QKeySequence &key : keys.uniqueKeys())
            QVERIFY2(keys.values(key).size() == 1, qPrintable(key.toString()));

        // A key spelt with Shift and the lower symbol is the same keystroke as
        // one spelt with the upper symbol. Superscript (Ctrl+Shift+=) and zoom
        // in (Ctrl++) are such a pair; every other one is free.
        QStringList twins;
        for (const QKeySequence &key : keys.uniqueKeys()) {
            const QKeySequence twin = shiftedTwin(key);
            if (!twin.isEmpty() && keys.contains(twin))
                twins << key.toString() + " ~ " + twin.toString();
        }
        QStringList expected;
        if (keys.contains(QKeySequence("Ctrl++")))
            expected << "Ctrl+Shift+= ~ Ctrl++";
        QCOMPARE(twins, expected);

        // A window key that the platform binds to a standard key other than
        // the one it stands for here. Only "add tab" (Ctrl+T, insert text)
        // is allowed: no widget of the window opens tabs by key.
        QStringList taken;
        const QMetaEnum standardKeys = QMetaEnum::fromType<QKeySequence::StandardKey>();
        const QSet<QKeySequence::StandardKey> ours = { QKeySequence::Open, QKeySequence::Save,
            QKeySequence::SaveAs, QKeySequence::Print, QKeySequence::Find, QKeySequence::Paste,
            QKeySequence::Undo, QKeySequence::Redo, QKeySequence::ZoomIn, QKeySequence::ZoomOut,
            QKeySequence::Bold, QKeySequence::Italic, QKeySequence::Underline };
        for (int i = 0; i < standardKeys.keyCount(); ++i) {
            const auto standard = QKeySequence::StandardKey(standardKeys.value(i));
            if (ours.contains(standard))
                continue;
            for (const QKeySequence &binding : QKeySequence::keyBindings(standard)) {
                if (keys.contains(binding))
                    taken << QString(standardKeys.key(i)) + " " + binding.toString();
            }
        }
        for (const QString &clash : taken)
            QVERIFY2(clash == QStringLiteral("AddTab Ctrl+T"), qPrintable(clash));
    }

    void ambiguousPlusIsSuperscriptOnlyWhileEditing()
    {
        MainWindow window;
        const auto keys = windowKeys(window);
        QShortcut *superscript = keys.value(native("Ctrl+Shift+="));
        QShortcut *zoomIn = keys.value(QKeySequence(QKeySequence::ZoomIn));
        QVERIFY(superscript && zoomIn);
        const double before = window.view->zoom;
        emit superscript->activatedAmbiguously();
        QVERIFY(window.view->zoom > before);
        QVERIFY(!window.textFormat()->superscriptButton->isChecked());

        // While text is edited the same keystroke is superscript.
        window.textFormat()->setControlsEnabled(true);
        const double zoomed = window.view->zoom;
        emit zoomIn->activatedAmbiguously();
        QVERIFY(window.textFormat()->superscriptButton->isChecked());
        QCOMPARE(window.view->zoom, zoomed);
    }

    void viewToolKeysMoveTheCheckMarks()
    {
        MainWindow window;
        QVERIFY(windowtest::showActive(window));
        QToolButton *homeHand = buttonWithIcon(window.chrome().ribbon->widget(0), "hand");
        QToolButton *homeSelect = buttonWithIcon(window.chrome().ribbon->widget(0), "select");
        QToolButton *barHand = buttonWithIcon(window.chrome().floatingBar, "hand");
        QToolButton *barSelect = buttonWithIcon(window.chrome().floatingBar, "select");
        QVERIFY(homeSelect->isChecked() && barSelect->isChecked());

        QTest::keyClick(&window, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(window.view->currentEditTool(), PdfView::EditTool::Hand);
        QVERIFY(homeHand->isChecked() && barHand->isChecked());
        QVERIFY(!homeSelect->isChecked() && !barSelect->isChecked());

        QTest::keyClick(&window, Qt::Key_V, Qt::ControlModifier | Qt::AltModifier);
        QCOMPARE(window.view->currentEditTool(), PdfView::EditTool::Select);
        QVERIFY(homeSelect->isChecked() && barSelect->isChecked() && !homeHand->isChecked());

        // The insert-text tool leaves both unchecked and checks "Текст".
        window.view->setEditTool(PdfView::EditTool::InsertText);
        QVERIFY(!homeHand->isChecked() && !homeSelect->isChecked());
        QVERIFY(!barHand->isChecked() && !barSelect->isChecked());
        QVERIFY(buttonWithIcon(window.chrome().ribbon->widget(0), "edit-text")->isChecked());

        // Ctrl+B without an active editor changes nothing.
        QVERIFY(!window.textFormat()->boldButton->isEnabled());
        QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(!window.textFormat()->boldButton->isChecked());
    }

    void formatKeysClickEnabledButtons()
    {
        MainWindow window;
        QVERIFY(windowtest::showActive(window));
        window.textFormat()->setControlsEnabled(true);
        QTest::keyClick(&window, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(window.textFormat()->boldButton->isChecked());
        // Superscript and subscript exclude each other.
        QTest::keyClick(&window, Qt::Key_Equal, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(window.textFormat()->subscriptButton->isChecked());
        window.textFormat()->superscriptButton->click();
        QVERIFY(window.textFormat()->superscriptButton->isChecked() && !window.textFormat()->subscriptButton->isChecked());
        // Grow stops at the box's maximum.
        window.textFormat()->fontSizeSpin->setValue(160);
        QTest::keyClick(&window, Qt::Key_Greater, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window.textFormat()->fontSizeSpin->value(), 160);
        QTest::keyClick(&window, Qt::Key_Less, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window.textFormat()->fontSizeSpin->value(), 159);
    }

    void undoGoesToTheFocusedField()
    {
        MainWindow window;
        auto *field = new QLineEdit(&window);
        QVERIFY(windowtest::showActive(window));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClicks(field, "abc");
        QSignalSpy viewUndo(window.commands().command("undo"), &QAction::triggered);
        window.windowChrome()->undoByFocus();
        QCOMPARE(field->text(), QString());
        window.windowChrome()->redoByFocus();
        QCOMPARE(field->text(), QStringLiteral("abc"));
        QCOMPARE(viewUndo.count(), 0);

        // Anything else: the view's history of block edits.
        window.view->setFocus();
        QTRY_VERIFY(window.view->hasFocus());
        window.commands().command("undo")->setEnabled(true);
        window.windowChrome()->undoByFocus();
        QCOMPARE(viewUndo.count(), 1);
        QCOMPARE(field->text(), QStringLiteral("abc"));
    }

    void saveKey()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(windowtest::showActive(window));
        // The placeholder document: nothing.
        QTest::keySequence(&window, QKeySequence::Save);
        QVERIFY(prompts.asked.empty());

        // A document without a file asks where to save it.
        auto document = std::make_shared<PdfDocument>();
        QVERIFY(document->createEmpty());
        QVERIFY(document->insertBlankPage(0, QSizeF(200, 200)));
        window.openDocuments.push_back({ document, QString(), 0, 1.0, 1, false });
        window.activateDocument(0);
        QTest::keySequence(&window, QKeySequence::Save);
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("save"));

        // Ctrl+Shift+S opens the chooser of forms (save under another name
        // or export) on every desktop, also where the platform binds no
        // Save As key.
        QTest::keySequence(&window, QKeySequence(QStringLiteral("Ctrl+Shift+S")));
        QVERIFY(!prompts.asked.empty());
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("saveFiltered"));
        QCOMPARE(prompts.asked.size(), size_t(2));
    }
};

QTEST_MAIN(TestShortcuts)
#include "tst_shortcuts.moc"
