// The signing dialog's certificate search and its signing run: the list
// worker with its time-out, the first file's signing worker waited for on the
// pool while the dialog goes on, the remaining files one worker at a time,
// journal and summary.

#include "signing/signingdialog.h"
#include "signing/signingrunstate.h"

#include "app/busyring.h"
#include "app/filenames.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfcompact.h"
#include "pdf/pdfdocument.h"
#include "platform/crypto/cmssigning.h"
#include "signing/filesigning.h"
#include "signing/revocationpolicy.h"
#include "signing/signaturejournal.h"
#include "signing/signatureservice.h"
#include "signing/workerprogram.h"
#include "signing/workerspawn.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QSaveFile>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Dynamic property that marks a list worker's outcome as taken: newWorker sets it to false,
// takeOnce turns it true.
const char kDone[] = "_qorl_done";

QString tr8(const char *text)
{
    return uiTranslate(QString::fromUtf8(text));
}

// Prepares the worker without starting it, so that the caller can connect its signals first.
// `flag` names an environment variable set to 1 on top of this process's own environment.
QProcess *newWorker(QObject *parent, const QStringList &arguments, const char *flag)
{
    auto *process = new QProcess(parent);
    process->setProgram(certificateWorkerProgram());
    process->setArguments(arguments);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(flag), QStringLiteral("1"));
    process->setProcessEnvironment(env);
    // Kept apart so that text on the error channel cannot mix into the JSON read from standard
    // output.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    process->setProperty(kDone, false);
    return process;
}

// True the first time only: one outcome per worker, whichever signal or
// time-out comes first.
bool takeOnce(QProcess *process)
{
    // The callers are reached from signals and a timer on one thread, so a plain property does
    // without a lock.
    if (!process || process->property(kDone).toBool())
        return false;
    process->setProperty(kDone, true);
    return true;
}

// Looks at the name alone, after its last dot and in any letter case: "a.PDF" passes, "a.pdf.sig"
// does not.
bool isPdfSuffix(const QString &path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0;
}

// Carries over the descriptive fields; the certificate bytes, the id and the availability, key and
// revocation flags stay behind.
StampCertificate stampCertificate(const SigningCertificate &c)
{
    StampCertificate s;
    s.subject = c.subject;
    s.issuer = c.issuer;
    s.serial = c.serial;
    s.thumbprint = c.thumbprint;
    s.publicKeyAlgorithm = c.publicKeyAlgorithm;
    s.validFrom = c.validFrom;
    s.validTo = c.validTo;
    s.providerName = c.providerName;
    s.containerName = c.containerName;
    s.storeName = c.storeName;
    return s;
}

// `meanwhile` runs on this thread once the work has started.
template <typename T>
T waitOffThread(std::function<T()> work, const std::function<void()> &meanwhile = {})
{
    // The work runs on the global pool while a local event loop turns here, so the caller reads
    // like blocking code. User input is held back, but timers, paints and queued slots still run,
    // and the caller's object can be re-entered through them.
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(std::move(work)));
    if (meanwhile)
        meanwhile();
    // quit() has no effect on a loop that is not running yet, so when the work has already ended
    // the loop is not entered at all.
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return watcher.result();
}

