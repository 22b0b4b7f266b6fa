// The compression part through a test frame: its command, the refusals
// before the window opens, and a written copy opened as a tab with the
// outcome in the status line.

#include "mainwindow/parts/compresspdfpart.h"

#include "app/dialogkit.h"
#include "app/filenames.h"
#include "export/compressiondialog.h"
#include "export/compressionworkers.h"
#include "tests/mainwindow/testwindowcontext.h"
#include "tests/support/testsupport.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

class TestCompressPart : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop-compresspart");
        qApp->setProperty("uiLanguage", "ru");
        // A search that finds nothing: the window stays on the stored options.
        QFile script(m_dir.filePath("fit.sh"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 4\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qApp->setProperty(compression::kWorkerProgramProperty, script.fileName());
    }

    void refusals()
    {
        TestWindowContext context;
        QStringList opened;
        CompressPdfPart part(context, [&](const QString &path) {
            opened << path;
            return true;
        });
        QAction *command = context.commands().command("compress-pdf");
        QVERIFY(command && command->isEnabled());
        // No document: a notice, no window.
        command->trigger();
        QCOMPARE(context.scripted.asked.size(), size_t(1));
        QCOMPARE(context.scripted.asked.back().text, "Нет открытого документа.");

        const QString copy
            = testsupport::copyFixture("compress-softmask.pdf", m_dir.filePath("doc.pdf"));
        QVERIFY(context.open(copy));
        // Pending edits that cannot be committed stop it before the window.
        context.commitAnswer = false;
        bool shown = false;
        const DialogRunner previous = setDialogRunner([&](QDialog &) { shown = true; });
        QVERIFY(!part.showCompressedPdfExportDialog(QString(), false));
        setDialogRunner(previous);
        QVERIFY(!shown);
        QCOMPARE(context.commits, 1);
        QVERIFY(opened.isEmpty());
    }

    // Saving from the ribbon opens the copy as a tab; from the file manager
    // it does not unless asked, and still reports the copy written.
    void savedCopyOpens_data()
    {
        QTest::addColumn<bool>("shell");
        QTest::addColumn<bool>("opens");
        QTest::newRow("ribbon") << false << true;
        QTest::newRow("file manager") << true << false;
    }
    void savedCopyOpens()
    {
        QFETCH(bool, shell);
        QFETCH(bool, opens);
        TestWindowContext context;
        QStringList opened;
        CompressPdfPart part(context, [&](const QString &path) {
            opened << path;
            return true;
        });
        const QString copy = testsupport::copyFixture(
            "compress-softmask.pdf", m_dir.filePath(QString("doc%1.pdf").arg(shell)));
        QVERIFY(context.open(copy));
        bool busyMeanwhile = false;
        const DialogRunner previous = setDialogRunner([&](QDialog &dialog) {
            busyMeanwhile = context.isBusy(WindowContext::Busy::Operation);
            auto &window = static_cast<CompressionDialog &>(dialog);
            QSignalSpy done(&window, &CompressionDialog::workFinished);
            window.show();
            if (!done.wait(20000))
                return;
            QSignalSpy closed(&window, &QDialog::finished);
            window.controls().save->click();
            closed.wait(30000);
        });
        const bool written = part.showCompressedPdfExportDialog(QString(), shell);
        setDialogRunner(previous);
        QVERIFY(written);
        QCOMPARE(context.commits, 1);
        // Busy while the window was open, free again before the copy opens.
        QVERIFY(busyMeanwhile);
        QVERIFY(!context.isBusy());
        const QString target = withLocalizedPdfSuffix(copy, "compressed");
        QVERIFY(QFileInfo(target).size() > 0);
        QCOMPARE(opened, opens ? QStringList { target } : QStringList());
        QVERIFY(context.status.startsWith("Сжатый PDF сохранён: " + QFileInfo(target).fileName()));
        QCOMPARE(context.status.endsWith(" · открыт в новой вкладке"), opens);
    }
};

QTEST_MAIN(TestCompressPart)
#include "tst_compresspart.moc"
