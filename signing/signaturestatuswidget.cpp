/*
 * Shows the signature state of one file by running an inspection process again and again and
 * reading its JSON lines. The cycle is setFile, refresh, the start timer, startCheck,
 * readWorkerOutput and finishCheck, which arms the timer for the next round. failCheck leaves the
 * cycle: it arms nothing, so polling rests until refresh runs again. The handlers compare their
 * process with m_worker, and stopWorker clears that pointer first, so late signals of an abandoned
 * process change nothing. The fingerprint of the last answer goes to the next worker and lets it
 * reply "unchanged", which keeps the shown entries.
 */
#include "signing/signaturestatuswidget.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "signing/certificatedetails.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// A short delay before the first worker: refresh restarts the timer, so flicking through several
// files within 150 ms starts one process, for the last file.
constexpr int kFirstStartMs = 150;
constexpr int kPollMs = 3000;
// Counted from the start request, so a slow process launch uses up part of it.
constexpr int kWorkerTimeoutMs = 30000;
// Limits what one run can make the button hold in memory; a longer answer fails the check.
constexpr qint64 kMaxOutputBytes = 4 * 1024 * 1024;

QString stateText(qint32 state)
{
    switch (state) {
    case SignatureInspection::Confirmed:
        return uiTranslate(QStringLiteral("Целостность подтверждена"));
    case SignatureInspection::Broken:
        return uiTranslate(QStringLiteral("Подпись не соответствует файлу или повреждена"));
    case SignatureInspection::EarlierRevision:
        return uiTranslate(QStringLiteral("Подписана предыдущая редакция"));
    // Covers the unverified state and also a number this code does not know, so an unknown state
    // is not shown as confirmed.
    default:
        return uiTranslate(QStringLiteral("Подпись найдена, но не проверена"));
    }
}

} // namespace