// Waits for `future` (already running on the pool) while the window paints.
void waitForFuture(const QFuture<void> &future)
{
    // A default-constructed QFuture reports itself finished, so waiting for work that was never
    // started returns at once.
    if (future.isFinished())
        return;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!watcher.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// The error travels with the flag because the pool's task hands back one value.
struct StampOutcome {
    bool ok = false;
    QString error;
};

// Hashes `source` and writes its stamped copy, on the pool: a large
// document does not hold the window. The hash reads the source while the
// copy's thread copies it, so the two passes over a large file overlap.
StampOutcome stampCopy(const QString &source, const QString &stampedPath,
    const SigningCertificate &certificate, const SignatureStampOptions &options)
{
    // Translated here, before the pool takes over, so the task carries ready text and only fills
    // in the system's reason.
    const QString cannotRead = tr8("Не удалось прочитать PDF перед нанесением штампа: %1");
    return waitOffThread<StampOutcome>([=] {
        // Captures by reference the copies that the outer task holds, so it must not be kept
        // beyond the call it is passed to.
        const auto hashOfSource = [&](QString *error) -> QByteArray {
            QFile file(source);
            if (!file.open(QIODevice::ReadOnly)) {
                *error = cannotRead.arg(file.errorString());
                return {};
            }
            // OpenSSL's digest uses the processor's SHA instructions: several
            // times faster than Qt's on a large document.
            Crypto::Sha256 hash;
            // 1,048,576 bytes per read. The buffer needs no initial content, since a pass hashes
            // just the first n bytes, those it has read.
            QByteArray chunk(qsizetype(1) << 20, Qt::Uninitialized);
            for (;;) {
                const qint64 n = file.read(chunk.data(), chunk.size());
                // Negative is a read error and 0 the end of the file; an empty file reaches
                // result() with nothing added.
                if (n < 0) {
                    *error = cannotRead.arg(file.errorString());
                    return {};
                }
                if (n == 0)
                    break;
                hash.add(chunk.constData(), n);
            }
            return hash.result();
        };
        StampOutcome outcome;
        // The empty array that the hash function returns on failure comes with its error text set,
        // so the two failures can be told from a digest.
        outcome.ok = createStampedPdfCopyHashingSource(source, stampedPath,
            stampCertificate(certificate), hashOfSource, QDateTime::currentDateTime(), options,
            &outcome.error);
        return outcome;
    });
}

// A folder only this user can open for one run's request and source copy,
// so nobody can plant a link or swap the request; removed with the object.
std::unique_ptr<QTemporaryDir> makeRunFolder()
{
    auto folder
        = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/qorl-sign-XXXXXX"));
    // Null tells the caller that there is no folder; it has to check before it asks runFilePath
    // for a name.
    if (!folder->isValid())
        return nullptr;
    // On Unix the execute bit is the right to enter a folder, so the owner needs it besides read
    // and write.
    QFile::setPermissions(
        folder->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

// Gives a name such as prefix-4321-1700000000000.json, from the process id and the time in
// milliseconds, without creating the file. The prefix keeps a run's request and source copy apart
// even when both are named in the same millisecond.
QString runFilePath(const QTemporaryDir &folder, const char *prefix, const char *suffix)
{
    return folder.filePath(QStringLiteral("%1-%2-%3%4")
                               .arg(QString::fromLatin1(prefix))
                               .arg(QCoreApplication::applicationPid())
                               .arg(QDateTime::currentMSecsSinceEpoch())
                               .arg(QString::fromLatin1(suffix)));
}

} // namespace

// --- the certificate search ---------------------------------------------------

QString SigningDialog::durationText(int ms)
{
    // Whole units, rounded down: 45500 ms gives 45 seconds, 90000 ms gives 1 minute. Less than two
    // seconds, zero included, shows as 1, so the text does not say 0.
    if (ms < 2000)
        return tr8("%1 сек.").arg(1);
    if (ms < 60000)
        return tr8("%1 сек.").arg(ms / 1000);
    if (ms < 120000)
        return tr8("%1 мин.").arg(1);
    return tr8("%1 мин.").arg(ms / 60000);
}

// A search that also asks about revocation has its own settings key and larger numbers, because
// waiting for outside answers takes longer.
int SigningDialog::searchTimeoutMs(bool revocationSearch)
{
    return revocationSearch ? RevocationPolicy::clampedTimeoutMs(
               QStringLiteral("signing/searchWithRevocationTimeoutSec"), 900, 60, 3600)
                            : RevocationPolicy::clampedTimeoutMs(
                                QStringLiteral("signing/searchTimeoutSec"), 120, 30, 900);
}

// Picks the list heading by looking for words in the provider, container and store names taken
// together. The tests run in order and the first hit wins: a container called "rutoken-1" under a
// CryptoPro provider is grouped as Rutoken, since that test comes earlier.
QString SigningDialog::certificateGroupName(const SigningCertificate &c)
{
    // Lowered once here, so the words below have to be written in lower case to match.
    const QString key
        = QStringLiteral("%1 %2 %3").arg(c.providerName, c.containerName, c.storeName).toLower();
    const auto has = [&key](std::initializer_list<const char *> words) {
        for (const char *word : words)
            if (key.contains(QString::fromUtf8(word)))
                return true;
        return false;
    };
    if (has({ "vipnet" }))
        return QStringLiteral("ViPNet CSP");
    if (has({ "signal" }))
        return QStringLiteral("Signal-COM CSP");
    if (has({ "lissi" }))
        return QStringLiteral("LISSI-CSP");
    if (has({ "rutoken", "рутокен" })) // i18n-ignore
        return tr8("Rutoken / ЭЦП-флешка");
    if (has({ "jacarta", "aladdin" }))
        return QStringLiteral("JaCarta / Aladdin");
    if (has({ "etoken", "safenet", "thales" }))
        return QStringLiteral("eToken / SafeNet");
    if (has({ "crypto-pro", "cryptopro", "crypto pro", "крипто" })) // i18n-ignore
        return QStringLiteral("CryptoPro CSP");
    // The store name is compared whole and with its letter case, unlike the words, which may stand
    // anywhere in the key.
    if (has({ "openssl" }) || c.storeName == QStringLiteral("Файл")) // i18n-ignore
        return tr8("Файловый сертификат / OpenSSL");
    // No word matched: the provider's own name becomes the heading, then the store's, so
    // certificates of an unlisted provider still stand together.
    if (!c.providerName.trimmed().isEmpty())
        return c.providerName.trimmed();
    if (!c.storeName.trimmed().isEmpty())
        return c.storeName.trimmed();
    return tr8("Другие провайдеры");
}

// A process that is still starting counts as running, which keeps a second search from being
// launched in that gap.
bool SigningDialog::searchRunning() const
{
    return m_searchProcess && m_searchProcess->state() != QProcess::NotRunning;
}

// Switches between the waiting ring and the list. The controls that act on the list are off while
// a search runs, the sign button included.
void SigningDialog::setCertificateLoading(bool loading)
{
    m_stack->setCurrentIndex(loading ? 1 : 0);
    m_filter->setEnabled(!loading);
    m_showUnavailable->setEnabled(!loading);
    m_refresh->setEnabled(!loading);
    if (loading) {
        m_details->setEnabled(false);
        m_loadingRing->timer.start(45);
        m_loadingRing->show();
    } else {
        // The details button comes back just for a row with an id in UserRole + 1; headings and
        // message rows have none. At the end of a search this runs before the refill, so it sees
        // the row still selected from earlier.
        QListWidgetItem *item = m_list->currentItem();
        m_details->setEnabled(m_setup.showCertificateDetails && item
            && !item->data(Qt::UserRole + 1).toString().isEmpty());
        m_loadingRing->timer.stop();
        m_loadingRing->hide();
    }
    if (m_signButton)
        m_signButton->setEnabled(!loading);
}

// Launches the list worker and wires three ways for it to end: finished, errorOccurred and the
// time-out. They all lead to finishCertificateSearch, where takeOnce lets the first one through.
void SigningDialog::startCertificateSearch()
{
    if (searchRunning())
        return;
    setCertificateLoading(true);
    QProcess *process
        = newWorker(this, { QStringLiteral("--qorl-cert-list") }, "QORL_CERT_ENUM_WORKER");
    // Set before start(), so that searchRunning sees this worker and its finish can tell it from a
    // later one.
    m_searchProcess = process;
    connect(
        process, &QProcess::finished, this, [this, process](int code, QProcess::ExitStatus status) {
            // The exit code has no meaning after a crash, so the status is asked first.
            const bool crashed = status == QProcess::CrashExit;
            finishCertificateSearch(process, !crashed && code == 0,
                process->readAllStandardOutput(), process->readAllStandardError(),
                crashed ? tr8("Криптопровайдер аварийно завершил поиск сертификатов.")
                        : tr8("Поиск сертификатов завершился с ошибкой."));
        });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        // A crash is followed by finished, which reports it in fitting words; handled here, it
        // would take the outcome first with the text for a failed start. A worker that cannot be
        // started brings no finished signal, so this slot is its way to an end.
        if (error == QProcess::Crashed)
            return;
        finishCertificateSearch(process, false, process->readAllStandardOutput(),
            process->readAllStandardError(),
            tr8("Не удалось запустить изолированный поиск сертификатов."));
    });
    const int timeout = searchTimeoutMs(m_revocationSearch);
    // The process is the timer's context object: once it has been deleted, the time-out does not
    // fire.
    QTimer::singleShot(timeout, Qt::CoarseTimer, process, [this, process, timeout] {
        if (process->property(kDone).toBool() || process->state() == QProcess::NotRunning)
            return;
        // The finished signal that the kill brings later finds the outcome already taken, so the
        // time-out's message stands.
        process->kill();
        finishCertificateSearch(process, false, process->readAllStandardOutput(),
            process->readAllStandardError(),
            tr8("Поиск сертификатов не ответил за %1. Если сертификатов много или УЦ отвечает "
                "медленно, "
                "увеличьте таймаут в настройках подписи.")
                .arg(durationText(timeout)));
    });
    process->start(QIODevice::ReadWrite);
}

