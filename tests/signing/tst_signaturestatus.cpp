// The signature status button with the real inspection worker and with
// stand-in workers that misbehave, and its two dialogs, offscreen.

#include "app/prompts.h"
#include "signing/certificatedetails.h"
#include "signing/signaturestatuswidget.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Captions that several tests wait for: check unavailable, check running, and file signed with its
// integrity confirmed. They are the Russian texts, so these comparisons hold only while the
// interface language is ru.
const QString kUnavailable = QStringLiteral("Подпись: проверка недоступна");
const QString kChecking = QStringLiteral("Проверка подписи...");
const QString kConfirmed = QStringLiteral("Файл подписан: целостность подтверждена");

// Living children of this process in the process table (zombies excluded).
int childProcesses()
{
    int count = 0;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : entries) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open, and some directories here are not
        // processes; either is passed over.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The line reads pid, name in brackets, state, parent. The name may itself hold spaces and
        // brackets, so the split starts two characters after the last bracket: "42 (a) b) S 7 1"
        // leaves "S 7 1", the state at 0 and the parent at 1.
        const int close = line.lastIndexOf(')');
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == qint64(getpid())
            && fields.at(0) != "Z")
            ++count;
    }
    return count;
}

void writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    // Closing writes out the buffered text before the script is started; the system may also
    // refuse to execute a file that is still open for writing.
    file.close();
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}

// Records the dialogs a command runs instead of showing them.
class DialogCatcher : public Prompts
{
public:
    // Called while the dialog is alive, so a test can read its widgets or click them. A click that
    // opens another dialog comes back here, nested inside the first call.
    std::function<void(QDialog &)> onDialog;
    // No event loop is entered: the command goes on at once, as if the user had closed the dialog.
    // Without a hook the dialog is simply turned down.
    int runDialog(QDialog &dialog) override
    {
        if (onDialog)
            onDialog(dialog);
        return QDialog::Rejected;
    }
};