SignatureStatusWidget::SignatureStatusWidget(QWidget *parent)
    : QPushButton(parent)
{
    setObjectName(QStringLiteral("SignatureStatus"));
    setAutoDefault(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Read once, here: the application has to set this property before the button is built, or
    // startCheck reports that checking is not configured.
    if (QCoreApplication *app = QCoreApplication::instance())
        m_workerProgram = app->property("qorlSignatureWorkerProgram").toString();
    // Single shot, because finishCheck arms the next round itself. A repeating timer could fire
    // while a worker is still busy.
    m_startTimer.setSingleShot(true);
    m_timeoutTimer = new QTimer(this);
    m_timeoutTimer->setSingleShot(true);
    m_timeoutTimer->setInterval(kWorkerTimeoutMs);
    m_timeoutTimer->setObjectName(QStringLiteral("SignatureInspectionTimeout"));
    connect(&m_startTimer, &QTimer::timeout, this, [this] { startCheck(); });
    connect(m_timeoutTimer, &QTimer::timeout, this, [this] {
        failCheck(uiTranslate(QStringLiteral(
            "Проверка подписи превысила время ожидания. Документ можно продолжать "
            "просматривать; повторите проверку вручную.")));
    });
    // At quit the button may still be alive while the event loop is about to end, so the worker is
    // stopped and waited for here as well as in the destructor.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { stopWorker(true); });
    connect(this, &QPushButton::clicked, this, [this] { showDetails(); });
    // Stays hidden until setFile gets a path.
    hide();
}

SignatureStatusWidget::~SignatureStatusWidget()
{
    stopWorker(true);
}

void SignatureStatusWidget::setFile(const QString &path, bool modified)
{
    // True just for the step from modified to clean. The timer is brought forward below if it is
    // pending; while a worker runs, or after a failure has ended polling, it is not active and is
    // left alone.
    const bool saved = m_modified && !modified;
    m_modified = modified;
    if (path == m_path) {
        setVisible(!m_path.isEmpty());
        updateCaption();
        // Back in step with the disk (a save, or undo to the saved state):
        // the file may have been rewritten, so the last verdict is asked
        // about now rather than at the next poll. An unchanged file still
        // gets the cheap answer.
        if (saved && m_startTimer.isActive())
            m_startTimer.start(0);
        return;
    }
    // Set before refresh, which decides from the path whether there is anything to check. Passing
    // an empty path thus stops the worker and hides the button.
    m_path = path;
    m_entries.clear();
    m_error.clear();
    refresh();
    setVisible(!m_path.isEmpty());
    updateCaption();
}

// The old worker is stopped before the state is cleared, so it cannot write into the new state.
// With the fingerprint empty, finishCheck will not accept "unchanged", and a full result is
// required.
void SignatureStatusWidget::refresh()
{
    stopWorker();
    m_fingerprint.clear();
    m_entries.clear();
    m_error.clear();
    m_checking = !m_path.isEmpty();
    updateCaption();
    if (m_checking)
        m_startTimer.start(kFirstStartMs);
}

void SignatureStatusWidget::startCheck()
{
    // The timer may be the last thing left of an earlier state; this check also keeps a second
    // worker from replacing one that is running.
    if (m_path.isEmpty() || m_worker)
        return;
    if (m_workerProgram.isEmpty()) {
        failCheck(uiTranslate(QStringLiteral("Фоновая проверка подписи не настроена.")));
        return;
    }
    // Output and the "checking" mark belong to one run and start afresh. The fingerprint is kept,
    // as it is passed to this run below.
    m_output.clear();
    m_sawChecking = false;
    auto *process = new QProcess(this);
    process->setObjectName(QStringLiteral("SignatureInspectionWorker"));
    process->setProcessChannelMode(QProcess::SeparateChannels);
    // Set before the process starts, since the handlers below ignore a process that is not the
    // current one.
    m_worker = process;
    connect(process, &QProcess::readyReadStandardOutput, this,
        [this, process] { readWorkerOutput(process); });
    // Error output is read and dropped so it does not pile up in the buffer. The context object is
    // the process, so this survives the disconnect in stopWorker.
    connect(process, &QProcess::readyReadStandardError, process,
        [process] { process->readAllStandardError(); });
    connect(process, &QProcess::finished, this,
        [this, process](int code, QProcess::ExitStatus status) {
            finishCheck(process, code, status);
        });
    // A process that failed to start emits no finished signal, so without this the check would
    // hang until the timeout. Other errors are left to finishCheck, which sees the exit status.
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (process == m_worker && error == QProcess::FailedToStart) {
            failCheck(uiTranslate(QStringLiteral("Не удалось запустить фоновую проверку подписи: %1"))
                          .arg(process->errorString()));
        }
    });
    m_timeoutTimer->start();
    ++m_started;
    process->start(m_workerProgram,
        { QStringLiteral("--qorl-inspect-signature"), m_path,
            QString::fromLatin1(m_fingerprint) });
}

void SignatureStatusWidget::readWorkerOutput(QProcess *process)
{
    if (!process || process != m_worker)
        return;
    const QByteArray more = process->readAllStandardOutput();
    // Tested before appending, so the buffer does not grow past the limit; an answer of exactly 4
    // MiB still passes. failCheck drops the worker, which finishCheck relies on to notice the
    // failure.
    if (m_output.size() + more.size() > kMaxOutputBytes) {
        failCheck(uiTranslate(QStringLiteral("Слишком большой ответ фоновой проверки подписи.")));
        return;
    }
    m_output += more;
    const int newline = m_output.indexOf('\n');
    // Data arrives in arbitrary pieces, so the first line is parsed once its newline is there. A
    // "checking" line announces a full check and clears the old verdict; an "unchanged" answer
    // comes without it, so the caption does not flicker at each poll.
    if (!m_sawChecking && newline >= 0) {
        const QJsonObject first = QJsonDocument::fromJson(m_output.left(newline)).object();
        if (first.value(QStringLiteral("type")).toString() == QLatin1String("checking")) {
            m_checking = true;
            m_sawChecking = true;
            m_entries.clear();
            m_error.clear();
            updateCaption();
        }
    }
}