// The end of a search, whichever way it came: parses the answer, replaces the certificates and
// unlocks the dialog. `message` is the fallback for a failed worker that wrote nothing to its
// error channel.
void SigningDialog::finishCertificateSearch(QProcess *process, bool ok, const QByteArray &out,
    const QByteArray &err, const QString &message)
{
    if (!takeOnce(process))
        return;
    if (m_searchProcess == process)
        m_searchProcess = nullptr;
    QString error;
    QList<SigningCertificate> list;
    // Emptied before the outcome is looked at, so a failed search does not keep the files of an
    // earlier one.
    m_unlistedFiles = QJsonArray();
    if (ok) {
        const QJsonDocument document = QJsonDocument::fromJson(out.trimmed());
        if (!document.isObject()) {
            error = tr8("Изолированный поиск сертификатов вернул некорректный ответ.");
        } else {
            const QJsonObject object = document.object();
            // An answer may hold an error and certificates together; the error is then shown just
            // when no certificate came through.
            error = object.value(QStringLiteral("error")).toString();
            for (const QJsonValue &value : object.value(QStringLiteral("certificates")).toArray())
                if (value.isObject())
                    list.append(SigningCertificate::fromJson(value.toObject()));
            m_unlistedFiles = object.value(QStringLiteral("unlistedFiles")).toArray();
        }
    } else {
        error = QString::fromUtf8(err).trimmed();
        if (error.isEmpty())
            error = message;
    }
    // Replaced after a failure too, so the rows built next and the certificates they refer to stay
    // in step.
    m_certificates = list;
    setCertificateLoading(false);
    refillCertificateList();
    if (m_certificates.isEmpty()) {
        // The refill has just put in its own "not found" row. With no certificates at all, that
        // row gives way to the error, or to a text that does not blame the filter.
        m_list->clear();
        auto *row = new QListWidgetItem(
            error.isEmpty() ? tr8("Подходящие сертификаты не найдены.") : error);
        row->setFlags(Qt::NoItemFlags);
        m_list->addItem(row);
    }
    // This runs inside a signal of the process or a timer tied to it, so the object cannot be
    // deleted on the spot.
    process->deleteLater();
}