// Saves a picture of the widget for people to look at; no test compares it. The widget is left
// shown, so a size that matters has to be read before this call.
void keepGrab(QWidget &widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("QORL_BIN_DIR") + QStringLiteral("/../artefacts/signing");
    QDir().mkpath(folder);
    widget.show();
    widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

// The button tests name a worker through an application property, give the button a file and turn
// the event loop until the caption settles. Property, language and screen area belong to the whole
// process, so cleanup() resets them between tests. The signed files are made once and shared, and
// a test that puts a signature beside a document works on its own copy.
class TestSignatureStatus : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString at(const QString &name) const { return m_dir.filePath(name); }
    QString worker() const
    {
        return qEnvironmentVariable("QORL_BIN_DIR") + QStringLiteral("/qorl-worker");
    }

private slots:
    // Runs once before the tests and fills the folder with the documents, signatures and signer
    // certificate they use. A failure here stops the whole run, since nothing could be checked
    // without them.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        qApp->setProperty("uiLanguage", QStringLiteral("ru"));
        QProcess made;
        made.start(QStringLiteral("python3"),
            { qEnvironmentVariable("QORL_SOURCE_DIR") + QStringLiteral("/tests/signing/signedfiles.py"),
                m_dir.path() });
        // False both when the script does not finish within a minute and when it could not be
        // started.
        QVERIFY(made.waitForFinished(60000));
        QCOMPARE(made.exitCode(), 0);
    }

    // Runs after each test and each data row, also after a failed one, so an early return cannot
    // leave its worker or language to the next.
    void cleanup()
    {
        // An invalid value removes the property altogether; notConfigured() depends on this, as it
        // runs after tests that set one.
        qApp->setProperty("qorlSignatureWorkerProgram", QVariant());
        qApp->setProperty("uiLanguage", QStringLiteral("ru"));
        CertificateDetails::setScreenArea({});
    }

    // Each row is the body of a shell script and the error the button must report for it.
    void fakeWorkers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        // 5242880 bytes are 5 x 1024 x 1024. tr turns the zero bytes into letters, so this is one
        // endless-looking line without a line break, and the size has to be noticed before any
        // line is complete.
        QTest::newRow("writes 5 MiB")
            << QByteArray("head -c 5242880 /dev/zero | tr '\\0' a")
            << QStringLiteral("Слишком большой ответ фоновой проверки подписи.");
        QTest::newRow("result without a checking line")
            << QByteArray("echo '{\"type\":\"result\",\"fingerprint\":\"\",\"report\":{\"error\":\"\",\"entries\":[]}}'")
            << QStringLiteral("Фоновая проверка подписи вернула некорректный ответ.");
        // The checking line does come first here, so the refusal cannot be put down to its absence
        // as in the row above.
        QTest::newRow("fingerprint of 63 characters")
            << QByteArray("echo '{\"type\":\"checking\"}'; echo '{\"type\":\"result\",\"fingerprint\":\""
                   + QByteArray(63, 'a') + "\",\"report\":{\"error\":\"\",\"entries\":[]}}'")
            << QStringLiteral("Фоновая проверка подписи вернула некорректный ответ.");
        // The two lines contradict each other: a worker that has announced a check cannot then say
        // that nothing changed.
        QTest::newRow("unchanged after a checking line")
            << QByteArray("echo '{\"type\":\"checking\"}'; echo '{\"type\":\"unchanged\",\"fingerprint\":\"\"}'")
            << QStringLiteral("Фоновая проверка подписи вернула некорректный ответ.");
        // The exit code is part of the message, so 3 must come through from the process to the
        // text in brackets.
        QTest::newRow("exit 3") << QByteArray("exit 3")
                                << QStringLiteral("Фоновая проверка подписи завершилась с ошибкой (3). "
                                                  "Сам документ остаётся открытым. Повторите проверку вручную.");
    }
    void fakeWorkers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        // Spaces in the row's name become hyphens: "exit 3" gives fake-exit-3.sh. Each row thus
        // has a script of its own.
        const QString script = at(QStringLiteral("fake-%1.sh").arg(QTest::currentDataTag()).replace(' ', '-'));
        writeScript(script, body);
        qApp->setProperty("qorlSignatureWorkerProgram", script);
        SignatureStatusWidget button;
        button.setFile(at(QStringLiteral("once.pdf")), false);
        // Compared before the event loop has turned, so setFile() itself must put up this caption.
        QCOMPARE(button.text(), kChecking);
        QTRY_COMPARE_WITH_TIMEOUT(button.text(), kUnavailable, 15000);
        QCOMPARE(button.errorText(), error);
        QVERIFY(button.detailsText().contains(error));
        // The failed worker's process object must be gone as soon as the failure is shown, not
        // just at the button's end.
        QVERIFY(button.findChildren<QProcess *>().isEmpty());
    }

    void notConfigured()
    {
        SignatureStatusWidget button;
        button.setFile(at(QStringLiteral("once.pdf")), false);
        QTRY_COMPARE(button.text(), kUnavailable);
        QCOMPARE(button.errorText(), QStringLiteral("Фоновая проверка подписи не настроена."));
    }

    // A worker that hangs is given up at the time limit and not started
    // again; destroying the button with a worker running leaves none.
    void hangingWorker()
    {
        const QString script = at(QStringLiteral("sleeper.sh"));
        // With exec the sleep takes over the shell's process. Otherwise it would be the shell's
        // child, could outlive it, and would not be counted by childProcesses(), which sees direct
        // children only.
        writeScript(script, "exec sleep 120");
        qApp->setProperty("qorlSignatureWorkerProgram", script);
        // Counts are compared with this start value, so children the process already has do not
        // matter.
        const int before = childProcesses();
        {
            SignatureStatusWidget button;
            auto *limit = button.findChild<QTimer *>(QStringLiteral("SignatureInspectionTimeout"));
            QVERIFY(limit);
            // Shortened before setFile() so that the first worker runs into the limit after 800
            // ms.
            limit->setInterval(800);
            button.setFile(at(QStringLiteral("once.pdf")), false);
            QTRY_COMPARE(childProcesses(), before + 1);
            QTRY_COMPARE(button.text(), kUnavailable);
            QVERIFY(button.errorText().startsWith(
                QStringLiteral("Проверка подписи превысила время ожидания.")));
            QTRY_COMPARE(childProcesses(), before);
            // No poll follows a failure.
            QTest::qWait(3500);
            QCOMPARE(button.workersStarted(), 1);

            button.refresh();
            // Changing the interval of a running timer restarts it with the new one, so the second
            // worker gets 30 seconds and is surely still running when the block ends.
            limit->setInterval(30000);
            QTRY_COMPARE(childProcesses(), before + 1);
        }
        // Compared without waiting: the button's destructor must have ended the worker by the time
        // it returns.
        QCOMPARE(childProcesses(), before);
    }

    // The real worker: the verdict, unchanged polls that keep it, a block
    // edit that shows at once without a check, and a signature written
    // beside the file that turns the caption on a following poll.
    void realWorker()
    {
        qApp->setProperty("qorlSignatureWorkerProgram", worker());
        const QString pdf = at(QStringLiteral("watched.pdf"));
        // A copy, because a signature file is put beside it later and once.pdf is used by other
        // tests.
        QVERIFY(QFile::copy(at(QStringLiteral("once.pdf")), pdf));
        SignatureStatusWidget button;
        button.setFile(pdf, false);
        QCOMPARE(button.text(), kChecking);
        QVERIFY(!button.isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(button.text(), kConfirmed, 15000);
        // The tooltip has to limit the verdict: revocation and time stamps were not checked.
        QVERIFY(button.toolTip().contains(QStringLiteral("отзыв и метки времени не проверялись")));
        keepGrab(button, QStringLiteral("signature-status-confirmed"));

        // Looks at the caption every 5 ms while polls go on, to catch a checking caption that
        // appears only briefly between two of them.
        bool checkingAgain = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] { checkingAgain |= button.text() == kChecking; });
        watch.start(5);
        // Three starts are the first check and at least two polls; no process object left means
        // that the latest one has ended too.
        QTRY_VERIFY_WITH_TIMEOUT(button.workersStarted() >= 3 && !button.findChild<QProcess *>(), 15000);
        watch.stop();
        QVERIFY(!checkingAgain);
        QCOMPARE(button.text(), kConfirmed);

        const int spawned = button.workersStarted();
        // The flag says the document has unsaved edits. The caption must follow at once, and
        // clearing the flag must bring the kept verdict back, with no worker started for the edit.
        button.setFile(pdf, true);
        QCOMPARE(button.text(), QStringLiteral("Есть правки: подпись только файла на диске"));
        QCOMPARE(button.workersStarted(), spawned);
        button.setFile(pdf, false);
        QCOMPARE(button.text(), kConfirmed);

        // The document stays as it is and only a signature over other bytes appears beside it, so
        // the polls must watch that file too.
        QVERIFY(QFile::copy(at(QStringLiteral("doc.bin.der.sig")), pdf + QStringLiteral(".sig")));
        QTRY_COMPARE_WITH_TIMEOUT(button.text(), QStringLiteral("Подпись: ошибка проверки"), 15000);

        button.setFile(QString(), false);
        QVERIFY(button.isHidden());
    }

    // Two signatures by one signer list the certificate once; the details
    // and certificate dialogs as the user sees them.
    void detailsDialogs()
    {
        qApp->setProperty("qorlSignatureWorkerProgram", worker());
        // A fixed area makes the certificate dialog's size, 780 by 540, independent of the
        // machine's screen.
        CertificateDetails::setScreenArea([](const QWidget &) { return QRect(0, 0, 1000, 600); });
        SignatureStatusWidget button;
        DialogCatcher prompts;
        button.setPrompts(&prompts);
        button.setFile(at(QStringLiteral("twice.pdf")), false);
        QTRY_COMPARE_WITH_TIMEOUT(button.text(), kConfirmed, 15000);
        QCOMPARE(button.entries().size(), 2);
        QCOMPARE(button.signerCertificates().size(), 1);

        QStringList seen;
        QSize certificateSize;
        QString sha256;
        // Entered twice, the second time from within the first: clicking the view button in the
        // details dialog runs the certificate dialog before click() returns. The results are held
        // outside, by reference, for that reason.
        prompts.onDialog = [&](QDialog &dialog) {
            seen << dialog.windowTitle();
            if (dialog.windowTitle() == QStringLiteral("Подписи документа")) {
                auto *signers = dialog.findChild<QComboBox *>(QStringLiteral("SignerCertificates"));
                QCOMPARE(signers->count(), 1);
                keepGrab(dialog, QStringLiteral("signature-details"));
                dialog.findChild<QPushButton *>(QStringLiteral("ViewCertificateButton"))->click();
            } else {
                certificateSize = dialog.size();
                auto *table = dialog.findChild<QTableWidget *>(QStringLiteral("CertificateProperties"));
                QVERIFY(table);
                for (int i = 0; i < table->rowCount(); ++i) {
                    if (table->item(i, 0)->text() == QStringLiteral("Отпечаток SHA-256"))
                        sha256 = table->item(i, 1)->text();
                }
                keepGrab(dialog, QStringLiteral("certificate-details"));
            }
        };
        // Both dialogs have come and gone when this returns, so the titles can be compared right
        // away, in the order they opened.
        button.click();
        QCOMPARE(seen, QStringList({ "Подписи документа", "Свойства сертификата" }));
        QCOMPARE(certificateSize, QSize(780, 540));
        QProcess openssl;
        openssl.start("openssl", { "x509", "-noout", "-fingerprint", "-sha256", "-in", at("signer.pem") });
        QVERIFY(openssl.waitForFinished());
        // openssl works the fingerprint out independently. Its label is put before the dialog's
        // value, so the hex digits and their separators must match exactly; a row that was not
        // found fails here as well.
        QCOMPARE(QStringLiteral("sha256 Fingerprint=") + sha256,
            QString::fromLatin1(openssl.readAllStandardOutput().trimmed()));
    }

    // The worker writes its texts in Russian, some filled in (the number of
    // an embedded signature, an error code); in another interface language
    // the button, its details and the certificate rows show none of them.
    void workerTextsInEnglish_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("signature"); // copied beside the file
        QTest::addColumn<QString>("expected"); // a piece of the details
        // The line break closes the number: "Embedded signature 10" would not pass for signature
        // 1.
        QTest::newRow("signed twice, data after the first")
            << QStringLiteral("twice.pdf") << QString() << QStringLiteral("Embedded signature 1\n");
        QTest::newRow("detached over other bytes")
            << QStringLiteral("plain.pdf") << QStringLiteral("doc.bin.der.sig")
            << QStringLiteral("(CryptoAPI: 0x");
        QTest::newRow("no file") << QStringLiteral("missing.pdf") << QString() << QString();
    }
    void workerTextsInEnglish()
    {
        QFETCH(QString, file);
        QFETCH(QString, signature);
        QFETCH(QString, expected);
        qApp->setProperty("qorlSignatureWorkerProgram", worker());
        qApp->setProperty("uiLanguage", QStringLiteral("en"));
        QString checked = at(file);
        if (!signature.isEmpty()) {
            checked = at(QStringLiteral("english.pdf"));
            // QFile::copy() does not overwrite, so leftovers of an earlier row must go first.
            QFile::remove(checked);
            QFile::remove(checked + QStringLiteral(".sig"));
            QVERIFY(QFile::copy(at(file), checked));
            QVERIFY(QFile::copy(at(signature), checked + QStringLiteral(".sig")));
        }
        SignatureStatusWidget button;
        button.setFile(checked, false);
        // The rows end in different captions, so the wait is for the end of the check and not for
        // a text.
        QTRY_VERIFY_WITH_TIMEOUT(!button.isChecking(), 15000);
        // The range U+0400 to U+04FF is the Cyrillic block.
        const QRegularExpression russian(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
        const QString details = button.detailsText();
        QVERIFY2(!details.contains(russian), qPrintable(details));
        QVERIFY2(!button.text().contains(russian), qPrintable(button.text()));
        QVERIFY(details.contains(expected));
        if (file == QLatin1String("missing.pdf"))
            QVERIFY(!button.errorText().isEmpty());
        for (const QByteArray &der : button.signerCertificates()) {
            SigningCertificate certificate;
            // Only the encoded certificate is filled in, so the rows must come from decoding it.
            // Just their names are tested for language, since values such as the signer's name are
            // the certificate's own.
            certificate.der = der;
            QStringList names;
            for (const auto &row : CertificateDetails::rows(certificate))
                names << row.first;
            QVERIFY2(!names.join(QLatin1Char('|')).contains(russian), qPrintable(names.join('|')));
            QVERIFY(names.contains(QStringLiteral("2.5.29.15 (critical)")));
        }
        if (file == QLatin1String("twice.pdf")) {
            QCOMPARE(button.entries().size(), 2);
            // The entries themselves must be in English too, not only the text put together from
            // them.
            QCOMPARE(button.entries().at(1).source, QStringLiteral("Embedded signature 2"));
            QVERIFY(button.entries().at(0).details.startsWith(QStringLiteral("Data was added")));
        }
    }

    // The bytes cannot be decoded, so the rows fall back on the fields that were filled in: seven
    // in all, with a note in the sixth place and the provider last.
    void certificateRowsWithoutDer()
    {
        SigningCertificate certificate;
        certificate.subject = QStringLiteral("CN=Someone");
        certificate.providerName = QStringLiteral("OpenSSL");
        certificate.der = "not a certificate";
        const CertificateDetails::Rows rows = CertificateDetails::rows(certificate);
        QCOMPARE(rows.size(), 7);
        QCOMPARE(rows.at(0), qMakePair(QStringLiteral("Владелец"), QStringLiteral("CN=Someone")));
        QCOMPARE(rows.at(5).first, QStringLiteral("Сведения"));
        QCOMPARE(rows.at(6), qMakePair(QStringLiteral("Провайдер"), QStringLiteral("OpenSSL")));
    }
};

// Creates the application object that widgets need before the tests run. The moc file follows
// because the test class is declared in this source file.
QTEST_MAIN(TestSignatureStatus)
#include "tst_signaturestatus.moc"
