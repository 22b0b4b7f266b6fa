// The signing dialog offscreen: its certificate list against stand-in list
// workers, its mode rules and stamp templates, the stamp editor, and signing
// runs through the program's own workers against the test PKI, with openssl,
// pdfsig and poppler as judges.

#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "platform/crypto/crypto.h"
#include "signing/signaturejournal.h"
#include "signing/signaturestatuswidget.h"
#include "signing/signingdialog.h"
#include "signing/signingfilestatus.h"
#include "signing/workerprogram.h"
#include "stamps/stamptemplateeditor.h"
#include "stamps/stamptemplatestore.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <functional>
#include <signal.h>

namespace {

// An unreadable or missing file gives an empty array, the same as an empty file. journal() relies
// on this: before the first record is written, the absent journal parses to an empty list instead
// of failing the test.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// QVERIFY and QCOMPARE return from this helper alone. A failed write marks the test as failed, but
// the caller's next statement still runs. Truncating matters where a file is rewritten shorter, as
// in modeRules(), which replaces a PDF of 7 pages with one of 3.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A PDF of `pages` pages with a classic cross-reference table.
QByteArray samplePdf(int pages)
{
    // Position in the list fixes the object number: the catalog is object 1, the page tree object
    // 2 and page i object 3 + i. For two pages the Kids array becomes "3 0 R 4 0 R ". Adding an
    // object before the pages would shift these references.
    QList<QByteArray> objects { "<< /Type /Catalog /Pages 2 0 R >>" };
    QByteArray kids;
    for (int i = 0; i < pages; ++i)
        kids += QByteArray::number(3 + i) + " 0 R ";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    for (int i = 0; i < pages; ++i)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>";
    // The bytes depend on the page count alone. Several tests use that to prove a source is
    // untouched, by comparing the file with a fresh samplePdf(1).
    return testsupport::handWrittenPdf(objects, "/Root 1 0 R");
}

// Prompts whose dialogs are worked by the test: each runDialog call takes
// the next handler (which shows, works and closes the dialog).
class DialogPrompts : public ScriptedPrompts
{
public:
    // Handlers are used in the order they were queued, one for each dialog. A test has to queue
    // its handler before the click that opens the dialog, because the dialog runs inside that
    // click.
    std::deque<std::function<void(QDialog &)>> dialogs;
    int dialogsRun = 0;

    int runDialog(QDialog &dialog) override
    {
        ++dialogsRun;
        // With no handler queued the dialog is rejected at once, so a dialog the test did not
        // expect cannot block an unattended run.
        if (dialogs.empty()) {
            dialog.reject();
            return dialog.result();
        }
        // The handler is taken off the queue before it runs, so if it opens a further dialog, that
        // one gets the next handler and not the same one again.
        auto handler = std::move(dialogs.front());
        dialogs.pop_front();
        handler(dialog);
        // The handler's own return value does not exist; what counts is the accept() or reject()
        // it made on the dialog. A handler that makes neither leaves the result at QDialog's
        // initial 0, which equals Rejected.
        return dialog.result();
    }