// Adds the rows for one availability under group headings and tells whether any certificate
// passed. `filter` has to be trimmed and in lower case already, as refillCertificateList passes
// it.
bool SigningDialog::appendCertificateSection(bool available, const QString &filter)
{
    // Holds indexes into m_certificates. QMap puts the headings in key order, while within a group
    // the worker's order stays.
    QMap<QString, QList<int>> groups;
    for (int i = 0; i < m_certificates.size(); ++i) {
        const SigningCertificate &c = m_certificates.at(i);
        if (c.available != available)
            continue;
        if (!filter.isEmpty()) {
            // One substring search over the joined fields: a filter with a space in it can match
            // the end of one field and the start of the next.
            const QString haystack
                = QStringList { c.subject, c.issuer, c.serial, c.thumbprint, c.providerName,
                      c.containerName, c.storeName, c.publicKeyAlgorithm, c.unavailableReason }
                      .join(QLatin1Char(' '))
                      .toLower();
            if (!haystack.contains(filter))
                continue;
        }
        groups[certificateGroupName(c)].append(i);
    }
    const QString section = available ? tr8("Доступные") : tr8("Недоступные");
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        auto *header = new QListWidgetItem(QStringLiteral("%1 — %2").arg(section, group.key()));
        header->setFlags(Qt::NoItemFlags);
        QFont font = header->font();
        font.setWeight(QFont::Bold);
        header->setFont(font);
        header->setForeground(QColor(QStringLiteral("#53627a")));
        header->setBackground(QColor(QStringLiteral("#f1f6fc")));
        m_list->addItem(header);
        for (int index : group.value()) {
            const SigningCertificate &c = m_certificates.at(index);
            QStringList lines { c.subject, tr8("Издатель: %1").arg(c.issuer),
                tr8("Действует до: %1 · %2 · %3")
                    .arg(c.validTo.toString(QStringLiteral("dd.MM.yyyy")), c.publicKeyAlgorithm,
                        c.providerName.isEmpty() ? c.storeName : c.providerName) };
            if (!available)
                lines << tr8("Недоступен: %1")
                             .arg(c.unavailableReason.isEmpty() ? tr8("причина не определена")
                                                                : c.unavailableReason);
            auto *row = new QListWidgetItem(lines.join(QLatin1Char('\n')));
            // UserRole + 1 is set on both kinds of row and serves the details button. UserRole is
            // set on available ones alone, and it is what signing and the remembered selection
            // read: an unavailable certificate can be selected and looked at, but startSigning
            // finds no id on its row.
            row->setData(Qt::UserRole + 1, c.id);
            if (available) {
                row->setData(Qt::UserRole, c.id);
            } else {
                row->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
                row->setForeground(QColor(QStringLiteral("#8b97a8")));
                row->setBackground(QColor(QStringLiteral("#f7f9fc")));
            }
            m_list->addItem(row);
        }
    }
    return !groups.isEmpty();
}

// Rebuilds the rows from m_certificates and the filter text, and selects the same certificate
// again if it is still listed.
void SigningDialog::refillCertificateList()
{
    QListWidgetItem *current = m_list->currentItem();
    // The id is copied out here because clear() deletes the item.
    const QString remembered = current ? current->data(Qt::UserRole).toString() : QString();
    const QString filter = m_filter->text().trimmed().toLower();
    m_list->clear();
    bool any = appendCertificateSection(true, filter);
    // The call has to stand before `any`: the other way round, a found available certificate would
    // short-circuit it and the unavailable section would not be added.
    if (m_showUnavailable->isChecked())
        any = appendCertificateSection(false, filter) || any;
    if (!any) {
        auto *row
            = new QListWidgetItem(filter.isEmpty() ? tr8("Сертификаты не найдены.")
                                                   : tr8("Сертификаты не найдены по фильтру."));
        row->setFlags(Qt::NoItemFlags);
        m_list->addItem(row);
        return;
    }
    // The first row that can be signed with, used when the remembered one is gone. With a heading
    // in row 0 and a certificate in row 1 it becomes 1; rows without a UserRole id are passed
    // over.
    int fallback = -1;
    for (int i = 0; i < m_list->count(); ++i) {
        const QString id = m_list->item(i)->data(Qt::UserRole).toString();
        if (id.isEmpty())
            continue;
        if (fallback < 0)
            fallback = i;
        if (!remembered.isEmpty() && id == remembered) {
            m_list->setCurrentRow(i);
            return;
        }
    }
    // With nothing but unavailable certificates in the list, no row is selected and startSigning
    // asks for a choice.
    if (fallback >= 0)
        m_list->setCurrentRow(fallback);
}

// --- the signing run ------------------------------------------------------------