void SignatureStatusWidget::finishCheck(
    QProcess *process, int exitCode, QProcess::ExitStatus status)
{
    if (!process || process != m_worker)
        return;
    // Takes in output that came with the exit. This read can exceed the limit and fail the check,
    // hence the second comparison after it.
    readWorkerOutput(process);
    if (process != m_worker)
        return;
    m_timeoutTimer->stop();
    // Cleared before the outcome is judged, so that failCheck finds no worker to stop. The process
    // is emitting this signal, so it is deleted later, not here.
    m_worker = nullptr;
    process->deleteLater();
    if (exitCode != 0 || status != QProcess::NormalExit) {
        failCheck(uiTranslate(QStringLiteral(
                                  "Фоновая проверка подписи завершилась с ошибкой (%1). Сам "
                                  "документ остаётся открытым. Повторите проверку вручную."))
                      .arg(exitCode));
        return;
    }
    // The answer is the last line; a "checking" line may stand before it. Splitting empty output
    // still gives one empty element, so last() is valid and the parse simply fails.
    const QList<QByteArray> lines = m_output.trimmed().split('\n');
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(lines.last(), &parseError);
    const QJsonObject object = document.object();
    const QString type = object.value(QStringLiteral("type")).toString();
    const QByteArray fingerprint = object.value(QStringLiteral("fingerprint")).toString().toLatin1();
    // "unchanged" counts if no full check was announced, there is an earlier fingerprint, and the
    // worker returns that same one. Otherwise old entries could be kept for a different file
    // content.
    const bool unchanged = type == QLatin1String("unchanged") && !m_sawChecking
        && !m_fingerprint.isEmpty() && fingerprint == m_fingerprint;
    SignatureInspection::Report report;
    const bool result = type == QLatin1String("result") && m_sawChecking
        && SignatureInspection::reportFromJson(
            object.value(QStringLiteral("report")).toObject(), &report);
    // A result may come with an empty fingerprint, which makes the next round a full check. A
    // length other than 0 or 64 is treated as a garbled answer.
    if (!document.isObject() || (!unchanged && !result)
        || (fingerprint.size() != 0 && fingerprint.size() != 64)) {
        failCheck(uiTranslate(
            QStringLiteral("Фоновая проверка подписи вернула некорректный ответ.")));
        return;
    }
    // After "unchanged" the entries and the error of the previous report stay as they are.
    if (result) {
        report = SignatureInspection::translated(report);
        m_entries = report.entries;
        m_error = report.error;
    }
    m_fingerprint = fingerprint;
    m_checking = false;
    updateCaption();
    m_startTimer.start(kPollMs);
}

// The message is set after stopWorker, and the start timer stays stopped, so a broken worker is
// not relaunched every three seconds. Clearing the fingerprint makes the next check a full one.
void SignatureStatusWidget::failCheck(const QString &message)
{
    stopWorker();
    m_entries.clear();
    m_error = message;
    m_checking = false;
    m_fingerprint.clear();
    updateCaption();
}

void SignatureStatusWidget::stopWorker(bool waitForEnd)
{
    m_startTimer.stop();
    if (m_timeoutTimer)
        m_timeoutTimer->stop();
    QProcess *process = m_worker;
    if (!process)
        return;
    // From here on the process is on its own: it no longer reports to the button, has no parent
    // that would delete it, and frees itself through the connections below.
    m_worker = nullptr;
    disconnect(process, nullptr, this, nullptr);
    process->setParent(nullptr);
    // A process that is not running will emit no finished signal, so its deletion is requested
    // directly. It is deferred because this can be called from one of its own signals.
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    // A kill during startup may find no process to end yet, so it is repeated as soon as the start
    // is reported.
    connect(process, &QProcess::started, process, &QProcess::kill);
    connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->kill();
    // At exit the event loop may not run again: the kill is waited for
    // here, so no worker of ours is left in the process table.
    if (waitForEnd)
        process->waitForFinished(1000);
}

