// The window side of signing: the Sign command without a document, and the
// file manager's sign verb, which shows the signing dialog alone while the
// window stays hidden and ends the process with it.

#include "app/translation.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "signing/signingdialog.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Scripted answers, and the dialogs the window runs handed to `onDialog`.
class SigningPrompts : public ScriptedPrompts
{
public:
    // Stands in for the user while a dialog is "open". It has to close the dialog itself; left
    // empty, each dialog is simply rejected.
    std::function<void(QDialog &)> onDialog;
    // Raised before the handler runs, so a dialog opened from inside another's handler is counted
    // too.
    int dialogs = 0;

    // Starts no event loop: the handler is called directly and the dialog's result is read as soon
    // as it returns. A handler that needs worker output must therefore spin events itself.
    int runDialog(QDialog &dialog) override
    {
        ++dialogs;
        if (onDialog)
            onDialog(dialog);
        else
            dialog.reject();
        return dialog.result();
    }
};

} // namespace

// The tests share the temporary directory and the application's properties, so each uses its own
// file names and sets the dialog mode before it builds a window.
class TestSigningPart : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // QSettings built without arguments finds its store by these two names, so they are set
        // before any window exists.
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
        qApp->setProperty("uiLanguage", "ru");
        // The list worker: a stand-in that finds nothing.
        qApp->setProperty("qorlSignatureWorkerProgram",
            testsupport::shellProgram(m_dir.filePath("list.sh"), m_dir.path(),
                "echo '{\"ok\":true,\"certificates\":[]}'\n"));
    }

    void commandWithoutDocumentTellsTheUser()
    {
        // Application properties outlive a test, and the other two tests set this one to true.
        qApp->setProperty("qorlShellDialogMode", false);
        MainWindow window;
        auto owned = std::make_unique<SigningPrompts>();
        // Taken before the move: ownership passes to the window, but the object stays where it is,
        // so the reference remains good for reading the results.
        SigningPrompts &prompts = *owned;
        window.setPrompts(std::move(owned));
        QAction *sign = window.commands().command("digital-signature");
        QVERIFY(sign && sign->isEnabled());
        sign->trigger();
        // The message is recorded among the asked prompts and does not go through runDialog.
        QCOMPARE(prompts.dialogs, 0);
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].text,
            uiTranslate(QStringLiteral("Откройте документ, который нужно подписать.")));
    }

    void signVerbShowsTheDialogAlone()
    {
        qApp->setProperty("qorlShellDialogMode", true);
        const QString a
            = testsupport::copyFixture(QStringLiteral("text.pdf"), m_dir.filePath("a.pdf"));
        const QString b = m_dir.filePath("b.txt");
        {
            // The inner scope closes the file, so its text is on disk before the verb looks at it.
            QFile file(b);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("plain text\n");
        }
        MainWindow window;
        auto owned = std::make_unique<SigningPrompts>();
        SigningPrompts &prompts = *owned;
        window.setPrompts(std::move(owned));
        // Filled by the handler while the dialog is up and compared after the event loop ends,
        // because a failed check inside the lambda leaves only the lambda.
        QString note;
        bool windowHidden = false;
        bool openResultOffered = false;
        prompts.onDialog = [&](QDialog &dialog) {
            auto *signing = qobject_cast<SigningDialog *>(&dialog);
            QVERIFY(signing);
            // Without a note label the text stays empty, and the comparison below fails instead of
            // a null pointer being read.
            note = signing->batchNote() ? signing->batchNote()->text() : QString();
            // Sampled during the dialog; the visibility check at the end could not tell whether
            // the window had shown in between.
            windowHidden = !window.isVisible();
            openResultOffered = signing->openResultBox() != nullptr;
            QCOMPARE(signing->signingSourcePath(), a);
            dialog.reject();
        };
        // Delayed until exec() is running, since a quit requested before the loop starts has no
        // effect and exec() would then wait forever.
        QTimer::singleShot(0, &window, [&window, a, b] {
            window.runShellAction("sign", { a, b }, true);
        });
        QCOMPARE(qApp->exec(), 0);
        QCOMPARE(prompts.dialogs, 1);
        // Of the two paths, a.pdf becomes the source and b.txt is skipped, so the number put in
        // the note is 1.
        QCOMPARE(note,
            uiTranslate(QStringLiteral("Непохожие на PDF файлы будут пропущены: %1.")).arg(1));
        QVERIFY(windowHidden);
        QVERIFY(openResultOffered);
        QVERIFY(!window.isVisible());
    }

    // "Просмотр сертификата" in the dialog the window runs shows the
    // certificate's own properties, as one more dialog through the prompts.
    void certificateDetailsThroughPrompts()
    {
        qApp->setProperty("qorlShellDialogMode", true);
        const QString der = m_dir.filePath("signer.der");
        // Makes a real self-signed certificate, as the properties dialog has to read the subject
        // out of actual DER bytes.
        const testsupport::ToolResult made = testsupport::run(QStringLiteral("openssl"),
            { "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                "-keyout", m_dir.filePath("signer.key"), "-subj", "/CN=Part Signer", "-days", "30",
                "-outform", "DER", "-out", der });
        QVERIFY2(made.exitCode == 0, made.err.constData());
        QFile derFile(der);
        QVERIFY(derFile.open(QIODevice::ReadOnly));
        // The handler finds the list row by this id. The DER goes in as base64 because JSON
        // strings cannot carry raw bytes.
        const QJsonObject certificate { { "id", "f|1" }, { "subject", "CN=Part Signer" },
            { "providerName", "OpenSSL" }, { "available", true },
            { "der", QString::fromLatin1(derFile.readAll().toBase64()) } };
        const QByteArray answer = QJsonDocument(
            QJsonObject { { "ok", true }, { "certificates", QJsonArray { certificate } } })
                                      .toJson(QJsonDocument::Compact);
        {
            QFile list(m_dir.filePath("list-der.json"));
            QVERIFY(list.open(QIODevice::WriteOnly));
            list.write(answer + '\n');
        }
        const QVariant listWorker = qApp->property("qorlSignatureWorkerProgram");
        qApp->setProperty("qorlSignatureWorkerProgram",
            testsupport::shellProgram(
                m_dir.filePath("list-der.sh"), m_dir.path(), "cat \"$D/list-der.json\"\n"));
        const QString pdf
            = testsupport::copyFixture(QStringLiteral("text.pdf"), m_dir.filePath("c.pdf"));

        MainWindow window;
        auto owned = std::make_unique<SigningPrompts>();
        SigningPrompts &prompts = *owned;
        window.setPrompts(std::move(owned));
        QStringList dialogs;
        QString owner;
        // Serves both dialogs: the click in the signing dialog brings up the second one, which
        // comes back here and takes the other branch.
        prompts.onDialog = [&](QDialog &dialog) {
            if (auto *signing = qobject_cast<SigningDialog *>(&dialog)) {
                dialogs << QStringLiteral("signing");
                // Processes events while waiting, up to 30 seconds, so the worker's answer can
                // arrive although the dialog has no loop of its own.
                QTRY_VERIFY_WITH_TIMEOUT(!signing->searchRunning(), 30000);
                QListWidget *list = signing->certificateList();
                for (int i = 0; i < list->count(); ++i) {
                    if (list->item(i)->data(Qt::UserRole).toString() == QLatin1String("f|1"))
                        list->setCurrentRow(i);
                }
                auto *view
                    = signing->findChild<QPushButton *>(QStringLiteral("ViewCertificateButton"));
                QVERIFY(view);
                // Clicking a disabled button does nothing, so without this check a failed
                // selection would show up only as a missing second dialog.
                QVERIFY(view->isEnabled());
                view->click();
            } else {
                dialogs << dialog.windowTitle();
                auto *table
                    = dialog.findChild<QTableWidget *>(QStringLiteral("CertificateProperties"));
                QVERIFY(table);
                // Column 0 holds the label and column 1 the value. If no label matches, the owner
                // stays empty and the last check fails.
                for (int i = 0; i < table->rowCount(); ++i) {
                    if (table->item(i, 0)->text() == uiTranslate(QStringLiteral("Владелец")))
                        owner = table->item(i, 1)->text();
                }
            }
            dialog.reject();
        };
        QTimer::singleShot(
            0, &window, [&window, pdf] { window.runShellAction("sign", { pdf }, true); });
        QCOMPARE(qApp->exec(), 0);
        // Restored before the comparisons, because a failing one returns from the test at once.
        qApp->setProperty("qorlSignatureWorkerProgram", listWorker);
        // Checks the order as well as the titles: signing first, then the properties, and nothing
        // more.
        QCOMPARE(dialogs,
            QStringList({ "signing", uiTranslate(QStringLiteral("Свойства сертификата")) }));
        QVERIFY2(owner.contains(QStringLiteral("Part Signer")), qPrintable(owner));
    }
};

QTEST_MAIN(TestSigningPart)
#include "tst_signingpart.moc"