void SigningDialog::startSigning()
{
    // The checks come first and leave through `stop` with nothing started. Once the dialog is
    // busy, an error has to go through failSigning, which drops the run and ends the busy state.
    // The method returns when the worker is launched; finishSigning takes over when it has ended.
    const QString title = tr8("Подписание");
    // Yields void, which is what allows `return stop(...)` in this method.
    const auto stop = [&](const char *text) { m_prompts.info(this, title, tr8(text)); };
    const QString typed = m_output->text().trimmed();
    const QString input = m_source;
    if (input.isEmpty() || !QFileInfo::exists(input))
        return stop("Выберите существующий файл для подписи.");
    const int mode = currentSignatureMode();
    const bool stamped = mode == int(SignatureMode::StampedPdfDetached);
    // While the field holds the mode's default, the default is worked out
    // afresh (an earlier run may have taken the name meanwhile); a name the
    // user chose is kept, never over an existing file.
    const bool isDefault = typed.isEmpty() || typed == m_shownDefaultOutput;
    QString stampedPath;
    QString output;
    if (stamped) {
        const QString plain = SignatureService::defaultOutputPath(input, SignatureMode(mode));
        // By default the stamped copy is named first and the signature after it, x.pdf and
        // x.pdf.sig. With a typed name it goes the other way: the signature's name is settled
        // first and the copy's is derived from it.
        if (isDefault) {
            stampedPath = uniqueSiblingPath(stampedPdfPathForSignature(input, plain));
            output = uniqueSiblingPath(stampedPath + QStringLiteral(".sig"));
        } else {
            output = uniqueSiblingPath(typed);
            stampedPath = uniqueSiblingPath(stampedPdfPathForSignature(input, output));
        }
    } else {
        output = uniqueSiblingPath(
            isDefault ? SignatureService::defaultOutputPath(input, SignatureMode(mode)) : typed);
    }
    // Shows the name really used, which may differ from the typed one. Remembering it as the
    // default lets the next attempt recognise the field as untouched.
    m_output->setText(output);
    if (isDefault)
        m_shownDefaultOutput = output;

    SignatureRequest request;
    request.inputPath = input;
    request.outputPath = output;
    request.mode = mode;
    request.tsaUrl = m_tsa->text().trimmed();
    // Just this mode insists on a time-stamp server; an address entered in another mode is still
    // passed on and stored for next time.
    if (mode == int(SignatureMode::CadesT) && request.tsaUrl.isEmpty())
        return stop("Для CAdES-T укажите адрес TSA-сервера.");
    if (!request.tsaUrl.isEmpty())
        QSettings().setValue(QStringLiteral("signing/tsaUrl"), request.tsaUrl);
    QListWidgetItem *row = m_list->currentItem();
    const QString id = row ? row->data(Qt::UserRole).toString() : QString();
    if (id.isEmpty())
        return stop("Выберите сертификат с закрытым ключом.");
    // Points into m_certificates, so it holds as long as that list is not replaced; the run gets
    // its own copy.
    const SigningCertificate *chosen = nullptr;
    for (const SigningCertificate &c : std::as_const(m_certificates))
        if (c.id == id) {
            chosen = &c;
            break;
        }
    if (!chosen)
        return stop("Выбранный сертификат больше не найден.");
    request.certificateId = chosen->id;
    // 3 is StampedPdfDetached and 4 is EmbeddedPdf. The test goes by the file's suffix, not its
    // content.
    if ((mode == 3 || mode == 4) && !isPdfSuffix(input))
        return stop(mode == 4 ? "Встроенную подпись можно добавить только в PDF."
                              : "Видимый штамп можно добавить только в PDF.");

    SignatureStampOptions options;
    if (stamped) {
        // The box counts pages from 1, the options from 0: page 1 becomes 0.
        options.page = m_pageBox->value() - 1;
        options.position = m_positionBox->currentData().toString();
        options.widthMm = m_widthBox->value();
        options.heightMm = m_heightBox->value();
        options.templateId = m_templateBox->currentData().toString();
    }
    // True when the file to sign is the one open in the window and no other path has been set over
    // it. The two PDF modes then work from a copy saved out of the open document instead of the
    // file on disk.
    const bool signsOpenDocument = m_overridePath.isEmpty() && m_setup.document
        && m_setup.document->isOpen() && QFileInfo::exists(input)
        && QFileInfo(m_setup.documentPath).absoluteFilePath()
            == QFileInfo(input).absoluteFilePath();

    // Holds what finishSigning needs after this method has returned, and owns the temporary
    // folder.
    m_run = std::make_unique<Run>();
    m_run->folder = makeRunFolder();
    if (!m_run->folder) {
        m_run.reset();
        return stop("Не удалось создать временную папку для подписания.");
    }
    m_run->certificate = *chosen;
    m_run->options = options;
    m_run->requestPath = runFilePath(*m_run->folder, "qorl-sign-request", ".json");
    // Stays empty in the other modes, and an empty path is what the later steps read as "no copy
    // made".
    if ((mode == 3 || mode == 4) && signsOpenDocument)
        m_run->sourceCopyPath = runFilePath(*m_run->folder, "qorl-sign-source", ".pdf");

    // Painted while the first step waits off this thread (the copy, the
    // stamp, the worker), not before it: a paint of the whole dialog here
    // would hold the run for its length.
    setSigningBusy(true, tr8("Подготавливаю документ..."));

    if (!m_run->sourceCopyPath.isEmpty()) {
        // The task's own shared_ptr keeps the document alive on the pool, whatever happens to the
        // dialog's setup meanwhile.
        std::shared_ptr<PdfDocument> document = m_setup.document;
        const QString copyPath = m_run->sourceCopyPath;
        const bool classic = mode == int(SignatureMode::EmbeddedPdf);
        const bool saved = waitOffThread<bool>([document, copyPath, classic] {
            if (!document->saveCopy(copyPath))
                return false;
            // The engine writes cross-reference streams; the embedded
            // signature is appended to a classic table, so the copy gets one.
            if (classic) {
                QFile file(copyPath);
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                const QByteArray classicBytes
                    = pdfcompact::withClassicCrossReference(file.readAll());
                file.close();
                // An empty result leaves the saved copy as it is and still counts as success.
                if (!classicBytes.isEmpty()) {
                    // The copy is replaced at commit() and not before, so a short write fails
                    // without leaving half a file under its name.
                    QSaveFile out(copyPath);
                    if (!out.open(QIODevice::WriteOnly)
                        || out.write(classicBytes) != classicBytes.size() || !out.commit())
                        return false;
                }
            }
            return true;
        });
        if (!saved)
            return failSigning(
                title, tr8("Не удалось сохранить текущий документ во временный PDF."));
        // The embedded mode signs the copy itself. The stamped mode uses it as the source for the
        // stamp, and its input is set after stamping.
        if (mode == 4)
            request.inputPath = copyPath;
    }
    if (stamped) {
        const QString stampSource = m_run->sourceCopyPath.isEmpty() ? input : m_run->sourceCopyPath;
        // Compared as absolute paths, and before stampCopy writes anything, because afterwards the
        // source would already be lost.
        if (QFileInfo(stampedPath).absoluteFilePath() == QFileInfo(input).absoluteFilePath())
            return failSigning(
                title, tr8("PDF со штампом не должен перезаписывать исходный файл."));
        const StampOutcome outcome = stampCopy(stampSource, stampedPath, *chosen, options);
        if (!outcome.ok)
            return failSigning(title, outcome.error);
        // The signature has to cover the file the user hands on, so the worker is given the
        // stamped copy and not the source.
        request.inputPath = stampedPath;
        m_run->stampedPath = stampedPath;
    }
    // Stored at this point because the input path is final now; finishSigning compares it with the
    // source copy's path.
    m_run->request = request;
    QString error;
    if (!FileSigning::writeRequestFile(request, m_run->requestPath, &error))
        return failSigning(title, error);

    setSigningBusy(true, tr8("Подписываю документ..."));
    // Started as the batch starts its workers: without a copy of the
    // window's page tables, and waited for off the painting thread.
    const QString program = fileSigningWorkerProgram(request.mode);
    const QStringList arguments { QStringLiteral("--qorl-sign-file"), m_run->requestPath };
    const QList<QByteArray> environment
        = workerEnvironment(QStringLiteral("QORL_SIGN_WORKER"), QStringLiteral("1"));
    // Shared by the run and the pool's task, so it lives as long as either of them holds it.
    auto stopper = std::make_shared<WorkerStopper>();
    m_run->stopper = stopper;
    auto *watcher = new QFutureWatcher<WorkerRun>(this);
    // Connected before setFuture, so a worker that ends at once is not missed. With the dialog as
    // context the slot runs on its thread, and no longer once it is destroyed.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        // Deletion waits for the event loop, so result() on the next line still has its watcher.
        watcher->deleteLater();
        finishSigning(watcher->result());
    });
    watcher->setFuture(QtConcurrent::run([program, arguments, environment, stopper] {
        return runWorkerToEnd(program, arguments, environment, {}, stopper);
    }));
}