namespace {
// Long enough for the window's first frames (the page, its thumbnails) to
// come first; short enough that nobody sees the button without its icon.
constexpr int kIconAfterPaintMs = 150;
} // namespace

void SignatureStatusWidget::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (!m_painted) {
        m_painted = true;
        // The delay begins with the first paint. Within it updateCaption may already have set the
        // icon, as m_painted is true by then; the test in the handler avoids a second lookup.
        QTimer::singleShot(kIconAfterPaintMs, this, [this] {
            if (!m_iconShown && !m_path.isEmpty())
                applyIcon();
        });
    }
}

void SignatureStatusWidget::applyIcon()
{
    setIcon(style()->standardIcon(m_icon));
    m_iconShown = true;
}

// The first matching branch wins: unsaved edits, then a running check, an error, no signature, and
// then the entry states.
void SignatureStatusWidget::updateCaption()
{
    // Without a file the button is hidden: the style's icons, slow to look
    // up, are not asked for a caption nobody sees.
    if (m_path.isEmpty())
        return;
    QString caption;
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    // Among several signatures a broken one outweighs the rest, then an unverified one. With one
    // Confirmed and one EarlierRevision entry the caption says confirmed; the last branch is left
    // for entries in none of the three states tested.
    const auto anyIn = [this](qint32 state) {
        for (const SignatureInspection::Entry &entry : m_entries) {
            if (entry.state == state)
                return true;
        }
        return false;
    };
    if (m_modified) {
        caption = uiTranslate(QStringLiteral("Есть правки: подпись только файла на диске"));
    } else if (m_checking) {
        caption = uiTranslate(QStringLiteral("Проверка подписи..."));
    } else if (!m_error.isEmpty()) {
        caption = uiTranslate(QStringLiteral("Подпись: проверка недоступна"));
    } else if (m_entries.isEmpty()) {
        caption = uiTranslate(QStringLiteral("Подпись не найдена"));
    } else if (anyIn(SignatureInspection::Broken)) {
        caption = uiTranslate(QStringLiteral("Подпись: ошибка проверки"));
        icon = QStyle::SP_MessageBoxCritical;
    } else if (anyIn(SignatureInspection::NotVerified)) {
        caption = uiTranslate(QStringLiteral("Подпись найдена, не проверена"));
        icon = QStyle::SP_MessageBoxWarning;
    } else if (anyIn(SignatureInspection::Confirmed)) {
        caption = uiTranslate(QStringLiteral("Файл подписан: целостность подтверждена"));
        icon = QStyle::SP_DialogApplyButton;
    } else {
        caption = uiTranslate(QStringLiteral("Подписана предыдущая редакция"));
        icon = QStyle::SP_MessageBoxWarning;
    }
    setText(caption);
    m_icon = icon;
    m_iconShown = false;
    if (m_painted) {
        // The class is named because the local variable icon hides the method. The empty picture
        // is set once; later calls before the first paint find it in place.
        applyIcon();
    } else if (QAbstractButton::icon().isNull()) {
        // Room for the icon from the start: the status bar does not move
        // when it comes.
        QPixmap room(iconSize());
        room.fill(Qt::transparent);
        setIcon(QIcon(room));
    }
    setToolTip(uiTranslate(QStringLiteral(
        "Проверка файла на диске, а не несохранённых изменений. Нажмите для подробностей.\n"
        "Доверие к сертификату, отзыв и метки времени не проверялись.")));
}