    // Questions and other kinds of prompt are left out, so last() on this list is the latest
    // notice even when a question came after it. Calling last() needs at least one notice to have
    // been shown.
    QStringList infoTexts() const
    {
        QStringList out;
        for (const Asked &a : asked)
            if (a.kind == QStringLiteral("info"))
                out << a.text;
        return out;
    }
};

// Builds one entry of the list worker's answer. Issuer, algorithm and expiry are the same for each
// entry, so in these tests filter and grouping can only tell rows apart by subject, provider,
// store and availability.
QJsonObject certificate(const QString &id, const QString &subject, const QString &provider,
    const QString &store, bool available, const QString &reason = QString())
{
    return QJsonObject { { QStringLiteral("id"), id }, { QStringLiteral("subject"), subject },
        { QStringLiteral("issuer"), QStringLiteral("CN=Test CA") },
        { QStringLiteral("providerName"), provider }, { QStringLiteral("storeName"), store },
        { QStringLiteral("publicKeyAlgorithm"), QStringLiteral("RSA") },
        { QStringLiteral("validTo"), QStringLiteral("2030-01-02T00:00:00") },
        { QStringLiteral("available"), available },
        { QStringLiteral("unavailableReason"), reason } };
}

// The list widget holds section headers and plain messages as rows beside the certificates, and
// all of them are returned. Row numbers in the tests therefore count headers too.
QStringList rowTexts(QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// No current row and a current row without an id both give an empty string. A test that must tell
// them apart also checks currentItem().
QString currentId(QListWidget *list)
{
    QListWidgetItem *item = list->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

} // namespace

// The tests share one work folder, one settings file and one signature journal, and the journal is
// not cleared between them. So they compare record counts before and after a run, use input names
// of their own where signatures must not collide, and remove the settings they changed. The
// private helpers are not slots, so Qt Test does not run them as tests.
class TestSigningDialog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled by the peer process. The XDG and SSL variables set in initTestCase() point into it,
    // so the program finds its certificates, settings and trust anchors here and not in the user's
    // account.
    QString m_pki;
    QString m_work;
    QString m_tmp; // the process's temporary folder
    // Started in initTestCase() and kept running until cleanupTestCase(), so it is there during
    // all the tests.
    QProcess m_peer;
    // Root and intermediate certificates in one file, given to openssl as the trusted set in
    // verifyDetached().
    QString m_chain;

    QString path(const QString &name) const { return m_work + QLatin1Char('/') + name; }

    // An invalid QVariant removes the key, which is how tests return to the program's default. The
    // sync writes the change to disk at once, so a worker process started next reads the new
    // value.
    void setSetting(const QString &key, const QVariant &value)
    {
        QSettings settings;
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
        settings.sync();
    }

    // The worker program for the dialogs: a stand-in script, or the program.
    void useWorker(const QString &program)
    {
        // The property sits on the application object and outlives the test that set it. A test
        // that opens a dialog has to set its own worker first, or it would run with the one from
        // the test before.
        qApp->setProperty("qorlSignatureWorkerProgram", program);
    }
    // The program the window starts its signing workers from.
    QString realProgram() const
    {
        return testsupport::binDir() + QStringLiteral("/qorl-signworker");
    }

    QString script(const QString &name, const QByteArray &body)
    {
        return testsupport::shellProgram(path(name), m_work, body);
    }

    // Builds the id under which the list shows a certificate of the test PKI: the store prefix
    // CurrentUser\MY, a bar, then the thumbprint. selectCertificate() compares ids exactly, so
    // this form must match what the list worker sends. A file that cannot be parsed gives an empty
    // string.
    QString idOf(const QString &name)
    {
        Crypto::Certificate c;
        if (!Crypto::parseCertificate(
                fileBytes(m_pki + QStringLiteral("/data/qorl/qorl-quillop/certificates/my/") + name
                    + QStringLiteral(".pem")),
                &c))
            return {};
        return QStringLiteral("CurrentUser\\MY|") + c.thumbprint;
    }

    // A dialog on `source` (the open document when `document` is given),
    // shown, its first search ended.
    std::unique_ptr<SigningDialog> openDialog(DialogPrompts &prompts, const QString &source,
        std::shared_ptr<PdfDocument> document = nullptr, SigningDialogSetup setup = {})
    {
        // The setup is a copy, but the prompts go in as a plain pointer and must outlive the
        // dialog. The tests declare them before the dialog, so they are destroyed after it.
        setup.prompts = &prompts;
        // The two branches stand for the two ways in: a document already open in the window,
        // perhaps with unsaved edits, or a file known by path alone. The difference shows in the
        // temporary files: killedWorkerLeavesNothing() finds a copy of the open document next to
        // the request.
        if (document) {
            setup.document = document;
            setup.documentPath = source;
        } else {
            setup.inputOverridePath = source;
        }
        const QString resolved = SigningDialog::resolveSource(setup);
        auto dialog = std::make_unique<SigningDialog>(setup, resolved);
        // Returns straight after show(), when the search may still be running.
        // certificateListFromAnswer() needs this to see the loading page; a test that needs the
        // finished list calls searchEnded() next.
        dialog->show();
        return dialog;
    }

    // Polls with qWait, which runs the event loop; without that the worker's end would never reach
    // the dialog. True means that the search is over and page 0, the list, is showing. It does not
    // mean success: a failed search also ends on that page, with its message as a row.
    bool searchEnded(SigningDialog &dialog, int timeoutMs = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (dialog.searchRunning() && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        return !dialog.searchRunning() && dialog.certificateStack()->currentIndex() == 0;
    }

    // False when no row has this id, for example when the search failed and the list holds a
    // message. Selecting goes through setCurrentRow, so the dialog reacts as it does to a change
    // of the current row.
    bool selectCertificate(SigningDialog &dialog, const QString &id)
    {
        QListWidget *list = dialog.certificateList();
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->data(Qt::UserRole).toString() == id) {
                list->setCurrentRow(i);
                return true;
            }
        return false;
    }

    // Presses "Подписать" and waits until the dialog is accepted or a
    // notice about a failure was shown.
    void signAndWait(SigningDialog &dialog, DialogPrompts &prompts, int timeoutMs = 120000)
    {
        // Prompts from before the click are counted so that an old notice is not taken for the
        // result of this run.
        const size_t before = prompts.asked.size();
        dialog.signButton()->click();
        // A new prompt is not enough to end the wait, because the question about the rest of a
        // batch raises the count as well; the busy overlay must be gone too. On a timeout the
        // macro returns from this helper only, so callers check the dialog's result themselves.
        QTRY_VERIFY_WITH_TIMEOUT(dialog.result() == QDialog::Accepted
                || (prompts.asked.size() > before && !dialog.busyOverlay()->isVisible()),
            timeoutMs);
    }

    // Read again from disk on each call, so the result shows what was really stored. New records
    // stand at the end, which is why tests look at last() or index from the count they took
    // before.
    QList<QJsonObject> journal()
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v :
            QJsonDocument::fromJson(fileBytes(SignatureJournal::journalPath())).array())
            out << v.toObject();
        return out;
    }

    // Lists the files a signing run puts in the temporary folder: its request and its copy of the
    // source. Subfolders and hidden files are searched because the files lie in folders of their
    // own below m_tmp. Empty folders are not reported.
    QStringList leftovers()
    {
        QStringList out;
        QDirIterator it(m_tmp,
            { QStringLiteral("qorl-sign-request-*"), QStringLiteral("qorl-sign-source-*") },
            QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        return out;
    }

    // Has openssl judge the signature, so an error shared by the program's signing and checking
    // code would still show. The content comes separately because a detached signature does not
    // contain it.
    void verifyDetached(const QString &signature, const QString &content)
    {
        // The -binary flag stops openssl from converting line ends, which would change the digest
        // of a PDF. With -purpose any the signer's certificate need not be meant for mail, and
        // -out /dev/null keeps the verified content out of the captured output.
        const testsupport::ToolResult r = testsupport::run(QStringLiteral("openssl"),
            { QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"), signature,
                QStringLiteral("-content"), content, QStringLiteral("-CAfile"), m_chain,
                QStringLiteral("-purpose"), QStringLiteral("any"), QStringLiteral("-out"),
                QStringLiteral("/dev/null") });
        QVERIFY2(r.exitCode == 0, r.err.constData());
    }

    // Waits until the status button has a verdict; gives its state.
    SigningFileState settledState(SignatureStatusWidget &view)
    {
        // QTRY_VERIFY contains a bare return, which does not compile in a function that returns a
        // value, so it runs inside a void lambda. After a timeout the test is marked as failed and
        // the state is still read.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!view.isChecking(), 30000); }();
        return signingFileState(view);
    }

    // Signs `input` alone with the good certificate and expects the run to
    // fail with `shown`: no signature, no journal record, nothing left behind,
    // the dialog ready to try again.
    void signExpectingFailure(const QString &input, const QString &shown)
    {
        // The journal carries records from earlier tests, so the check is that the count does not
        // grow, not that it is zero.
        const int before = int(journal().size());
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, input);
        QVERIFY(searchEnded(*dialog));
        QVERIFY(selectCertificate(*dialog, idOf(QStringLiteral("ec-good"))));
        signAndWait(*dialog, prompts);
        QVERIFY(dialog->result() != QDialog::Accepted);
        // back() takes the last prompt, so the error has to be the final thing the user is told in
        // this run.
        QCOMPARE(prompts.asked.back().title, uiTranslate(QStringLiteral("Ошибка подписи")));
        QCOMPARE(prompts.asked.back().text, shown);
        QVERIFY(dialog->signButton()->isEnabled());
        // Holds only if no earlier test signed the same input, so callers pass names that no
        // successful run uses. firstWorkerFails() can reuse f.pdf for its three rows because none
        // of them may leave a signature.
        QVERIFY(!QFile::exists(input + QStringLiteral(".sig")));
        QCOMPARE(int(journal().size()), before);
        QCOMPARE(leftovers(), QStringList());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pki = m_dir.filePath(QStringLiteral("pki"));
        m_work = m_dir.filePath(QStringLiteral("work"));
        m_tmp = m_dir.filePath(QStringLiteral("tmp"));
        QVERIFY(QDir().mkpath(m_work));
        QVERIFY(QDir().mkpath(m_tmp));
        // The peer's errors go straight to the test's own error output, while its standard output
        // stays readable here for the ready line.
        m_peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_peer.start(QStringLiteral("python3"),
            { qEnvironmentVariable("QORL_SOURCE_DIR") + QStringLiteral("/tests/signing/testpki.py"),
                QStringLiteral("peer"), m_pki });
        QVERIFY(m_peer.waitForStarted());
        // The first line from the peer is the sign that it is ready. The certificates are read
        // further down in this method, so going on earlier could find them unwritten. The wait is
        // long because a whole PKI has to be made first.
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.canReadLine(), 90000);
        m_peer.readLine();
        // The variables are set after the peer has started, so the peer keeps the original
        // environment, and before the first QSettings object and the first worker, so the settings
        // file and the inherited environment both lie inside the test folder.
        qputenv("XDG_DATA_HOME", (m_pki + QStringLiteral("/data")).toLocal8Bit());
        qputenv("XDG_DATA_DIRS", (m_pki + QStringLiteral("/machine")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (m_pki + QStringLiteral("/config")).toLocal8Bit());
        // Both OpenSSL variables are replaced. With only the file set, roots from the system's
        // certificate folder could still be found.
        qputenv("SSL_CERT_FILE", (m_pki + QStringLiteral("/anchors.pem")).toLocal8Bit());
        qputenv("SSL_CERT_DIR", (m_pki + QStringLiteral("/no-anchors")).toLocal8Bit());
        // Puts temporary files under m_tmp, so leftovers() sees what these runs leave and nothing
        // from other processes.
        qputenv("TMPDIR", m_tmp.toLocal8Bit());
        // The two names become folders below XDG_DATA_HOME and select the settings file. They must
        // match the data/qorl/qorl-quillop path from which idOf() reads the certificates, and they
        // must be set before setSetting() is first called.
        QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
        QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
        setSetting(QStringLiteral("signing/revocationMode"), QStringLiteral("never"));
        m_chain = path(QStringLiteral("chain.pem"));
        writeBytes(m_chain,
            fileBytes(m_pki + QStringLiteral("/ca-root/cert.pem"))
                + fileBytes(m_pki + QStringLiteral("/ca-inter/cert.pem")));
    }

    void cleanupTestCase()
    {
        // Closing its standard input is the only signal to end that the peer gets here. If it is
        // still running after 5 s, QProcess kills it when m_peer is destroyed.
        m_peer.closeWriteChannel();
        m_peer.waitForFinished(5000);
    }

    // The list as the worker answered it: sections and provider groups, the
    // reason of an unavailable row, a number among the certificates dropped,
    // the filter that keeps the current row, and only unavailable ones.
    void certificateListFromAnswer()
    {
        // The order is chosen on purpose. The HSM entry is third among the certificates but must
        // head the list, an empty provider and "OpenSSL" must fall into one group, the spaces
        // around "My HSM" must go, and the number 42 must be skipped without losing the entries
        // after it.
        const QJsonArray certificates { certificate(QStringLiteral("f|1"),
                                            QStringLiteral("CN=Signer One"), QString(),
                                            QStringLiteral("Файл"), true),
            42,
            certificate(QStringLiteral("f|2"), QStringLiteral("CN=Other Person"),
                QStringLiteral("OpenSSL"), QStringLiteral("Файл"), true),
            certificate(QStringLiteral("h|3"), QStringLiteral("CN=Hsm User"),
                QStringLiteral("  My HSM "), QString(), true),
            certificate(QStringLiteral("c|4"), QStringLiteral("CN=Expired Signer"),
                QStringLiteral("Crypto-Pro GOST R 34.10-2012"), QString(), false,
                QStringLiteral("срок истёк")) };
        const QByteArray line
            = QJsonDocument(QJsonObject { { QStringLiteral("ok"), true },
                                { QStringLiteral("certificates"), certificates },
                                { QStringLiteral("unlistedFiles"),
                                    QJsonArray { QJsonObject {
                                        { QStringLiteral("path"), QStringLiteral("/certs/broken.pem") },
                                        { QStringLiteral("reason"), QStringLiteral("not a certificate") } } } } })
                  .toJson(QJsonDocument::Compact);
        writeBytes(path(QStringLiteral("list.json")), line + '\n');
        useWorker(script(QStringLiteral("list-ok.sh"), "cat \"$D/list.json\"\n"));
        writeBytes(path(QStringLiteral("x.pdf")), samplePdf(1));
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, path(QStringLiteral("x.pdf")));
        // Must come before anything that runs the event loop. The worker's answer is handled
        // there, and afterwards the list page would already be showing.
        QCOMPARE(dialog->certificateStack()->currentWidget()->objectName(),
            QStringLiteral("SignatureCertificateLoading"));
        QVERIFY(searchEnded(*dialog));
        // Five array entries went in and four come out, the 42 being dropped. The unavailable
        // certificate is kept and counted.
        QCOMPARE(dialog->certificates().size(), 4);
        const QStringList rows = rowTexts(dialog->certificateList());
        QCOMPARE(
            rows.at(0), uiTranslate(QStringLiteral("Доступные")) + QStringLiteral(" — My HSM"));
        QVERIFY(rows.contains(uiTranslate(QStringLiteral("Доступные")) + QStringLiteral(" — ")
            + uiTranslate(QStringLiteral("Файловый сертификат / OpenSSL"))));
        QVERIFY(rows.contains(
            uiTranslate(QStringLiteral("Недоступные")) + QStringLiteral(" — CryptoPro CSP")));
        QVERIFY(rows.last().contains(
            uiTranslate(QStringLiteral("Недоступен: %1")).arg(QStringLiteral("срок истёк"))));
        // With nothing chosen yet, the dialog selects the first available certificate in display
        // order: h|3, below the My HSM header, and not f|1, which came first in the answer.
        QCOMPARE(currentId(dialog->certificateList()), QStringLiteral("h|3"));

        selectCertificate(*dialog, QStringLiteral("f|1"));
        // The filter is trimmed and ignores case: "  SIGNER " matches "Signer One" and "Expired
        // Signer" but not "Other Person" or "Hsm User". The current row f|1 is among the matches
        // and must stay current.
        dialog->filterEdit()->setText(QStringLiteral("  SIGNER "));
        QCOMPARE(currentId(dialog->certificateList()), QStringLiteral("f|1"));
        QCOMPARE(dialog->certificateList()->count(), 4); // two headers, two rows
        // Only the expired certificate matches now. It is unavailable, so the dialog must not
        // select it by itself, and no row is current.
        dialog->filterEdit()->setText(QStringLiteral("expired"));
        QVERIFY(currentId(dialog->certificateList()).isEmpty());
        QVERIFY(!dialog->certificateList()->currentItem());
        // Hiding unavailable certificates removes the last match, and the list shows a message row
        // instead of staying empty.
        dialog->showUnavailableBox()->setChecked(false);
        QCOMPARE(rowTexts(dialog->certificateList()),
            QStringList { uiTranslate(QStringLiteral("Сертификаты не найдены по фильтру.")) });

        // An unavailable row cannot sign.
        dialog->showUnavailableBox()->setChecked(true);
        // The filter is still "expired", so row 0 is the section header and row 1 the expired
        // certificate. The test forces the selection, and the refusal has to come from the sign
        // button's own check.
        dialog->certificateList()->setCurrentRow(1);
        dialog->signButton()->click();
        QCOMPARE(prompts.infoTexts().last(),
            uiTranslate(QStringLiteral("Выберите сертификат с закрытым ключом.")));
        // Diagnostics: this build's own ways, the count, then the files the
        // list worker could not list with their reasons.
        const QStringList diagnostics = dialog->diagnosticsText().split(QLatin1Char('\n'));
        QCOMPARE(diagnostics.at(0),
            uiTranslate(QStringLiteral("Подписание сертификатами из папок через OpenSSL: %1"))
                .arg(uiTranslate(QStringLiteral("доступно"))));
        QCOMPARE(diagnostics.at(1), uiTranslate(QStringLiteral("Найдено сертификатов для подписи: %1")).arg(4));
        QCOMPARE(diagnostics.at(3),
            uiTranslate(QStringLiteral("CAdES-T: собственный клиент RFC 3161 программы и TSA-сервер из настроек.")));
        QCOMPARE(diagnostics.last(), QStringLiteral("• /certs/broken.pem — not a certificate"));
    }

    void failingListWorkers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        // $$ is the script's own process id, so the program sees its direct child die from the
        // signal. The row expects the worker's error output to be preferred to the general crash
        // text; the silent row after it gets that text.
        QTest::newRow("killed by SIGSEGV, with its error")
            << QByteArray("echo 'provider fell over' >&2\nkill -SEGV $$\n")
            << QStringLiteral("provider fell over");
        QTest::newRow("killed by SIGSEGV, silent")
            << QByteArray("kill -SEGV $$\n")
            << uiTranslate(QStringLiteral("Криптопровайдер аварийно завершил поиск сертификатов."));
        // With a failing exit code the text on the error output is shown, although the worker also
        // printed a JSON object.
        QTest::newRow("exit 3 with its error")
            << QByteArray("echo '{\"ok\":false}'\necho 'store unreadable' >&2\nexit 3\n")
            << QStringLiteral("store unreadable");
        QTest::newRow("answer not an object")
            << QByteArray("echo '[1,2]'\n")
            << uiTranslate(
                   QStringLiteral("Изолированный поиск сертификатов вернул некорректный ответ."));
        QTest::newRow("valid answer, no certificates")
            << QByteArray("echo '{\"ok\":true,\"error\":\"\",\"certificates\":[]}'\n")
            << uiTranslate(QStringLiteral("Подходящие сертификаты не найдены."));
        // An empty body is a marker for the test function, which then names a program that does
        // not exist in place of writing a script.
        QTest::newRow("cannot start")
            << QByteArray()
            << uiTranslate(
                   QStringLiteral("Не удалось запустить изолированный поиск сертификатов."));
    }

    void failingListWorkers()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        useWorker(body.isEmpty() ? path(QStringLiteral("no-such-program"))
                                 : script(QStringLiteral("list-fail.sh"), body));
        writeBytes(path(QStringLiteral("x.pdf")), samplePdf(1));
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, path(QStringLiteral("x.pdf")));
        QVERIFY(searchEnded(*dialog));
        // The failure text is the only row of the list. The dialog stays open and the refresh
        // button works, so the user can search again.
        QCOMPARE(rowTexts(dialog->certificateList()), QStringList { shown });
        QVERIFY(dialog->refreshButton()->isEnabled());
        QVERIFY(dialog->isVisible());
    }

    void searchTimeouts_data()
    {
        QTest::addColumn<bool>("revocationSearch");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("text");
        const QString sec = uiTranslate(QStringLiteral("%1 сек."));
        const QString min = uiTranslate(QStringLiteral("%1 мин."));
        // Stored values are in seconds and are clamped before use: 30 to 900 for a plain search,
        // so 5 becomes 30000 ms and 5000 becomes 900000 ms.
        QTest::newRow("below the floor") << false << QVariant(5) << 30000 << sec.arg(30);
        QTest::newRow("above the ceiling") << false << QVariant(5000) << 900000 << min.arg(15);
        // Text that is not a number falls back to the default of 120 s and is not treated as zero,
        // which the clamp would turn into 30 s.
        QTest::newRow("not a number")
            << false << QVariant(QStringLiteral("soon")) << 120000 << min.arg(2);
        // Minutes are cut down, not rounded: 90 s lies within the limits and stays 90000 ms, but
        // 90 / 60 is shown as 1 minute.
        QTest::newRow("ninety seconds") << false << QVariant(90) << 90000 << min.arg(1);
        // The search with revocation checks has its own setting and wider limits, 60 to 3600 s: 10
        // becomes 60000 ms, and 99999 becomes 3600000 ms, shown as 60 minutes.
        QTest::newRow("search mode, low") << true << QVariant(10) << 60000 << min.arg(1);
        QTest::newRow("search mode, high") << true << QVariant(99999) << 3600000 << min.arg(60);
    }

    void searchTimeouts()
    {
        QFETCH(bool, revocationSearch);
        QFETCH(QVariant, stored);
        QFETCH(int, ms);
        QFETCH(QString, text);
        setSetting(revocationSearch ? QStringLiteral("signing/searchWithRevocationTimeoutSec")
                                    : QStringLiteral("signing/searchTimeoutSec"),
            stored);
        QCOMPARE(SigningDialog::searchTimeoutMs(revocationSearch), ms);
        QCOMPARE(SigningDialog::durationText(ms), text);
        // Both keys are removed, whichever one the row set, so that later rows and tests run with
        // the default limits.
        setSetting(QStringLiteral("signing/searchTimeoutSec"), QVariant());
        setSetting(QStringLiteral("signing/searchWithRevocationTimeoutSec"), QVariant());
    }

    // A list worker that hangs is killed after 30 s; its own end afterwards
    // changes nothing.
    void hangingListWorker()
    {
        // 30 s is the shortest limit the dialog accepts, as searchTimeouts() shows. A smaller
        // value here would not make this test faster.
        setSetting(QStringLiteral("signing/searchTimeoutSec"), 30);
        // exec replaces the shell with sleep under the same process id, so killing the worker ends
        // the sleep too and leaves no orphan running for five minutes.
        useWorker(script(QStringLiteral("list-hang.sh"), "exec sleep 300\n"));
        writeBytes(path(QStringLiteral("x.pdf")), samplePdf(1));
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, path(QStringLiteral("x.pdf")));
        // The wait must be longer than the 30 s limit, with some room for a slow machine.
        // searchEnded() is not used, since the page change itself is what is being timed.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->certificateStack()->currentIndex() == 0, 45000);
        const QStringList rows = rowTexts(dialog->certificateList());
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows.first().contains(uiTranslate(QStringLiteral("%1 сек.")).arg(30)),
            qPrintable(rows.first()));
        QTest::qWait(300); // the killed child's crash report arrives meanwhile
        QCOMPARE(rowTexts(dialog->certificateList()), rows);
        setSetting(QStringLiteral("signing/searchTimeoutSec"), QVariant());
    }

    // Mode rules: the groups by mode, the page box from the page count, the
    // result reset to the mode's default, the batch note, a long name elided.
    void modeRules()
    {
        useWorker(
            script(QStringLiteral("list-empty.sh"), "echo '{\"ok\":true,\"certificates\":[]}'\n"));
        // The name has 150 characters: 22 at the start, 120 times x and 8 at the end. That is too
        // long for the caption, yet with the added suffixes it stays under the usual limit of 255
        // bytes for a file name.
        const QString name = QStringLiteral("a-very-long-file-name-")
            + QString(120, QLatin1Char('x')) + QStringLiteral("-end.pdf");
        writeBytes(path(name), samplePdf(7));
        writeBytes(path(QStringLiteral("other.pdf")), samplePdf(1));
        // pdfinfo confirms that the handmade file really has 7 pages, so a wrong page limit later
        // points to the dialog and not to the sample.
        const testsupport::ToolResult info
            = testsupport::run(QStringLiteral("pdfinfo"), { path(name) });
        QVERIFY2(QRegularExpression(QStringLiteral("Pages:\\s+7\\n"))
                     .match(QString::fromUtf8(info.out))
                     .hasMatch(),
            info.out.constData());
        DialogPrompts prompts;
        SigningDialogSetup setup;
        // Of the four batch paths one remains: the duplicate, the missing file and the source
        // itself all drop out. Of the three skipped paths one is counted, as the duplicate and the
        // blank entry do not count.
        setup.batchPaths = { path(QStringLiteral("other.pdf")), path(QStringLiteral("other.pdf")),
            path(QStringLiteral("missing.pdf")), path(name) };
        setup.skippedPaths = { path(QStringLiteral("gone.txt")), path(QStringLiteral("gone.txt")),
            QStringLiteral("  ") };
        auto dialog = openDialog(prompts, path(name), nullptr, setup);
        QVERIFY(searchEnded(*dialog));
        QCOMPARE(dialog->remainingBatchFiles(), QStringList { path(QStringLiteral("other.pdf")) });
        QCOMPARE(dialog->batchNote()->text(),
            uiTranslate(QStringLiteral("После первого файла можно будет подписать ещё %1 файл(ов) "
                                       "теми же настройками."))
                    .arg(1)
                + QLatin1Char(' ')
                + uiTranslate(QStringLiteral("Непохожие на PDF файлы будут пропущены: %1."))
                      .arg(1));
        dialog->updateFileCaption();
        // The name is shortened in the middle: the ellipsis is there and the end with its suffix
        // stays readable. The tooltip keeps the whole name, without the folder.
        QVERIFY(dialog->fileCaption()->text().contains(QChar(0x2026)));
        QVERIFY(dialog->fileCaption()->text().endsWith(QStringLiteral("-end.pdf")));
        QCOMPARE(dialog->fileCaption()->toolTip(), name);

        QCOMPARE(dialog->outputEdit()->text(), path(name) + QStringLiteral(".sig"));
        // Goes through all five modes, so each group is shown to appear in its own mode and in no
        // other: the time stamp server in mode 2, the stamp in mode 3.
        for (int mode = 0; mode <= 4; ++mode) {
            dialog->modeBox()->setCurrentIndex(mode);
            QCOMPARE(dialog->tsaGroup()->isVisible(), mode == 2);
            QCOMPARE(dialog->stampGroup()->isVisible(), mode == 3);
        }
        dialog->modeBox()->setCurrentIndex(3);
        QCOMPARE(dialog->pageBox()->minimum(), 1);
        QCOMPARE(dialog->pageBox()->maximum(), 7);
        // Without a choice by the user the stamp goes on the last page, so the box starts at its
        // maximum.
        QCOMPARE(dialog->pageBox()->value(), 7);
        // Mode 3 names the detached signature after the stamped copy.
        const QString stampedDefault
            = stampedPdfPathForSignature(path(name), path(name) + QStringLiteral(".sig"));
        QCOMPARE(dialog->outputEdit()->text(), stampedDefault + QStringLiteral(".sig"));
        // Page and output name are treated differently when the mode changes: the chosen page 5 is
        // still there on return to mode 3, while the typed output name gives way to the default of
        // the new mode.
        dialog->pageBox()->setValue(5);
        dialog->outputEdit()->setText(path(QStringLiteral("chosen.sig")));
        dialog->modeBox()->setCurrentIndex(0);
        QCOMPARE(dialog->outputEdit()->text(), path(name) + QStringLiteral(".sig"));
        // The default name is worked out again on each change of mode and avoids files that exist.
        // With X.pdf.sig taken it becomes "X.pdf (1).sig", the number going before the last suffix
        // only.
        writeBytes(path(name) + QStringLiteral(".sig"), "taken");
        dialog->modeBox()->setCurrentIndex(3);
        QCOMPARE(dialog->pageBox()->value(), 5);
        dialog->modeBox()->setCurrentIndex(0);
        QCOMPARE(
            dialog->outputEdit()->text(), path(name.chopped(4)) + QStringLiteral(".pdf (1).sig"));

        // Mode 2 without a server stops and stores nothing; a server is
        // stored even when a later check stops the run.
        setSetting(QStringLiteral("signing/tsaUrl"), QVariant());
        dialog->modeBox()->setCurrentIndex(2);
        // The edit box was filled when the dialog opened, so removing the setting does not empty
        // it; it has to be cleared as well.
        dialog->tsaEdit()->clear();
        dialog->signButton()->click();
        QCOMPARE(prompts.infoTexts().last(),
            uiTranslate(QStringLiteral("Для CAdES-T укажите адрес TSA-сервера.")));
        QVERIFY(!QSettings().contains(QStringLiteral("signing/tsaUrl")));
        // The list worker gave no certificates, so this run gets past the server check and stops
        // at the certificate check. That shows the order of the two checks, and that the address
        // is stored, trimmed, between them.
        dialog->tsaEdit()->setText(QStringLiteral(" http://tsa.example/ "));
        dialog->signButton()->click();
        QCOMPARE(prompts.infoTexts().last(),
            uiTranslate(QStringLiteral("Выберите сертификат с закрытым ключом.")));
        QCOMPARE(QSettings().value(QStringLiteral("signing/tsaUrl")).toString(),
            QStringLiteral("http://tsa.example/"));
        QFile::remove(path(name) + QStringLiteral(".sig"));

        // The source rewritten with fewer pages: the chosen page falls to the
        // new last one when the group shows again.
        writeBytes(path(name), samplePdf(3));
        // The mode was 2, so the stamp group was hidden and appears again here. This is the moment
        // when the dialog counts the pages anew.
        dialog->modeBox()->setCurrentIndex(3);
        QCOMPARE(dialog->pageBox()->maximum(), 3);
        QCOMPARE(dialog->pageBox()->value(), 3);
    }

    void stampPageCountBySuffix_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("pages");
        // Both rows use the same PDF of 4 pages, so only the name can make the difference. The
        // suffix is compared as a whole and without regard to case; "pdfx" is not taken for a PDF
        // and counts as one page.
        QTest::newRow("capital suffix") << QStringLiteral("CAPS.PDF") << 4;
        QTest::newRow("suffix only begins with pdf") << QStringLiteral("file.pdfx") << 1;
    }

    void stampPageCountBySuffix()
    {
        QFETCH(QString, name);
        QFETCH(int, pages);
        useWorker(
            script(QStringLiteral("list-empty.sh"), "echo '{\"ok\":true,\"certificates\":[]}'\n"));
        writeBytes(path(name), samplePdf(4));
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, path(name));
        QCOMPARE(dialog->stampPageCount(), pages);
    }

    // The template box, the stored choice and the editor run from the box.
    void templateBox()
    {
        // Stored templates and the stored choice are removed first, so the box holds just the 6
        // built-in templates and the default is selected.
        QDir(signatureStampTemplatesDir()).removeRecursively();
        setSetting(QStringLiteral("signing/stampTemplateId"), QVariant());
        useWorker(
            script(QStringLiteral("list-empty.sh"), "echo '{\"ok\":true,\"certificates\":[]}'\n"));
        writeBytes(path(QStringLiteral("t.pdf")), samplePdf(1));
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, path(QStringLiteral("t.pdf")));
        QCOMPARE(dialog->templateBox()->count(), 6);
        // The preview icons arrive after the entries, so the last one is waited for and not
        // checked at once.
        QTRY_VERIFY(!dialog->templateBox()->itemIcon(5).isNull());
        QCOMPARE(dialog->templateBox()->currentData().toString(), QStringLiteral("default"));
        // The key was removed above, so opening the dialog alone has stored the default choice.
        QCOMPARE(QSettings().value(QStringLiteral("signing/stampTemplateId")).toString(),
            QStringLiteral("default"));

        // Cancel writes nothing.
        QDir().mkpath(signatureStampTemplatesDir());
        prompts.dialogs.push_back([](QDialog &editor) {
            auto *e = qobject_cast<StampTemplateEditor *>(&editor);
            QVERIFY(e);
            // A variable is inserted first so that there is a change to lose. Cancelling has to
            // drop it along with the editor's working copy.
            e->insertButton()->click();
            e->reject();
        });
        dialog->modeBox()->setCurrentIndex(3);
        dialog->editTemplateButton()->click();
        QCOMPARE(QDir(signatureStampTemplatesDir()).entryList(QDir::Files), QStringList());
        QCOMPARE(dialog->templateBox()->count(), 6);

        // Saving the default unchanged makes мой-штамп and selects it.
        prompts.dialogs.push_back([](QDialog &editor) {
            // The cast is used without a check here, because the handler before it has shown that
            // this button opens a StampTemplateEditor.
            auto *e = qobject_cast<StampTemplateEditor *>(&editor);
            QCOMPARE(e->nameEdit()->text(), QStringLiteral("Мой штамп"));
            e->saveButton()->click();
        });
        dialog->editTemplateButton()->click();
        // The file name and id come from the template's name, in lower case and with a hyphen for
        // the space: "Мой штамп" becomes "мой-штамп".
        QVERIFY(QFile::exists(signatureStampTemplatesDir() + QStringLiteral("/мой-штамп.json")));
        QCOMPARE(dialog->templateBox()->count(), 7);
        QCOMPARE(dialog->templateBox()->currentData().toString(), QStringLiteral("мой-штамп"));
        QCOMPARE(QSettings().value(QStringLiteral("signing/stampTemplateId")).toString(),
            QStringLiteral("мой-штамп"));
        // Saving over a built-in template makes a new one next to it; the default itself has to
        // remain built in.
        QCOMPARE(loadSignatureStampTemplate(QStringLiteral("default")).builtIn, true);
        QDir(signatureStampTemplatesDir()).removeRecursively();
    }

    void editorEdgeCases_data()
    {
        QTest::addColumn<int>("variables");
        QTest::addColumn<double>("expectedTop");
        // The variables all start at the same place, so the difference lies in their number: the
        // inserted one goes to 0.33 when two are there and to 0.82 when there are ten.
        QTest::newRow("two variables") << 2 << 0.33;
        QTest::newRow("ten variables") << 10 << 0.82;
    }

    // Insert position, the size clamp written back on the next change, and
    // autoFit and alignment kept through edits; a blank name refuses.
    void editorEdgeCases()
    {
        QFETCH(int, variables);
        QFETCH(double, expectedTop);
        QDir(signatureStampTemplatesDir()).removeRecursively();
        SignatureStampTemplate stamp;
        stamp.name = QStringLiteral("Edge");
        // Only the first variable gets a size above the editor's limit and an alignment of its
        // own; the others get 30 and 129. A value that leaks from one variable to another would
        // therefore be noticed.
        for (int i = 0; i < variables; ++i)
            stamp.variables << SignatureStamps::makeStampVariable(QStringLiteral("v%1").arg(i),
                QRectF(0.1, 0.1, 0.5, 0.1), i == 0 ? 150 : 30, QStringLiteral("DejaVu Sans"), false,
                false, Qt::black, i == 0 ? 132 : 129);
        stamp.variables[0].autoFit = true;
        QString error;
        // The id was not set above; saving fills it in, and the editor below opens the stored
        // template by that id.
        QVERIFY2(saveSignatureStampTemplate(stamp, &error), qPrintable(error));
        DialogPrompts prompts;
        StampTemplateEditor editor(stamp.id, prompts);
        QCOMPARE(editor.variableList()->count(), variables);
        // The stored 150 is above the limit of the size box, which shows 120. Opening the editor
        // alone is not meant to change the template.
        QCOMPARE(editor.sizeBox()->value(), 120.0);
        // The box counts in percent and the template in fractions, so 12.3 is stored as 0.123.
        // Changing one field writes all the boxes back, which is why the size turns into 120 at
        // this point.
        editor.xBox()->setValue(12.3);
        // The reference points into the working template's list. It is not read after the
        // insertion below, which may move the list's elements.
        const SignatureStampVariable &first = editor.workingTemplate().variables.at(0);
        QCOMPARE(first.fontSizePx, 120.0);
        QVERIFY(qAbs(first.rect.left() - 0.123) < 1e-9);
        QVERIFY(first.autoFit);
        QCOMPARE(first.alignment, 132);
        // 0.2 percent is below the smallest width, so the box itself raises it to 1.0.
        editor.widthBox()->setValue(0.2);
        QCOMPARE(editor.widthBox()->value(), 1.0);
        editor.insertButton()->click();
        // A new variable is appended and selected. Rows count from zero, so its row equals the
        // number of variables there were before.
        QCOMPARE(editor.variableList()->currentRow(), variables);
        const SignatureStampVariable &added = editor.workingTemplate().variables.last();
        QVERIFY(qAbs(added.rect.top() - expectedTop) < 1e-9);
        // The selected variable had alignment 132 and autoFit on. The new one has its own defaults
        // and does not copy them.
        QCOMPARE(added.alignment, 129);
        QVERIFY(!added.autoFit);
        // A name of spaces counts as empty. The editor tells the user and stays open, so the edits
        // are not lost.
        editor.nameEdit()->setText(QStringLiteral("   "));
        editor.saveButton()->click();
        QCOMPARE(prompts.infoTexts(),
            QStringList { uiTranslate(QStringLiteral("Введите имя шаблона.")) });
        QVERIFY(editor.result() != QDialog::Accepted);
        QDir(signatureStampTemplatesDir()).removeRecursively();
    }

    // Mode 0 on the open document: the detached signature verifies, the
    // journal gains one record with the file's hash, the status says so.
    // The file group tells whether the file to sign already carries a
    // signature and whether it holds, through the inspection worker.
    void fileSignatureState_data()
    {
        QTest::addColumn<QString>("signedContent"); // empty: no signature beside it
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("caption");
        QTest::newRow("unsigned") << QString() << int(SigningFileState::Unsigned)
                                  << QStringLiteral("Подпись не найдена");
        QTest::newRow("signed") << QStringLiteral("self") << int(SigningFileState::Signed)
                                << QStringLiteral("Файл подписан: целостность подтверждена");
        QTest::newRow("other content") << QStringLiteral("other") << int(SigningFileState::Broken)
                                       << QStringLiteral("Подпись: ошибка проверки");
    }
    void fileSignatureState()
    {
        QFETCH(QString, signedContent);
        QFETCH(int, state);
        QFETCH(QString, caption);
        useWorker(realProgram());
        // Each row gets a file of its own, for example state-other-content.pdf, so the signature
        // made for one row does not lie beside the input of another.
        const QString input = path(QStringLiteral("state-%1.pdf")
                                       .arg(QString::fromLatin1(QTest::currentDataTag())
                                                .replace(QLatin1Char(' '), QLatin1Char('-'))));
        writeBytes(input, samplePdf(1));
        if (!signedContent.isEmpty()) {
            // For "other" the signature is made over other.bin but is stored beside the input. It
            // is a sound signature that does not fit the file, which must be reported as broken
            // and not as missing.
            const QString content = signedContent == QLatin1String("self")
                ? input
                : path(QStringLiteral("other.bin"));
            if (content != input)
                writeBytes(content, "other bytes\n");
            const QString my = m_pki + QStringLiteral("/data/qorl/qorl-quillop/certificates/my/");
            // openssl makes the signature, so the state shown does not depend on the program's own
            // signing code. Without -nodetach the result is detached, as a .sig file beside its
            // content has to be.
            const testsupport::ToolResult r = testsupport::run(QStringLiteral("openssl"),
                { QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"),
                    QStringLiteral("-outform"), QStringLiteral("DER"), QStringLiteral("-in"),
                    content, QStringLiteral("-signer"), my + QStringLiteral("rsa-good.pem"),
                    QStringLiteral("-inkey"), my + QStringLiteral("rsa-good.key"),
                    QStringLiteral("-out"), input + QStringLiteral(".sig") });
            QVERIFY2(r.exitCode == 0, r.err.constData());
        }
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, input);
        SignatureStatusWidget *status = dialog->fileStatus();
        QVERIFY(status);
        QCOMPARE(status->path(), input);
        // isVisibleTo() asks whether the widget itself was hidden and does not depend on whether
        // the dialog is on screen.
        QVERIFY(status->isVisibleTo(dialog.get()));
        QCOMPARE(int(settledState(*status)), state);
        QCOMPARE(status->text(), uiTranslate(caption));
        QVERIFY(searchEnded(*dialog));
    }

    // A signing worker's refusal is worded in Russian; the window shows it in
    // the interface language.
    void workerRefusalInEnglish()
    {
        qApp->setProperty("uiLanguage", QStringLiteral("en"));
        const SignatureResult result = SigningRun::readSignatureAnswer(
            QJsonObject { { QStringLiteral("ok"), false },
                { QStringLiteral("error"),
                    QStringLiteral("Сертификат просрочен или ещё не начал действовать.") } },
            0);
        // The expected text has to be taken while the language is still English. The property is
        // reset before the first check, since a failed check returns at once and would leave
        // English on for the tests that follow.
        const QString expected
            = uiTranslate(QStringLiteral("Сертификат просрочен или ещё не начал действовать."));
        qApp->setProperty("uiLanguage", QVariant());
        QVERIFY(!result.ok);
        QCOMPARE(result.error, expected);
        // If the translation were missing, both texts would be the same Russian sentence and the
        // comparison would pass. Finding no Cyrillic letter proves that a translation exists.
        QVERIFY2(!expected.contains(QRegularExpression(QStringLiteral("[\\x{0400}-\\x{04FF}]"))),
            qPrintable(expected));
    }

    void detachedOnOpenDocument()
    {
        useWorker(realProgram());
        const QString input = path(QStringLiteral("d.pdf"));
        writeBytes(input, samplePdf(2));
        auto document = std::make_shared<PdfDocument>();
        QVERIFY(document->open(input));
        const int recordsBefore = int(journal().size());
        DialogPrompts prompts;
        QString status;
        SigningDialogSetup setup;
        // The lambda writes to a local string by reference. It is declared before the dialog and
        // so outlives it.
        setup.showStatus = [&status](const QString &text) { status = text; };
        auto dialog = openDialog(prompts, input, document, setup);
        QVERIFY(searchEnded(*dialog));
        QVERIFY(selectCertificate(*dialog, idOf(QStringLiteral("ec-good"))));
        signAndWait(*dialog, prompts);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        verifyDetached(input + QStringLiteral(".sig"), input);
        const QList<QJsonObject> records = journal();
        QCOMPARE(records.size(), recordsBefore + 1);
        // The hash is taken again from the file on disk. The document has no unsaved edits here,
        // so the bytes signed and the bytes of the file must be the same.
        QCOMPARE(records.last().value(QStringLiteral("sha256")).toString(),
            QString::fromLatin1(
                QCryptographicHash::hash(fileBytes(input), QCryptographicHash::Sha256).toHex()));
        QCOMPARE(status,
            uiTranslate(QStringLiteral("Подпись сохранена: %1")).arg(QStringLiteral("d.pdf.sig")));
        QVERIFY(prompts.infoTexts().last().startsWith(
            uiTranslate(QStringLiteral("Подписан: %1")).arg(QStringLiteral("d.pdf"))));
        QCOMPARE(leftovers(), QStringList());
    }

    // Mode 3 twice: the stamp on the last page, each signature named after
    // and verifying against its own stamped copy, the first left unchanged.
    void stampedCopyTwice()
    {
        useWorker(realProgram());
        const QString input = path(QStringLiteral("s.pdf"));
        writeBytes(input, samplePdf(3));
        QStringList opened;
        SigningDialogSetup setup;
        // Notes which file the dialog asks the window to open after signing and reports that it
        // was opened.
        setup.openFile = [&opened](const QString &p) {
            opened << p;
            return true;
        };
        QString firstStamped;
        QByteArray firstBytes;
        // The second run finds the names of the first one taken. The stamped copy then gets " (1)"
        // before its .pdf suffix, and the signature is named after that copy.
        for (int run = 0; run < 2; ++run) {
            DialogPrompts prompts;
            auto dialog = openDialog(prompts, input, nullptr, setup);
            QVERIFY(searchEnded(*dialog));
            QVERIFY(selectCertificate(*dialog, idOf(QStringLiteral("ec-good"))));
            dialog->modeBox()->setCurrentIndex(3);
            signAndWait(*dialog, prompts);
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            // Computed after signing, when the file already exists, and it still gives the plain
            // name. Avoiding names in use is thus a separate step of the run.
            const QString plainStamped
                = stampedPdfPathForSignature(input, input + QStringLiteral(".sig"));
            const QString stamped
                = run == 0 ? plainStamped : plainStamped.chopped(4) + QStringLiteral(" (1).pdf");
            QVERIFY2(
                QFile::exists(stamped), qPrintable(prompts.infoTexts().join(QLatin1Char('|'))));
            QCOMPARE(opened.last(), stamped);
            verifyDetached(stamped + QStringLiteral(".sig"), stamped);
            const testsupport::ToolResult images = testsupport::run(
                QStringLiteral("pdfimages"), { QStringLiteral("-list"), stamped });
            // pdfimages prints two header lines, so index 2 is the first image. Its first column
            // is the page; "3 " means that the stamp is on the last of the three pages.
            const QList<QByteArray> lines = images.out.split('\n');
            QVERIFY(lines.size() > 2);
            QVERIFY2(lines.at(2).trimmed().startsWith("3 "), images.out.constData());
            // The stamped copy carries the signature that holds; the source
            // has none beside it.
            {
                std::unique_ptr<SignatureStatusWidget> view(
                    makeSigningFileStatusView(stamped, &prompts));
                QCOMPARE(int(settledState(*view)), int(SigningFileState::Signed));
                QCOMPARE(view->text(),
                    uiTranslate(QStringLiteral("Файл подписан: целостность подтверждена")));
            }
            if (run == 0) {
                firstStamped = stamped;
                firstBytes = fileBytes(stamped);
            }
        }
        // The second run must write a new copy and leave the first as it was, or the first
        // signature would no longer fit its file.
        QCOMPARE(fileBytes(firstStamped), firstBytes);
        // In mode 3 the signature covers the stamped copy. One beside the source would not match
        // the source's bytes.
        QVERIFY(!QFile::exists(input + QStringLiteral(".sig")));
        QCOMPARE(leftovers(), QStringList());
    }

    // Mode 4 with an unsaved edit signs the edited state; the journal names
    // the document, not the run's copy.
    void embeddedWithUnsavedEdit()
    {
        useWorker(realProgram());
        const QString input = path(QStringLiteral("e.pdf"));
        writeBytes(input, samplePdf(1));
        auto document = std::make_shared<PdfDocument>();
        QVERIFY(document->open(input));
        // The added page exists in memory only: the file on disk still has one page. The page
        // count of the signed file therefore tells which state was signed.
        QVERIFY(document->insertBlankPage(1, QSizeF(300, 300)));
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, input, document);
        QVERIFY(searchEnded(*dialog));
        QVERIFY(selectCertificate(*dialog, idOf(QStringLiteral("ec-good"))));
        dialog->modeBox()->setCurrentIndex(4);
        signAndWait(*dialog, prompts);
        QVERIFY2(dialog->result() == QDialog::Accepted,
            qPrintable(prompts.infoTexts().join(QLatin1Char('|'))));
        const QString signedPdf = path(QStringLiteral("e.signed.pdf"));
        // -nocert leaves out the certificate check, so the verdict is about the signature and the
        // bytes it covers, not about trust in the test CA.
        const testsupport::ToolResult sig
            = testsupport::run(QStringLiteral("pdfsig"), { QStringLiteral("-nocert"), signedPdf });
        QVERIFY2(
            sig.out.contains("Signature Validation: Signature is Valid."), sig.out.constData());
        // Two pages prove that the edited state was signed. The comparison of the input further
        // down shows that signing did not save the edit into the original.
        QVERIFY(QRegularExpression(QStringLiteral("Pages:\\s+2\\n"))
                    .match(QString::fromUtf8(
                        testsupport::run(QStringLiteral("pdfinfo"), { signedPdf }).out))
                    .hasMatch());
        // The run worked on a temporary copy that is deleted afterwards, so a record with that
        // path would lead nowhere.
        QCOMPARE(journal().last().value(QStringLiteral("filePath")).toString(), input);
        QCOMPARE(fileBytes(input), samplePdf(1));
        QCOMPARE(leftovers(), QStringList());
    }

    // A batch of three PDFs and a skipped file in mode 0: the summary in
    // order; declining signs only the first.
    void batchSummary_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("sign the rest") << true;
        QTest::newRow("do not sign") << false;
    }

    void batchSummary()
    {
        QFETCH(bool, accept);
        useWorker(realProgram());
        // One folder for each answer, so the signatures from the accepted batch are not found by
        // the one that is declined.
        const QString folder
            = path(accept ? QStringLiteral("batch-yes") : QStringLiteral("batch-no"));
        QDir().mkpath(folder);
        QStringList files;
        for (const char *name : { "a.pdf", "b.pdf", "c.pdf" }) {
            files << folder + QLatin1Char('/') + QLatin1String(name);
            writeBytes(files.last(), samplePdf(1));
        }
        // Stands in for an older signature. The batch has to go round it, writing "c.pdf (1).sig"
        // and leaving this file's bytes alone.
        writeBytes(folder + QStringLiteral("/c.pdf.sig"), "an earlier signature");
        DialogPrompts prompts;
        // Queued before signing, because the question about the remaining files comes during the
        // run.
        prompts.answer(accept);
        SigningDialogSetup setup;
        setup.batchPaths = files;
        setup.skippedPaths = { folder + QStringLiteral("/notes.txt") };
        const int before = int(journal().size());
        auto dialog = openDialog(prompts, files.first(), nullptr, setup);
        QVERIFY(searchEnded(*dialog));
        QVERIFY(selectCertificate(*dialog, idOf(QStringLiteral("ec-good"))));
        signAndWait(*dialog, prompts);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QStringList lines = prompts.infoTexts().last().split(QLatin1Char('\n'));
        QCOMPARE(
            lines.at(0), uiTranslate(QStringLiteral("Подписан: %1")).arg(QStringLiteral("a.pdf")));
        QCOMPARE(lines.at(1),
            uiTranslate(QStringLiteral("Файл подписи: %1"))
                .arg(files.first() + QStringLiteral(".sig")));
        if (accept) {
            // The first file has its own lines above, so the count is of the others: three files
            // less the first gives 2. The journal still gains three records.
            QCOMPARE(lines.at(2),
                uiTranslate(QStringLiteral("Дополнительно подписано файлов: %1.")).arg(2));
            verifyDetached(files.at(1) + QStringLiteral(".sig"), files.at(1));
            verifyDetached(folder + QStringLiteral("/c.pdf (1).sig"), files.at(2));
            QCOMPARE(fileBytes(folder + QStringLiteral("/c.pdf.sig")),
                QByteArray("an earlier signature"));
            QCOMPARE(int(journal().size()), before + 3);
        } else {
            QCOMPARE(lines.at(2),
                uiTranslate(
                    QStringLiteral("Остальные PDF не подписывались по выбору пользователя.")));
            QVERIFY(!QFile::exists(files.at(1) + QStringLiteral(".sig")));
            QCOMPARE(int(journal().size()), before + 1);
        }
        // The list of skipped files appears whether or not the rest was signed, so these checks
        // stand outside the branch.
        QCOMPARE(lines.at(3),
            uiTranslate(
                QStringLiteral("Пропущены файлы, которые не похожи на PDF по содержимому:")));
        QCOMPARE(lines.at(4), QStringLiteral("• notes.txt"));
        QCOMPARE(lines.at(5), QString());
        // With an empty argument the text ends just before the hash, so the line is compared by
        // its wording and not by its value.
        QVERIFY(lines.at(6).startsWith(
            uiTranslate(QStringLiteral("SHA-256 первого подписанного файла: %1")).arg(QString())));
        verifyDetached(files.first() + QStringLiteral(".sig"), files.first());
        QCOMPARE(leftovers(), QStringList());
    }

    // Stand-in signing workers that fail for chosen files: each failure
    // gives its line and no journal record, the other files are signed.
    void batchFailures()
    {
        // Only calls with --qorl-sign-file are examined; searches and inspections go on to the
        // real program. The second argument is the request file, whose text names the input, so
        // the script can pick files to fail by name. Requests that match no pattern fall through
        // to the last exec and are really signed.
        const QByteArray body = "case \"$1\" in --qorl-sign-file) req=$(cat \"$2\") ;; *) exec '"
            + realProgram().toLocal8Bit()
            + "' \"$@\" ;; esac\n"
              "case \"$req\" in\n"
              "  *crash.pdf*) echo 'worker died' >&2; kill -SEGV $$ ;;\n"
              "  *exit5.pdf*) echo '{\"ok\":false,\"error\":\"hidden\"}'; echo 'refused by policy' "
              ">&2; exit 5 ;;\n"
              "  *garbage.pdf*) echo 'not json'; exit 0 ;;\n"
              "esac\nexec '"
            + realProgram().toLocal8Bit() + "' \"$@\"\n";
        useWorker(script(QStringLiteral("sign-some.sh"), body));
        const QString folder = path(QStringLiteral("batch-fail"));
        QDir().mkpath(folder);
        QStringList files;
        // first.pdf has to succeed: a failure of the first file keeps the dialog open and the
        // batch does not go on. Good and bad files then alternate, so a failure followed by a
        // success is covered.
        for (const char *name :
            { "first.pdf", "crash.pdf", "ok.pdf", "exit5.pdf", "garbage.pdf" }) {
            files << folder + QLatin1Char('/') + QLatin1String(name);
            writeBytes(files.last(), samplePdf(1));
        }
        DialogPrompts prompts;
        prompts.answer(true);
        SigningDialogSetup setup;
        setup.batchPaths = files;
        const int before = int(journal().size());
        auto dialog = openDialog(prompts, files.first(), nullptr, setup);
        QVERIFY(searchEnded(*dialog));
        QVERIFY(selectCertificate(*dialog, idOf(QStringLiteral("ec-good"))));
        signAndWait(*dialog, prompts);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        const QStringList lines = prompts.infoTexts().last().split(QLatin1Char('\n'));
        QCOMPARE(
            lines.at(2), uiTranslate(QStringLiteral("Дополнительно подписано файлов: %1.")).arg(1));
        QCOMPARE(lines.at(3), uiTranslate(QStringLiteral("Не удалось подписать:")));
        QCOMPARE(lines.at(4), QStringLiteral("• crash.pdf — worker died"));
        // The worker gave two texts, "hidden" in its answer and this one on the error output.
        // After a failing exit code the error output wins.
        QCOMPARE(lines.at(5), QStringLiteral("• exit5.pdf — refused by policy"));
        QCOMPARE(lines.at(6),
            QStringLiteral("• garbage.pdf — ")
                + uiTranslate(
                    QStringLiteral("Изолированный процесс подписи вернул некорректный ответ.")));
        const QList<QJsonObject> records = journal();
        // Two records for five files: first.pdf and ok.pdf. The three failures must not leave any.
        QCOMPARE(int(records.size()), before + 2);
        // In the order of the files, the first file's record first.
        QCOMPARE(records.at(before).value(QStringLiteral("fileName")).toString(),
            QStringLiteral("first.pdf"));
        QCOMPARE(records.at(before + 1).value(QStringLiteral("fileName")).toString(),
            QStringLiteral("ok.pdf"));
        for (const QString &file : files)
            QCOMPARE(fileBytes(file), samplePdf(1));
        QCOMPARE(leftovers(), QStringList());
    }

    // Mode 4 over a batch whose second PDF has a cross-reference stream: the
    // writer's refusal is its bullet line, the others are signed.
    void embeddedBatchWithStreamFile()
    {
        useWorker(realProgram());
        const QString folder = path(QStringLiteral("batch-embedded"));
        QDir().mkpath(folder);
        const QString a = folder + QStringLiteral("/a.pdf");
        const QString b = folder + QStringLiteral("/b.pdf");
        const QString c = folder + QStringLiteral("/c.pdf");
        writeBytes(a, samplePdf(1));
        writeBytes(c, samplePdf(1));
        // Generating object streams makes qpdf write a cross-reference stream in place of the
        // classic table and its trailer keyword, which is what the refusal expected below is
        // about.
        const testsupport::ToolResult packed = testsupport::run(
            QStringLiteral("qpdf"), { QStringLiteral("--object-streams=generate"), a, b });
        QVERIFY2(packed.exitCode == 0, packed.err.constData());
        DialogPrompts prompts;
        prompts.answer(true);
        SigningDialogSetup setup;
        setup.batchPaths = { a, b, c };
        const int before = int(journal().size());
        auto dialog = openDialog(prompts, a, nullptr, setup);
        QVERIFY(searchEnded(*dialog));
        QVERIFY(selectCertificate(*dialog, idOf(QStringLiteral("ec-good"))));
        dialog->modeBox()->setCurrentIndex(4);
        signAndWait(*dialog, prompts);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        const QStringList lines = prompts.infoTexts().last().split(QLatin1Char('\n'));
        QCOMPARE(
            lines.at(2), uiTranslate(QStringLiteral("Дополнительно подписано файлов: %1.")).arg(1));
        QCOMPARE(lines.at(3), uiTranslate(QStringLiteral("Не удалось подписать:")));
        QCOMPARE(lines.at(4),
            QStringLiteral("• b.pdf — ") + uiTranslate(QStringLiteral("В PDF не найден trailer.")));
        // Only a.pdf and c.pdf are recorded. The refusal of the file between them does not stop
        // the batch.
        QCOMPARE(int(journal().size()), before + 2);
        QVERIFY(QFile::exists(folder + QStringLiteral("/c.signed.pdf")));
        QVERIFY(!QFile::exists(folder + QStringLiteral("/b.signed.pdf")));
    }

    // The first file's worker fails: its report, the dialog open and usable,
    // no journal record, no temporary file left.
    void firstWorkerFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("shown");
        QTest::newRow("crash")
            << QByteArray("kill -SEGV $$\n")
            << uiTranslate(
                   QStringLiteral("Криптопровайдер аварийно завершил подписание. GUI остался "
                                  "запущен, можно выбрать другой сертификат или режим подписи."));
        // The error output is silent here, so the error field of the answer is shown although the
        // exit code is 5.
        QTest::newRow("exit 5") << QByteArray(
            "echo '{\"ok\":false,\"error\":\"policy says no\"}'\nexit 5\n")
                                << QStringLiteral("policy says no");
        // A quoted string is valid JSON but not an object, and the worker ends with code 0. The
        // dialog must still treat this as a failure.
        QTest::newRow("not an object")
            << QByteArray("echo '\"text\"'\n")
            << uiTranslate(QStringLiteral("Подписание завершилось с ошибкой."));
    }

    void firstWorkerFails()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, shown);
        // Everything but the signing call goes to the real program, so the certificate list fills
        // normally and the failure comes from the signing step alone.
        useWorker(script(QStringLiteral("sign-fail.sh"),
            "case \"$1\" in --qorl-sign-file) ;; *) exec '" + realProgram().toLocal8Bit()
                + "' \"$@\" ;; esac\n" + body));
        const QString input = path(QStringLiteral("f.pdf"));
        writeBytes(input, samplePdf(1));
        signExpectingFailure(input, shown);
    }

    // The first file's worker cannot be started (the lean signing program
    // beside the list worker is not a program): its own report, as for the
    // other failures of the first file.
    void firstWorkerDoesNotStart()
    {
        const QString folder = path(QStringLiteral("no-start"));
        QVERIFY(QDir().mkpath(folder));
        // The folder gets a list worker that passes its calls on to the real one. Without it the
        // search would fail before signing could be tried.
        const QString lister = testsupport::shellProgram(folder + QStringLiteral("/qorl-certworker"),
            m_work,
            "exec '" + (testsupport::binDir() + QStringLiteral("/qorl-certworker")).toLocal8Bit()
                + "' \"$@\"\n");
        QVERIFY(!lister.isEmpty());
        // Exits with 9 if it is run, so a signing run that used this program would show another
        // message than the one expected.
        QVERIFY(!testsupport::shellProgram(
            folder + QStringLiteral("/qorl-signworker"), m_work, "exit 9\n")
                     .isEmpty());
        const QString signer = folder + QStringLiteral("/qorl-signfile");
        // The file gets execute permission, so it passes a check for being executable and the
        // start itself fails, as the system cannot run its contents.
        writeBytes(signer, "neither a program nor a script\n");
        QVERIFY(QFile::setPermissions(signer,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        useWorker(folder + QStringLiteral("/qorl-signworker"));
        // Makes sure first that the broken file is the program chosen for signing; otherwise the
        // failure below could come from somewhere else.
        QCOMPARE(fileSigningWorkerProgram(0), signer);
        const QString input = path(QStringLiteral("n.pdf"));
        writeBytes(input, samplePdf(1));
        signExpectingFailure(input,
            uiTranslate(QStringLiteral("Не удалось запустить изолированный процесс подписания.")));
    }

    // A dialog closed while its first worker runs ends that worker: nothing
    // signs for a window that is gone, and its request goes with the run.
    void closedDialogEndsItsWorker()
    {
        // The process id is written before exec, which keeps it, so the number in hang.pid is that
        // of the sleeping worker itself.
        useWorker(script(QStringLiteral("sign-hang.sh"),
            "case \"$1\" in --qorl-sign-file) ;; *) exec '" + realProgram().toLocal8Bit()
                + "' \"$@\" ;; esac\n"
                  "echo $$ > \"$D/hang.pid\"\nexec sleep 300\n"));
        // Removes the file of an earlier run, as the wait below takes its existence as proof that
        // this worker has started.
        QFile::remove(path(QStringLiteral("hang.pid")));
        const QString input = path(QStringLiteral("h.pdf"));
        writeBytes(input, samplePdf(1));
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, input);
        QVERIFY(searchEnded(*dialog));
        QVERIFY(selectCertificate(*dialog, idOf(QStringLiteral("ec-good"))));
        dialog->signButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("hang.pid"))), 20000);
        const qint64 pid = fileBytes(path(QStringLiteral("hang.pid"))).trimmed().toLongLong();
        QVERIFY(pid > 0);
        // One file only, the request. The input was given by path and is signed where it is, so
        // there is no copy of a document.
        QCOMPARE(leftovers().size(), 1);
        dialog.reset();
        // Reaped by the thread that waited for it: no such process then.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0 && errno == ESRCH, 20000);
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(!QFile::exists(input + QStringLiteral(".sig")));
    }

    // While the worker runs its request sits in a folder only the user can
    // open; a worker killed with SIGKILL leaves nothing behind.
    void killedWorkerLeavesNothing()
    {
        useWorker(script(QStringLiteral("sign-wait.sh"),
            "case \"$1\" in --qorl-sign-file) ;; *) exec '" + realProgram().toLocal8Bit()
                + "' \"$@\" ;; esac\n"
                  "echo $$ > \"$D/worker.pid\"\nexec sleep 300\n"));
        QFile::remove(path(QStringLiteral("worker.pid")));
        const QString input = path(QStringLiteral("k.pdf"));
        writeBytes(input, samplePdf(1));
        auto document = std::make_shared<PdfDocument>();
        QVERIFY(document->open(input));
        DialogPrompts prompts;
        auto dialog = openDialog(prompts, input, document);
        QVERIFY(searchEnded(*dialog));
        QVERIFY(selectCertificate(*dialog, idOf(QStringLiteral("ec-good"))));
        // Mode 4 on an open document makes the run write a copy of that document, so two kinds of
        // temporary file can be checked at once.
        dialog->modeBox()->setCurrentIndex(4);
        dialog->signButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path(QStringLiteral("worker.pid"))), 20000);
        // Taken while the worker is asleep; the files and their folders still exist and their
        // permissions can be read.
        const QStringList during = leftovers();
        QCOMPARE(during.size(), 2); // the request and the document's copy
        for (const QString &file : during) {
            const QFileInfo folder(QFileInfo(file).absolutePath());
            // Each file must lie in a subfolder and not in the shared temporary folder itself,
            // whose permissions the program does not control.
            QVERIFY(folder.absoluteFilePath() != QFileInfo(m_tmp).absoluteFilePath());
            // The mask covers reading by the group and by others, and entering by others. None of
            // these bits may be set.
            QCOMPARE(folder.permissions()
                    & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther),
                QFileDevice::Permissions());
        }
        const qint64 pid = fileBytes(path(QStringLiteral("worker.pid"))).trimmed().toLongLong();
        QVERIFY(pid > 0);
        ::kill(pid_t(pid), SIGKILL);
        // The overlay goes when the dialog has dealt with the worker's end. Looking for leftovers
        // earlier would be a race with the cleaning up.
        QTRY_VERIFY_WITH_TIMEOUT(!dialog->busyOverlay()->isVisible(), 20000);
        QCOMPARE(leftovers(), QStringList());
        QVERIFY(dialog->isVisible());
    }
};

// Creates the QApplication that the widgets and the worker property need, then runs the slots in
// the order they are declared. The class with Q_OBJECT is defined in this source file, so its moc
// output has to be included after it.
QTEST_MAIN(TestSigningDialog)
#include "tst_signingdialog.moc"