// The run is dropped and the dialog unlocked before the message appears, so no temporary file
// waits for the user to answer.
void SigningDialog::failSigning(const QString &title, const QString &text)
{
    m_run.reset(); // the run's folder with the request and the source copy
    setSigningBusy(false);
    m_prompts.info(this, title, text);
}

// The second half of startSigning: reads the worker's answer, journals it, signs the remaining
// files, reports and closes the dialog. After an error the dialog stays open for another try.
void SigningDialog::finishSigning(const WorkerRun &worker)
{
    if (!m_run)
        return;
    // Taken out of the member at once, so that whatever runs in the event loops further down finds
    // no run in progress. The worker has ended and no longer needs its request, so the folder goes
    // right away.
    std::unique_ptr<Run> run = std::move(m_run);
    run->folder.reset();

    SignatureResult result;
    QString errorText;
    const QString failed = tr8("Подписание завершилось с ошибкой.");
    const QJsonDocument document = QJsonDocument::fromJson(worker.standardOutput.trimmed());
    // The exit code is not asked: a worker that refuses can still answer in JSON with `ok` false,
    // and its reason is then shown. Without a readable answer, the error channel is tried, then a
    // text for how the worker ended.
    if (worker.started && !worker.crashed && document.isObject()) {
        result = SigningRun::readSignatureAnswer(document.object(), run->request.mode);
        if (!result.ok)
            errorText = result.error.isEmpty() ? failed : result.error;
    } else {
        errorText = QString::fromUtf8(worker.standardError).trimmed();
        if (errorText.isEmpty())
            errorText = !worker.started
                ? tr8("Не удалось запустить изолированный процесс подписания.")
                : worker.crashed
                ? tr8("Криптопровайдер аварийно завершил подписание. GUI остался запущен, можно "
                      "выбрать другой "
                      "сертификат или режим подписи.")
                : failed;
    }
    setSigningBusy(false);
    if (!errorText.isEmpty()) {
        m_prompts.info(this, tr8("Ошибка подписи"), errorText);
        return;
    }

    // The journal names the user's document, never the run's copy of it.
    SignatureRequest journalled = run->request;
    // True for the embedded mode, whose request pointed at the copy. In the stamped mode the input
    // is the stamped PDF, which stays beside the signature and is journalled as it is.
    if (!run->sourceCopyPath.isEmpty() && journalled.inputPath == run->sourceCopyPath)
        journalled.inputPath = m_source;
    // Written on the pool, beside the remaining files' workers; on the disk
    // before anything reports it.
    JournalWriter journal;
    journal.add(SignatureJournal::record(journalled, result, run->certificate));
    m_output->setText(result.outputPath);
    // With no more files there is nothing to overlap with, so the record is waited for here;
    // otherwise the later finish() covers it.
    if (m_remaining.isEmpty())
        journal.finish();
    if (m_setup.showStatus)
        m_setup.showStatus(
            tr8("Подпись сохранена: %1").arg(QFileInfo(result.outputPath).fileName()));

    QStringList lines;
    lines << tr8("Подписан: %1").arg(QFileInfo(m_source).fileName());
    lines << tr8("Файл подписи: %1").arg(result.outputPath);
    if (!run->stampedPath.isEmpty())
        lines << tr8("PDF со штампом: %1").arg(run->stampedPath);
    // The first request serves as the pattern: its mode and certificate are kept, its input and
    // output paths are replaced per file.
    if (!m_remaining.isEmpty())
        lines << signRemainingFiles(run->request, run->certificate, run->options, journal);
    if (!m_skipped.isEmpty()) {
        lines << tr8("Пропущены файлы, которые не похожи на PDF по содержимому:");
        for (const QString &path : std::as_const(m_skipped))
            lines << QStringLiteral("• ") + QFileInfo(path).fileName();
    }
    lines << QString();
    lines << tr8("SHA-256 первого подписанного файла: %1")
                 .arg(QString::fromLatin1(result.documentSha256.toHex()));
    // Records of the remaining files may still be queued, and the summary must not appear ahead of
    // them.
    journal.finish();
    m_prompts.info(this, tr8("Подпись создана"), lines.join(QLatin1Char('\n')));

    // The stamped PDF is preferred to the signature file, being the one that can be read.
    const QString toOpen = run->stampedPath.isEmpty() ? result.outputPath : run->stampedPath;
    // In shell mode the check box decides, and a missing box means no. In the window a stamped
    // copy opens by itself, a bare signature does not.
    const bool open = m_setup.shellMode ? (m_openResult && m_openResult->isChecked())
                                        : !run->stampedPath.isEmpty();
    if (open) {
        // A PDF goes to the program's own opener if there is one; another type, such as a ".sig",
        // goes to the external opener or the desktop.
        if (isPdfSuffix(toOpen)) {
            if (m_setup.openFile)
                m_setup.openFile(toOpen);
            if (m_setup.shellMode && m_setup.showWindow)
                m_setup.showWindow();
        } else if (m_setup.openExternally) {
            m_setup.openExternally(toOpen);
        } else {
            QDesktopServices::openUrl(QUrl::fromLocalFile(toOpen));
        }
    }
    accept();
}