// Unlike the caption, this text adds up: the note about unsaved edits stands beside the check's
// state, and an error from a report is followed by whatever entries came with it.
QString SignatureStatusWidget::detailsText() const
{
    QString text = uiTranslate(QStringLiteral("Файл на диске: %1")).arg(m_path)
        + QStringLiteral("\n\n");
    if (m_modified) {
        text += uiTranslate(
                    QStringLiteral("Документ изменён в программе. Эти изменения ещё не подписаны."))
            + QStringLiteral("\n\n");
    }
    if (m_checking) {
        text += uiTranslate(QStringLiteral(
                    "Проверка выполняется. Закройте это окно и откройте его после завершения."))
            + QLatin1Char('\n');
    } else if (!m_error.isEmpty()) {
        text += m_error + QLatin1Char('\n');
    } else if (m_entries.isEmpty()) {
        text += uiTranslate(QStringLiteral(
                    "Подпись не найдена. Проверяются встроенные подписи PDF и соседние файлы "
                    "имя.pdf.sig / имя.sig. Переименованные или отдельно хранящиеся подписи "
                    "автоматически не обнаруживаются."))
            + QLatin1Char('\n');
    }
    for (const SignatureInspection::Entry &entry : m_entries) {
        text += entry.source + QLatin1Char('\n') + stateText(entry.state) + QLatin1Char('\n')
            + entry.details + QStringLiteral("\n\n");
    }
    return text;
}

QList<QByteArray> SignatureStatusWidget::signerCertificates() const
{
    QList<QByteArray> certificates;
    for (const SignatureInspection::Entry &entry : m_entries) {
        for (const QByteArray &der : entry.certificates) {
            // Compared byte for byte, so a person who signed twice with one certificate appears
            // once in the signer list.
            if (!certificates.contains(der))
                certificates << der;
        }
    }
    return certificates;
}

// The dialog shows a snapshot. Polling goes on in its nested event loop and may replace m_entries,
// but neither the text nor the signer list here follows.
void SignatureStatusWidget::showDetails()
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("SignatureDetailsDialog"));
    dialog.setWindowTitle(uiTranslate(QStringLiteral("Подписи документа")));
    auto *layout = new QVBoxLayout(&dialog);
    auto *text = new QPlainTextEdit(&dialog);
    text->setObjectName(QStringLiteral("CertificateValue"));
    text->setReadOnly(true);
    text->setPlainText(detailsText());
    layout->addWidget(text, 1);

    const QList<QByteArray> certificates = signerCertificates();
    auto *signers = new QComboBox(&dialog);
    signers->setObjectName(QStringLiteral("SignerCertificates"));
    for (int i = 0; i < certificates.size(); ++i)
        signers->addItem(uiTranslate(QStringLiteral("Сертификат подписанта %1")).arg(i + 1));
    auto *view = new QPushButton(uiTranslate(QStringLiteral("Просмотр сертификата")), &dialog);
    view->setObjectName(QStringLiteral("ViewCertificateButton"));
    view->setAutoDefault(false);
    // The certificates are captured by value, so the combo box index keeps matching its list even
    // if a new report arrives meanwhile.
    connect(view, &QPushButton::clicked, &dialog, [this, &dialog, signers, certificates] {
        const int index = signers->currentIndex();
        if (index < 0 || index >= certificates.size())
            return;
        // The record is filled with the encoded certificate alone; its other fields keep their
        // defaults.
        SigningCertificate certificate;
        certificate.der = certificates.at(index);
        CertificateDetails::show(&dialog, certificate, m_prompts);
    });
    signers->setVisible(!certificates.isEmpty());
    view->setVisible(!certificates.isEmpty());
    layout->addWidget(signers);
    layout->addWidget(view);

    auto *again = new QPushButton(uiTranslate(QStringLiteral("Проверить повторно")), &dialog);
    again->setObjectName(QStringLiteral("CheckAgainButton"));
    again->setAutoDefault(false);
    // The text shown is out of date once a new check begins, so the dialog closes instead of
    // staying open with it.
    connect(again, &QPushButton::clicked, &dialog, [this, &dialog] {
        refresh();
        dialog.accept();
    });
    layout->addWidget(again);

    CertificateDetails::addCloseButton(dialog, layout);
    CertificateDetails::fitDialog(dialog, QSize(740, 540));
    if (m_prompts)
        m_prompts->runDialog(dialog);
    else
        dialog.exec();
}
