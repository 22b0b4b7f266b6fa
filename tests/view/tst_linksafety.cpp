// Following links that leave the document: which targets open at once,
// which are shown to the user first, which are refused, and that a refused
// or declined target never reaches the desktop.

#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "tests/support/urlrecorder.h"
#include "view/linksafety.h"

#include <QtTest>

class TestLinkSafety : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Every scheme the tests use stands in for the desktop, so nothing
    // reaches the real one even when a rule fails.
    UrlRecorder m_recorder { { "http", "https", "mailto", "file", "ftp", "ctan", "javascript",
        "data", "vbscript", "ms-msdt" } };

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qApp->setProperty("uiLanguage", QStringLiteral("ru"));
        QFile script(m_dir.filePath("tool"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n");
        script.close();
        script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
        QFile doc(m_dir.filePath("notes.txt"));
        QVERIFY(doc.open(QIODevice::WriteOnly));
    }
    void init() { m_recorder.opened.clear(); }

    void assessed_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("safety");
        // Relative to the folder when it starts with "./" or "../".
        QTest::addColumn<QString>("shown");
        QTest::addColumn<bool>("withFolder");
        const int open = int(LinkSafety::OpenDirectly);
        const int ask = int(LinkSafety::AskFirst);
        const int refuse = int(LinkSafety::Refused);
        const int invalid = int(LinkSafety::Invalid);
        QTest::newRow("https") << "https://example.org/a?b=1" << open << "https://example.org/a?b=1"
                               << true;
        QTest::newRow("HTTP upper case")
            << "HTTP://example.org" << open << "HTTP://example.org" << true;
        QTest::newRow("mailto") << "mailto:someone@example.org" << open
                                << "mailto:someone@example.org" << true;
        QTest::newRow("http without host") << "http:foo" << ask << "http:foo" << true;
        QTest::newRow("other scheme")
            << "ftp://example.org/file" << ask << "ftp://example.org/file" << true;
        QTest::newRow("unknown scheme")
            << "CTAN:macros/latex" << ask << "CTAN:macros/latex" << true;
        QTest::newRow("relative file") << "sub/../notes.txt" << ask << "./notes.txt" << true;
        QTest::newRow("file url") << "file:///tmp/x.pdf" << ask << "/tmp/x.pdf" << true;
        QTest::newRow("executable file") << "tool" << refuse << "./tool" << true;
        QTest::newRow("program by suffix") << "setup.EXE" << refuse << "./setup.EXE" << true;
        QTest::newRow("launcher entry") << "file:///usr/share/applications/x.desktop" << refuse
                                        << "/usr/share/applications/x.desktop" << true;
        QTest::newRow("windows program")
            << "C:\\Tools\\run.bat" << refuse << "./C:/Tools/run.bat" << true;
        QTest::newRow("blank") << "  " << invalid << "" << true;
        QTest::newRow("relative upwards") << "../notes/a.txt" << ask << "../notes/a.txt" << true;
        QTest::newRow("script address")
            << "javascript:alert(1)" << refuse << "javascript:alert(1)" << true;
        QTest::newRow("script address in capitals")
            << "JavaScript:alert(1)" << refuse << "JavaScript:alert(1)" << true;
        QTest::newRow("data address")
            << "data:text/html,<b>x</b>" << refuse << "data:text/html,<b>x</b>" << true;
        QTest::newRow("desktop tool address")
            << "ms-msdt:/id PCWDiagnostic" << refuse << "ms-msdt:/id PCWDiagnostic" << true;
        QTest::newRow("script file address")
            << "file:///tmp/run.sh" << refuse << "/tmp/run.sh" << true;
        QTest::newRow("executable by mode") << "/bin/sh" << refuse << "/bin/sh" << true;
        QTest::newRow("relative without a folder") << "other.pdf" << invalid << "" << false;
        QTest::newRow("absolute without a folder")
            << "/srv/x/readme.txt" << ask << "/srv/x/readme.txt" << false;
    }
    void assessed()
    {
        QFETCH(QString, target);
        QFETCH(int, safety);
        QFETCH(QString, shown);
        QFETCH(bool, withFolder);
        if (shown.startsWith("./") || shown.startsWith("../"))
            shown = QDir::cleanPath(m_dir.filePath(shown));
        const ExternalLink link = assessExternalLink(target, withFolder ? m_dir.path() : QString());
        QCOMPARE(int(link.safety), safety);
        QCOMPARE(link.shown, shown);
    }

    // The links of a hostile page, as the view follows them: an address
    // without a scheme is a file beside the document and follows the file
    // rule; script and data addresses are refused like programs. Whatever is
    // answered, nothing refused reaches the desktop.
    void hostileDocumentLinks_data()
    {
        QTest::addColumn<int>("row"); // from the top of the page
        QTest::addColumn<int>("safety");
        QTest::addColumn<QString>("shown"); // "./" is the document's folder
        const int open = int(LinkSafety::OpenDirectly);
        const int ask = int(LinkSafety::AskFirst);
        const int refuse = int(LinkSafety::Refused);
        QTest::newRow("script without a scheme") << 0 << refuse << "./evil.sh";
        QTest::newRow("file without a scheme") << 1 << ask << "./notes.txt";
        QTest::newRow("javascript") << 2 << refuse << "javascript:app.alert(1)";
        QTest::newRow("javascript in capitals") << 3 << refuse << "JavaScript:alert(1)";
        QTest::newRow("data") << 4 << refuse << "data:text/html,<script>alert(1)</script>";
        QTest::newRow("vbscript") << 5 << refuse << "vbscript:msgbox(1)";
        QTest::newRow("web host without a scheme") << 6 << open << "http://www.example.org/a";
        QTest::newRow("web address") << 7 << open << "https://example.org/b";
        QTest::newRow("launched script") << 8 << refuse << "./run.sh";
        QTest::newRow("script in a folder, spaces around") << 9 << refuse << "./sub/evil.sh";
    }
    void hostileDocumentLinks()
    {
        QFETCH(int, row);
        QFETCH(int, safety);
        QFETCH(QString, shown);
        const QString file = testsupport::fixture(QStringLiteral("hostile-links.pdf"));
        const QString folder = linkFolderOf(file);
        if (shown.startsWith(QLatin1String("./")))
            shown = QDir(folder).filePath(shown.mid(2));
        PdfDocument doc;
        QVERIFY(doc.open(file));
        const PdfDocument::LinkTarget target = doc.linkAtPoint(0, QPointF(100, 790 - 30 * row));
        const QString text = linkTargetText(target);
        QVERIFY(!text.isEmpty());
        const ExternalLink link = assessExternalLink(text, folder);
        QCOMPARE(int(link.safety), safety);
        QCOMPARE(link.shown, shown);

        ScriptedPrompts prompts;
        prompts.answer(true);
        const bool opened = openExternalLink(text, folder, prompts, nullptr);
        QCOMPARE(opened, safety != int(LinkSafety::Refused));
        QCOMPARE(m_recorder.opened.isEmpty(), safety == int(LinkSafety::Refused));
    }

    void opened()
    {
        ScriptedPrompts prompts;
        // At once, without a question.
        QVERIFY(openExternalLink("https://example.org", m_dir.path(), prompts, nullptr));
        QCOMPARE(m_recorder.opened, QList<QUrl>({ QUrl("https://example.org") }));
        QVERIFY(prompts.asked.empty());

        // Asked first, showing the resolved file; declined opens nothing.
        QVERIFY(!openExternalLink("notes.txt", m_dir.path(), prompts, nullptr));
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("question"));
        QVERIFY(prompts.asked[0].text.contains(m_dir.filePath("notes.txt")));
        QCOMPARE(m_recorder.opened.size(), 1);
        prompts.answer(true);
        QVERIFY(openExternalLink("notes.txt", m_dir.path(), prompts, nullptr));
        QCOMPARE(m_recorder.opened.last(), QUrl::fromLocalFile(m_dir.filePath("notes.txt")));

        // A program is refused with a notice naming it, never asked about.
        prompts.asked.clear();
        prompts.answer(true);
        QVERIFY(!openExternalLink("tool", m_dir.path(), prompts, nullptr));
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("warning"));
        QVERIFY(prompts.asked[0].text.contains(m_dir.filePath("tool")));
        QCOMPARE(m_recorder.opened.size(), 2);
    }

    // A link that cannot be opened says so instead of doing nothing: an
    // address the desktop has no program for, a relative file of a document
    // that has no folder.
    void failureIsTold_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown");
        QTest::newRow("nothing opens the scheme")
            << "qorl-nowhere://example.org/x" << m_dir.path() << "qorl-nowhere://example.org/x";
        QTest::newRow("relative file, no folder") << "notes.txt" << QString() << "notes.txt";
    }
    void failureIsTold()
    {
        QFETCH(QString, target);
        QFETCH(QString, folder);
        QFETCH(QString, shown);
        ScriptedPrompts prompts;
        prompts.answer(true);
        QVERIFY(!openExternalLink(target, folder, prompts, nullptr));
        QVERIFY(!prompts.asked.empty());
        const auto &last = prompts.asked.back();
        QCOMPARE(last.kind, QStringLiteral("warning"));
        QCOMPARE(last.title, QStringLiteral("Ссылка не открыта"));
        QCOMPARE(last.text, QStringLiteral("Не удалось открыть ссылку:\n") + shown);
        QVERIFY(m_recorder.opened.isEmpty());
    }
};

QTEST_MAIN(TestLinkSafety)
#include "tst_linksafety.moc"