// Asks once, then signs the files one after another with the first file's settings and returns
// lines for the summary. A file that fails is listed with its reason and the loop goes on to the
// next.
QStringList SigningDialog::signRemainingFiles(const SignatureRequest &base,
    const SigningCertificate &certificate, const SignatureStampOptions &options,
    JournalWriter &journal)
{
    const int n = int(m_remaining.size());
    if (!m_prompts.question(this, tr8("Подписание документов"),
            tr8("Первый файл подписан. Подписать остальные файлы (%1) с теми же настройками?")
                .arg(n),
            tr8("Подписать остальные"), tr8("Не подписывать")))
        return { tr8("Остальные PDF не подписывались по выбору пользователя.") };
    // Painted while the first of them is signed.
    setSigningBusy(true, tr8("Подписываю остальные документы..."));
    int signedCount = 0;
    QStringList failures;
    // One private folder for the remaining files' requests: each request is
    // removed once its worker has ended, the folder after the last one.
    const std::unique_ptr<QTemporaryDir> folder = makeRunFolder();
    for (int i = 0; i < n; ++i) {
        const QString file = m_remaining.at(i);
        // The first file counts as number 1: with three remaining, the texts run 2 of 4, 3 of 4, 4
        // of 4.
        if (m_setup.showStatus)
            m_setup.showStatus(tr8("Подписание файла %1 из %2").arg(i + 2).arg(n + 1));
        // Copied anew from `base` in every pass, so a stamped input path does not carry over to
        // the next file.
        SignatureRequest request = base;
        request.inputPath = file;
        const QString plain
            = SignatureService::defaultOutputPath(file, SignatureMode(request.mode));
        request.outputPath = uniqueSiblingPath(plain);
        QString error;
        if (request.mode == int(SignatureMode::StampedPdfDetached)) {
            // As for the first file: the stamped copy's own ".sig".
            const QString stampedPath = uniqueSiblingPath(stampedPdfPathForSignature(file, plain));
            // Replaces the name set above, which would belong to an unstamped file; `plain` still
            // serves to derive the copy's name.
            request.outputPath = uniqueSiblingPath(stampedPath + QStringLiteral(".sig"));
            if (QFileInfo(stampedPath).absoluteFilePath() == QFileInfo(file).absoluteFilePath()) {
                error = tr8("PDF со штампом не должен перезаписывать исходный файл.");
            } else {
                const StampOutcome outcome = stampCopy(file, stampedPath, certificate, options);
                if (outcome.ok)
                    request.inputPath = stampedPath;
                else
                    error = outcome.error;
            }
        }
        if (error.isEmpty()) {
            SignatureResult result;
            // Without a folder each file that got this far ends among the failures with this text,
            // and runFilePath is not handed a null folder.
            if (!folder) {
                error = tr8("Не удалось создать временную папку для подписания.");
            } else {
                const bool signedOk = SigningRun::signFileSynchronously(
                    request, runFilePath(*folder, "qorl-sign-request", ".json"), &result, &error);
                if (signedOk) {
                    // Queued and not waited for: the pool writes it while the next file is being
                    // signed.
                    journal.add(SignatureJournal::record(request, result, certificate));
                    ++signedCount;
                    // Success leaves the pass here; what falls through is a failure, with its
                    // reason in `error`.
                    continue;
                }
            }
        }
        failures << QStringLiteral("%1 — %2").arg(QFileInfo(file).fileName(), error);
    }
    QStringList lines;
    if (signedCount > 0)
        lines << tr8("Дополнительно подписано файлов: %1.").arg(signedCount);
    if (!failures.isEmpty()) {
        lines << tr8("Не удалось подписать:");
        for (const QString &failure : std::as_const(failures))
            lines << QStringLiteral("• ") + failure;
    }
    setSigningBusy(false);
    return lines;
}

