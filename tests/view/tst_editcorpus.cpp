// Block edits on third-party pages, judged by independent tools through the
// editing harness: each case deletes, retypes or drags one block of a real
// manual's page and requires that the commit was accepted, that no ink
// changed outside the block's old and new places, that every word of the
// other blocks stays where it stood exactly once, and that qpdf finds the
// file sound with its pages and outline unchanged.

#include "tests/support/testsupport.h"

#include <QtTest>

using namespace testsupport;

class TestEditCorpus : public QObject
{
    Q_OBJECT
private slots:
    void editKeepsTheRestOfThePage_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("block"); // text the block holds
        QTest::addColumn<QString>("op");
        const struct {
            const char *file, *block;
        } cases[] = {
            // A grammar listing in typewriter type under a paragraph.
            { "editcorpus-listing.pdf", "definitions_name" },
            { "editcorpus-listing.pdf", "The parser is case sensitive" },
            // A paragraph holding the ligature words "file" and "definitions".
            { "editcorpus-listing.pdf", "pkix.asn file" },
            // Option and description columns drawn by one text object each line.
            { "editcorpus-options.pdf", "--output=FILE" },
            { "editcorpus-options.pdf", "Invoking asn1Parser" },
            // A texinfo table.
            { "editcorpus-table.pdf", "DHE RSA" },
            // Standard fonts that are not embedded.
            { "editcorpus-groff.pdf", "Automake" },
            // A table row of a LibreOffice Writer export.
            { "editcorpus-office.pdf", "attendees" },
        };
        for (const auto &c : cases)
            for (const char *op : { "delete", "replace", "move" })
                QTest::addRow("%s %s %s", c.file, c.block, op) << QString::fromLatin1(
                    c.file) << QString::fromUtf8(c.block) << QString::fromLatin1(op);
    }
    void editKeepsTheRestOfThePage()
    {
        QFETCH(QString, file);
        QFETCH(QString, block);
        QFETCH(QString, op);
        const QString path = fixture(file);
        if (!QFileInfo::exists(path))
            QSKIP("fixture not made (LibreOffice missing)");
        const QString script = QDir(qEnvironmentVariable("QORL_SOURCE_DIR"))
                                   .filePath("tools/editharness/editharness.py");
        const auto r = run("python3",
            { script, "--devtool", QDir(binDir()).filePath("qorl-devtool"), "--check", path, "1",
                op, "--holding=" + block },
            180000);
        const QJsonObject result = QJsonDocument::fromJson(r.out.trimmed()).object();
        QVERIFY2(!result.isEmpty(), r.out.constData());
        QStringList failed;
        for (const QJsonValue &v : result.value("failed").toArray())
            failed << v.toString();
        QVERIFY2(failed.isEmpty(),
            qPrintable(failed.join("; ") + " — " + result.value("command").toString()));
    }

    // A contents line retyped longer: its text runs into the leader dots,
    // which on this page are set one by one, apart from the line. The dot
    // the line carried after its last word must not land on another dot.
    void longerContentsLineEatsALeaderDot()
    {
        const QString path = fixture("editcorpus-contents.pdf");
        QTemporaryDir dir;
        const QJsonArray blocks = devtool({ "nativeblocks", path, "1" }).value("blocks").toArray();
        int index = -1;
        QString text;
        for (const QJsonValue &v : blocks) {
            text = v.toObject().value("text").toString();
            if (text.contains("Selecting an Initial")) {
                index = v.toObject().value("index").toInt();
                break;
            }
        }
        QVERIFY2(index >= 0, "no contents block");
        const QString out = dir.filePath("out.pdf");
        const QJsonObject r = devtool({ "blockcommit", path, "1", out, "--replace",
            QString::number(index), QString(text).replace("Selecting", "OcOmuckgp") });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        const auto box = run("pdftotext", { "-bbox", out, "-" });
        QVERIFY(box.out.contains("OcOmuckgp"));
        // The dots on the retyped line, left edge to left edge.
        const QRegularExpression word(
            "xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">([^<]*)<");
        double lineTop = -1;
        QList<double> dots;
        for (auto m = word.globalMatch(QString::fromUtf8(box.out)); m.hasNext();) {
            const auto w = m.next();
            if (w.captured(3) == "OcOmuckgp")
                lineTop = w.captured(2).toDouble();
            else if (lineTop >= 0 && qAbs(w.captured(2).toDouble() - lineTop) < 0.5
                && w.captured(3) == ".")
                dots << w.captured(1).toDouble();
        }
        QVERIFY(dots.size() > 3);
        std::sort(dots.begin(), dots.end());
        for (int i = 1; i < dots.size(); ++i)
            QVERIFY2(dots[i] - dots[i - 1] > 4, qPrintable(QString("dots at %1 and %2")
                                                        .arg(dots[i - 1]).arg(dots[i])));
    }
};

QTEST_MAIN(TestEditCorpus)
#include "tst_editcorpus.moc"
