// The document properties window and opening protected files: the facts
// are judged against the files themselves (header, pdffonts, qpdf), the
// password form is answered through the dialog kit's runner.

#include "app/dialogkit.h"
#include "mainwindow/dialogs/passworddialog.h"
#include "mainwindow/dialogs/propertiesdialog.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/dialogspart.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Searches all descendants of the window by exact title. The visibility test keeps a closed dialog
// that still exists as a child from being taken for an open one. The result is null when nothing
// matches, so callers verify it before use, and the pointer stays owned by the window.
QDialog *openDialog(MainWindow &window, const QString &title)
{
    for (QDialog *dialog : window.findChildren<QDialog *>()) {
        if (dialog->windowTitle() == title && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// The match is on the Russian title, so the lookup works only while the interface runs in that
// language.
QDialog *propertiesDialog(MainWindow &window)
{
    return openDialog(window, QStringLiteral("Свойства документа"));
}

// The values of the general tab, top to bottom.
QStringList generalValues(QDialog *dialog)
{
    QStringList out;
    auto *grid
        = dialog->findChild<QTabWidget *>("DialogTabs")->widget(0)->findChild<QGridLayout *>();
    // Column 1 holds the values. A row with nothing there is skipped rather than added as an empty
    // string, so an index into the result equals the row number only while every row before it has
    // a value. The cast requires a label in each filled cell.
    for (int row = 0; row < grid->rowCount(); ++row) {
        if (QLayoutItem *item = grid->itemAtPosition(row, 1))
            out << static_cast<QLabel *>(item->widget())->text();
    }
    return out;
}

// The fonts list once the pool has answered.
QStringList fontItems(QDialog *dialog)
{
    auto *list = dialog->findChild<QListWidget *>("DocumentFonts");
    // The wait keeps the event loop running, which lets the list be filled meanwhile. After 20
    // seconds the placeholder is returned instead, so the caller's comparison fails with a
    // readable text.
    if (!QTest::qWaitFor([list] { return !list->property("fontsPending").toBool(); }, 20000))
        return { QStringLiteral("(still reading)") };
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Font names as pdffonts lists them for pages first..last, subset tags
// removed and hyphens read as spaces (the way the program names families).
QStringList pdffontsFamilies(const QString &path, int first, int last)
{
    const auto result = testsupport::run(
        "pdffonts", { "-f", QString::number(first), "-l", QString::number(last), path });
    QStringList out;
    const QStringList lines = QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
    // The first two lines that pdffonts prints are the column titles and a dashed rule, so the
    // fonts start at the third.
    for (const QString &line : lines.mid(2)) {
        QString name = line.section(' ', 0, 0);
        // For "ABCDEF+Times-Bold" the plus sign is at 6, so the name is cut from 7 and becomes
        // "Times Bold". Without a plus sign indexOf gives -1, the cut starts at 0 and the whole
        // name is kept.
        name = name.mid(name.indexOf('+') + 1).replace('-', ' ');
        // One family may be embedded as several subsets, which become equal once their tags are
        // gone.
        if (!out.contains(name))
            out << name;
    }
    return out;
}

// Answers each password form in turn: a password to type and "Открыть",
// or an empty string for "Отмена"; records the error each form showed.
struct PasswordScript {
    // Taken from the front, one per form. When the list runs out the form is cancelled, so an
    // unexpected extra form ends the loop instead of waiting for input.
    QStringList answers;
    bool remember = false;
    // Gets one entry per form, an empty string where the form has no error label, so its length
    // follows the number of forms shown.
    QStringList errorsShown;
    int asked = 0;

    // Must run before the call that opens the file. The runner keeps a pointer to this object and
    // reads the answers when a form appears, so the object has to stay alive and in place while
    // the runner is installed.
    void install()
    {
        setDialogRunner([this](QDialog &dialog) {
            auto *form = qobject_cast<PasswordDialog *>(&dialog);
            // Inside the lambda a failed check marks the test as failed but returns only from the
            // lambda; the test function itself goes on.
            QVERIFY(form);
            ++asked;
            auto *error = form->findChild<QLabel *>("DialogError");
            errorsShown << (error ? error->text() : QString());
            const QString answer = answers.isEmpty() ? QString() : answers.takeFirst();
            if (answer.isEmpty()) {
                form->cancelButton()->click();
                return;
            }
            QTest::keyClicks(form->passwordEdit(), answer);
            QCOMPARE(form->passwordEdit()->echoMode(), QLineEdit::Password);
            if (remember)
                form->findChild<QCheckBox *>()->setChecked(true);
            form->openButton()->click();
        });
    }
    // Takes the runner away before the pointer it captured goes stale, also when a failed check
    // leaves the test early.
    ~PasswordScript() { setDialogRunner({}); }
};

const QString kWrongPassword = QStringLiteral("Неверный пароль. Попробуйте ещё раз.");

} // namespace

// Every test that needs a file works on its own copy under a separate name. This matters for
// passwords in particular: they are looked up by path, so one remembered in one test cannot answer
// for the file of another.
class TestDocumentDialogs : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString copyOf(const char *fixture, const QString &name)
    {
        return testsupport::copyFixture(fixture, m_dir.filePath(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << qint64(0) << "0 Б";
        QTest::newRow("under a kilobyte") << qint64(945) << "945 Б";
        QTest::newRow("one kilobyte") << qint64(1024) << "1.0 КБ";
        // 10239 / 1024 is 9.999, which ordinary rounding would show as 10.0. Values below ten keep
        // one decimal, cut off rather than rounded; from ten on there is none, so 1048575 bytes
        // give 1023 and not 1024.
        QTest::newRow("tenths round down") << qint64(10239) << "9.9 КБ";
        QTest::newRow("ten kilobytes") << qint64(10240) << "10 КБ";
        QTest::newRow("just under a megabyte") << qint64(1048575) << "1023 КБ";
        QTest::newRow("one megabyte") << qint64(1048576) << "1.0 МБ";
        QTest::newRow("one and a half") << qint64(1572864) << "1.5 МБ";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(documentproperties::fileSizeText(bytes), text);
    }

    void propertiesOfAPdf14File()
    {
        const QString path = copyOf("pdf14-fonts.pdf", "fourteen.pdf");
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(window.openFile(path));
        window.commands().command("properties")->trigger();
        QDialog *dialog = propertiesDialog(window);
        QVERIFY(dialog);
        // The window is up before the fonts are read.
        auto *list = dialog->findChild<QListWidget *>("DocumentFonts");
        // Has to be checked before anything runs the event loop, since the pending flag may be
        // cleared from then on.
        QVERIFY(list->property("fontsPending").toBool());

        const QFileInfo info(path);
        const QStringList values = generalValues(dialog);
        QCOMPARE(values.size(), 6);
        QCOMPARE(values[0], QStringLiteral("fourteen.pdf"));
        QCOMPARE(values[1], info.absolutePath());
        QCOMPARE(values[2], QStringLiteral("22"));
        QCOMPARE(values[3], documentproperties::fileSizeText(info.size()));
        QCOMPARE(values[4], info.lastModified().toString("dd.MM.yyyy HH:mm"));
        QCOMPARE(values[5], QStringLiteral("1.4"));

        // Each family of the first 20 pages once; the font of pages 21 and
        // 22 is not among them.
        const QStringList families = pdffontsFamilies(path, 1, 20);
        const QStringList late = pdffontsFamilies(path, 21, 22);
        // Guards the comparisons below: if pdffonts gave no output, the family list would be empty
        // and the loop over it would check nothing.
        QVERIFY(families.size() >= 3);
        // Confirms that the fixture really has a font found only past page 20, without which the
        // later check for its absence would prove little.
        QCOMPARE(late, QStringList { QStringLiteral("Courier") });
        const QStringList items = fontItems(dialog);
        QCOMPARE(items.size(), families.size());
        for (const QString &family : families) {
            // An item may carry a style after the family name. The added space stops a family from
            // matching a longer word that merely begins with it, and the count of exactly one
            // catches both a missing and a repeated entry.
            const auto named = [&family](const QString &item) {
                return item == family || item.startsWith(family + ' ');
            };
            QVERIFY2(std::count_if(items.begin(), items.end(), named) == 1,
                qPrintable(family + " in " + items.join(", ")));
        }
        for (const QString &item : items)
            QVERIFY2(!item.startsWith(QStringLiteral("Courier")), qPrintable(item));
        // A word set in another face inside a line counts too.
        QVERIFY2(items.contains(QStringLiteral("Palatino Roman")), qPrintable(items.join(", ")));
        // The style word is not doubled for a family that names it.
        QVERIFY2(items.contains(QStringLiteral("Times Bold")), qPrintable(items.join(", ")));

        dialog->findChild<QPushButton *>("PrimaryDialogButton")->click();
        // Polls instead of checking once, because closing may need further turns of the event
        // loop.
        QTRY_VERIFY(!propertiesDialog(window));
    }

    void propertiesWithoutADocument()
    {
        MainWindow window;
        window.dialogs()->showDocumentPropertiesDialog();
        QDialog *dialog = propertiesDialog(window);
        QVERIFY(dialog);
        // Without a file the same six rows remain, each holding a dash.
        QCOMPARE(generalValues(dialog), QStringList(6, QStringLiteral("—")));
        QCOMPARE(fontItems(dialog), QStringList { QStringLiteral("Документ не открыт") });
        for (QCheckBox *box : dialog->findChildren<QCheckBox *>()) {
            QVERIFY(!box->isChecked());
            QVERIFY(!box->isEnabled());
        }
    }

    void protectionAndPermissions_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("protection");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("plain") << "text.pdf"
                               << "Защита: нет" << true;
        QTest::newRow("restricted") << "restricted.pdf"
                                    << "Защита: пароль, шифрование 256 бит" << false;
    }

    void protectionAndPermissions()
    {
        QFETCH(QString, fixture);
        QFETCH(QString, protection);
        QFETCH(bool, allowed);
        MainWindow window;
        installScriptedPrompts(window);
        // The temporary made by qPrintable lives until the end of the full expression, so the
        // pointer stays valid throughout the copy.
        QVERIFY(window.openFile(copyOf(qPrintable(fixture), "perm-" + fixture)));
        window.dialogs()->showDocumentPropertiesDialog();
        QDialog *dialog = propertiesDialog(window);
        QVERIFY(dialog);
        // The search starts from the second tab, so labels and boxes elsewhere in the dialog are
        // not picked up.
        QWidget *security = dialog->findChild<QTabWidget *>("DialogTabs")->widget(1);
        QCOMPARE(security->findChild<QLabel *>("DialogSubtitle")->text(), protection);
        const QList<QCheckBox *> boxes = security->findChildren<QCheckBox *>();
        QCOMPARE(boxes.size(), 3);
        for (QCheckBox *box : boxes) {
            QCOMPARE(box->isChecked(), allowed);
            // Facts, not settings: a click changes nothing.
            QVERIFY(!box->isEnabled());
            QTest::mouseClick(box, Qt::LeftButton);
            QCOMPARE(box->isChecked(), allowed);
        }
        QVERIFY(!window.currentDocument->isModified());
    }

    void protectedFileAsksUntilTheRightPassword()
    {
        const QString path = copyOf("protected-u.pdf", "ask.pdf");
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        PasswordScript script;
        script.answers = { QStringLiteral("wrong"), QStringLiteral("u") };
        script.install();
        QVERIFY(window.openFile(path));
        QCOMPARE(script.asked, 2);
        // The first form opens without an error; "wrong" brings up a second one carrying the
        // message, and "u" is accepted there.
        QCOMPARE(script.errorsShown, (QStringList { QString(), kWrongPassword }));
        QVERIFY(prompts.asked.empty());
        QCOMPARE(window.openDocuments.size(), size_t(1));
        QCOMPARE(window.currentDocument->pageCount(), 22);

        window.dialogs()->showDocumentPropertiesDialog();
        QDialog *dialog = propertiesDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QTabWidget *>("DialogTabs")
                     ->widget(1)
                     ->findChild<QLabel *>("DialogSubtitle")
                     ->text(),
            QStringLiteral("Защита: пароль, шифрование 256 бит"));
        // Index 5 is the PDF version row. value() gives an empty string for a short list, so a
        // missing row fails the comparison instead of reading out of range.
        QCOMPARE(generalValues(dialog).value(5), QStringLiteral("1.7"));
    }

    void cancelOpensNothing()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        PasswordScript script;
        // The empty second answer presses the cancel button on the form that follows the wrong
        // password, hence two forms in total.
        script.answers = { QStringLiteral("wrong"), QString() };
        script.install();
        QVERIFY(!window.openFile(copyOf("protected-u.pdf", "cancel.pdf")));
        QCOMPARE(script.asked, 2);
        QVERIFY(window.openDocuments.empty());
        // The current document pointer is dereferenced with no file open, so it must stay non-null
        // even then.
        QVERIFY(!window.currentDocument->isOpen());
        // Giving up is no failure to report.
        QVERIFY(prompts.asked.empty());
        QVERIFY(!window.isBusy());
    }

    void rememberedForThisProcessOnly_data()
    {
        QTest::addColumn<bool>("remember");
        QTest::newRow("asked again") << false;
        QTest::newRow("remembered") << true;
    }

    void rememberedForThisProcessOnly()
    {
        QFETCH(bool, remember);
        const QString path = copyOf("protected-u.pdf", QString("remember-%1.pdf").arg(remember));
        MainWindow window;
        installScriptedPrompts(window);
        PasswordScript script;
        // Two answers are ready for both rows. With the password remembered, the second opening
        // shows no form and the second answer is left unused.
        script.answers = { QStringLiteral("u"), QStringLiteral("u") };
        script.remember = remember;
        script.install();
        QVERIFY(window.openFile(path));
        QVERIFY(window.closeDocumentAt(0));
        QVERIFY(window.openFile(path));
        QCOMPARE(script.asked, remember ? 1 : 2);
        QCOMPARE(sessionpasswords::find(path).isEmpty(), !remember);
    }

    void passwordCommandOpensAChosenFile()
    {
        const QString path = copyOf("protected-u.pdf", "command.pdf");
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        // Queued before the command is triggered, because the file prompt takes its answer while
        // the command runs. The password form is counted separately, by the script.
        prompts.answer(path);
        PasswordScript script;
        script.answers = { QStringLiteral("u") };
        script.install();
        QVERIFY(window.commands().command("password")->isEnabled());
        window.commands().command("password")->trigger();
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("open"));
        QCOMPARE(script.asked, 1);
        QCOMPARE(window.openDocuments.size(), size_t(1));
        QCOMPARE(window.openDocuments[0].path, path);
    }
};

// The class is declared in this source file, so the generated moc code has to be included after
// it.
QTEST_MAIN(TestDocumentDialogs)
#include "tst_documentdialogs.moc"