// Queues a record and makes sure that a task is writing. `writing` and `pending` change under one
// lock: a running task either still finds the new record or has already cleared the flag, and then
// a new task is started, so no record is left behind.
void SigningDialog::JournalWriter::add(const QJsonObject &record)
{
    const std::lock_guard<std::mutex> lock(m_queue->mutex);
    m_queue->pending.append(record);
    if (m_queue->writing)
        return; // the rewrite under way takes it next
    m_queue->writing = true;
    // The task captures a copy of m_queue and not the writer itself.
    m_writing = QtConcurrent::run([queue = m_queue] {
        for (;;) {
            QList<QJsonObject> records;
            {
                const std::lock_guard<std::mutex> lock(queue->mutex);
                // The empty check and the clearing of the flag are one locked step; with a gap
                // between them, a record added there would wait for a task that is about to end.
                if (queue->pending.isEmpty()) {
                    queue->writing = false;
                    return;
                }
                // Takes the whole queue in one swap and lets go of the lock before the disk is
                // touched. Three records added during one write go out together in the next.
                records.swap(queue->pending);
            }
            SignatureJournal::appendRecords(records, QString(), &queue->written);
        }
    });
}

void SigningDialog::JournalWriter::finish()
{
    // The latest task is enough to wait for: a new one starts after the previous has cleared
    // `writing`, and that happens with the queue empty.
    waitForFuture(m_writing);
}

namespace SigningRun {

// Completes what FileSigning reads from the answer: the error in the interface language, the size
// from its text form, and a mode in any case.
SignatureResult readSignatureAnswer(const QJsonObject &object, int requestMode)
{
    SignatureResult result = FileSigning::resultFromJson(object);
    // The worker words its refusals in the program's source language; the
    // fixed ones are shown in the interface language.
    result.error = uiTranslateSmart(result.error);
    bool number = false;
    // The size is expected as decimal text: a JSON number is a double, exact up to 2^53, less than
    // a qint64 holds. A bare number, a missing key or text such as "12a" gives 0.
    result.outputSize = object.value(QStringLiteral("outputSize")).toString().toLongLong(&number);
    if (!number)
        result.outputSize = 0;
    result.mode = object.contains(QStringLiteral("mode"))
        ? object.value(QStringLiteral("mode")).toInt()
        : requestMode;
    return result;
}

// Writes the request, runs one worker and returns when it has ended, with an event loop turning
// meanwhile. True means that `*result` is filled, false that `*error` should be read; neither
// pointer may be null.
bool signFileSynchronously(const SignatureRequest &request, const QString &requestPath,
    SignatureResult *result, QString *error, const std::function<void()> &meanwhile)
{
    if (!FileSigning::writeRequestFile(request, requestPath, error))
        return false;
    // One worker per file of a batch: started without a copy of the window's
    // page tables, and waited for off the painting thread.
    const QString program = fileSigningWorkerProgram(request.mode);
    const QStringList arguments { QStringLiteral("--qorl-sign-file"), requestPath };
    const QList<QByteArray> environment
        = workerEnvironment(QStringLiteral("QORL_SIGN_WORKER"), QStringLiteral("1"));
    // `meanwhile` is handed on to runWorkerToEnd inside the task, not to waitOffThread, so it must
    // not count on running on the calling thread.
    const WorkerRun run = waitOffThread<WorkerRun>([program, arguments, environment, meanwhile] {
        return runWorkerToEnd(program, arguments, environment, meanwhile);
    });
    QString message;
    // Stricter than finishSigning: a non-zero exit code is a failure here even when the answer can
    // be parsed.
    const bool ok = run.started && !run.crashed && run.exitCode == 0;
    if (!run.started)
        message = tr8("Не удалось запустить изолированный процесс подписания.");
    else if (run.crashed)
        message = tr8("Криптопровайдер аварийно завершил подписание.");
    else if (run.exitCode != 0)
        message = tr8("Подписание завершилось с ошибкой.");
    const QByteArray &out = run.standardOutput;
    const QByteArray &err = run.standardError;
    // Removed before the outcome is looked at, so none of the returns below leaves the request
    // behind.
    QFile::remove(requestPath);
    // Parsed for a failed run too, because the reason may stand in the answer.
    const QJsonDocument document = QJsonDocument::fromJson(out.trimmed());
    if (!ok) {
        *error = QString::fromUtf8(err).trimmed();
        // A worker that refused says why in its answer line: without a word
        // on its error channel, that reason is the user's, not a bare
        // "ended with an error".
        if (error->isEmpty() && document.isObject())
            *error = uiTranslateSmart(
                document.object().value(QStringLiteral("error")).toString().trimmed());
        // The last resort, after the error channel and the answer: the general text for how the
        // worker ended.
        if (error->isEmpty())
            *error = message;
        return false;
    }
    // An exit code of 0 without a readable answer still fails, as there would be no result to
    // journal.
    if (!document.isObject()) {
        *error = tr8("Изолированный процесс подписи вернул некорректный ответ.");
        return false;
    }
    *result = readSignatureAnswer(document.object(), request.mode);
    // A worker may end normally and still answer with `ok` false, so the answer has the last word.
    if (!result->ok) {
        *error = result->error.isEmpty() ? tr8("Подписание завершилось с ошибкой.") : result->error;
        return false;
    }
    return true;
}

} // namespace SigningRun
