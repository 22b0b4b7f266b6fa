/*
 * Downloads an update manifest, decides what it means for the running version and presents the
 * outcome. UpdateChecker::check() captures the settings, runs one request at a time and hands the
 * reply to decideUpdate(), which touches neither network nor widgets. Its decision carries the
 * texts, the link and the package that showUpdateResult() turns into a dialog. The dialog's main
 * button opens the link in the browser or calls back into openInstaller(). While an install dialog
 * is open, check() only brings it to the front.
 */
#include "app/updatecheck.h"

#include "app/dialogkit.h"
#include "app/filenames.h"
#include "app/updatedialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <QVersionNumber>

namespace {

// Qt counts this from the last data received, so it limits silence on the line rather than the
// whole download.
constexpr int kManifestTimeoutMs = 15000;

// Sets no link, so a silent check that fails shows no dialog.
UpdateDecision failure(
    UpdateDecision::Outcome outcome, const QString &status, const QString &message)
{
    UpdateDecision d;
    d.outcome = outcome;
    d.statusText = status;
    d.title = QStringLiteral("Проверка обновлений");
    d.message = message;
    return d;
}

// The channel entry: the configured channel, else the manifest's own default
// channel, else the first channel there is.
QJsonObject pickChannel(
    const QJsonObject &channels, const QString &configured, const QJsonObject &manifest)
{
    // A missing channel and an empty one both read as an empty object, so either moves on to the
    // next choice.
    QJsonObject channel = channels.value(configured).toObject();
    if (channel.isEmpty()) {
        const QString fallback
            = manifest.value(QLatin1String("channel")).toString(QStringLiteral("stable"));
        channel = channels.value(fallback).toObject();
    }
    // QJsonObject keeps its keys sorted, so "first" is alphabetical: with only "beta" and
    // "nightly" present, a request for "stable" ends at "beta".
    if (channel.isEmpty() && !channels.isEmpty())
        channel = channels.begin().value().toObject();
    return channel;
}

} // namespace

QString productDisplayName()
{
    return QStringLiteral("КОРЛ PDF Редактор");
}

QString defaultUpdateManifestUrl()
{
    // No manifest is published yet: without a configured address the silent
    // check stays quiet instead of asking a host that does not exist.
    return QString();
}

QString updateManifestAddress()
{
    // The environment variable wins over the stored setting; one holding only spaces counts as
    // unset.
    const QString fromEnvironment = qEnvironmentVariable("QORL_UPDATE_URL").trimmed();
    if (!fromEnvironment.isEmpty())
        return fromEnvironment;
    return QSettings()
        .value(QStringLiteral("updates/manifestUrl"), defaultUpdateManifestUrl())
        .toString();
}

QString updateChannel()
{
    return QSettings()
        .value(QStringLiteral("updates/channel"), QStringLiteral("stable"))
        .toString();
}

bool updateCheckOnStartup()
{
    return QSettings().value(QStringLiteral("updates/checkOnStartup"), true).toBool();
}

QNetworkRequest updateManifestRequest(const QUrl &address, const QString &runningVersion)
{
    QNetworkRequest request(address);
    // This policy follows redirects from http to https but refuses those from https to http.
    request.setAttribute(
        QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setHeader(
        QNetworkRequest::UserAgentHeader, QByteArray("QorlPDF/") + runningVersion.toUtf8());
    request.setTransferTimeout(kManifestTimeoutMs);
    return request;
}

bool isNewerVersion(const QString &offered, const QString &running)
{
    // Parts compare as numbers, so 1.10 is newer than 1.9, which plain text order would reverse. A
    // suffix is ignored: 1.2.0-rc1 equals 1.2.0 and is not newer.
    const QVersionNumber a = QVersionNumber::fromString(offered);
    const QVersionNumber b = QVersionNumber::fromString(running);
    if (!a.isNull() && !b.isNull())
        return QVersionNumber::compare(a, b) > 0;
    // Reached when either text does not begin with a number. An empty offered version is never
    // greater, so it counts as not newer.
    return offered.trimmed() > running.trimmed();
}

// Besides requiring https and a host, this refuses addresses with a user part, as in name@host,
// where the text before the @ can be mistaken for the host.
bool isOpenableUpdateLink(const QUrl &url)
{
    return url.isValid() && url.scheme() == QLatin1String("https")
        && !url.host(QUrl::FullyDecoded).isEmpty() && url.userInfo().isEmpty();
}

UpdateDecision decideUpdate(const UpdateCheckContext &context, const UpdateCheckReply &reply)
{
    using Outcome = UpdateDecision::Outcome;
    // This test comes first because check() fills the body only when the request succeeded.
    if (reply.networkError) {
        return failure(Outcome::NetworkError, QStringLiteral("Не удалось проверить обновления"),
            QStringLiteral("Не удалось получить manifest обновлений:\n%1\n\nURL: %2")
                .arg(reply.errorText, context.manifestAddress));
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(reply.body, &parseError);
    // A syntax error leaves the document null, so this one test covers both broken JSON and a
    // top-level array.
    if (!document.isObject()) {
        return failure(Outcome::DamagedManifest, QStringLiteral("Manifest обновлений повреждён"),
            QStringLiteral("Manifest обновлений не удалось прочитать: %1")
                .arg(parseError.errorString()));
    }
    const QJsonObject manifest = document.object();
    const QJsonObject product = manifest.value(QLatin1String("products"))
                                    .toObject()
                                    .value(QLatin1String(kUpdateProductKey))
                                    .toObject();
    // The null status text here makes check() skip the status callback; the message goes only to
    // the dialog.
    if (product.isEmpty()) {
        return failure(Outcome::NoProduct, QString(),
            QStringLiteral("В manifest нет данных для продукта %1.\nURL: %2")
                .arg(productDisplayName(), context.manifestAddress));
    }
    const QJsonObject channel = pickChannel(
        product.value(QLatin1String("channels")).toObject(), context.channel, manifest);
    const QString platformKey = QLatin1String(kUpdatePlatformKey);
    QJsonObject package
        = channel.value(QLatin1String("platforms")).toObject().value(platformKey).toObject();
    if (package.isEmpty()) {
        return failure(Outcome::NoPackage, QString(),
            QStringLiteral("Для этой платформы пока нет пакета обновления.\nТекущая "
                           "версия: %1\nURL: %2")
                .arg(context.runningVersion, context.manifestAddress));
    }

    // The package's own version wins; the product's latestVersion is used when the package gives
    // none as a string.
    const QString latest = package.value(QLatin1String("version"))
                               .toString(product.value(QLatin1String("latestVersion")).toString());
    const QString url = package.value(QLatin1String("url")).toString();
    const QString type = package.value(QLatin1String("type")).toString();
    const QString sha256 = package.value(QLatin1String("sha256")).toString();
    const qint64 size = package.value(QLatin1String("size")).toInteger(0);

    UpdateDecision d;
    d.latestVersion = latest;
    // A manifest without any version gives an empty text here and ends as up to date.
    if (!isNewerVersion(latest, context.runningVersion)) {
        d.outcome = Outcome::UpToDate;
        d.statusText = QStringLiteral("Установлена актуальная версия");
        d.title = QStringLiteral("Обновлений нет");
        d.message = QStringLiteral("Установлена актуальная версия %1.\nПроверенный канал: "
                                   "%2\nПакет платформы: %3 · %4")
                        .arg(context.runningVersion, context.channel, platformKey, type);
        return d;
    }

    d.statusText = QStringLiteral("Доступно обновление %1").arg(latest);
    const bool installer = type == QLatin1String("msi");
    if (installer) {
        // Both ends of the request must be https: the configured address and the one reached after
        // redirects. An http address that redirects to https is refused, since its first step was
        // not encrypted.
        const bool secure = QUrl(context.manifestAddress).scheme() == QLatin1String("https")
            && reply.finalUrl.scheme() == QLatin1String("https");
        // Returning before the link and package are set leaves the dialog without an install
        // button.
        if (!secure) {
            d.outcome = Outcome::HttpsRequired;
            d.title = QStringLiteral("Обновление Windows");
            d.message = QStringLiteral("Для автоматической установки нужен защищённый HTTPS-адрес "
                                       "сервера обновлений.");
            return d;
        }
        package.insert(QStringLiteral("version"), latest);
        // The version was written back just above, so the installer also receives one that came
        // from latestVersion.
        d.package = package;
        d.link = url;
    } else if (isOpenableUpdateLink(QUrl(url))) {
        // Any other package is only a page for the browser, and the browser is
        // handed nothing but an HTTPS address.
        d.link = url;
    }
    // The outcome is Available even when no link was accepted; the dialog then has only the
    // message and a close button.
    d.outcome = Outcome::Available;
    d.title = QStringLiteral("Доступно обновление");
    d.message = QStringLiteral("Продукт: %1\nТекущая версия: %2\nДоступная версия: %3\nПакет: %4 "
                               "· %5\nРазмер: %6\nSHA-256: %7")
                    .arg(productDisplayName(), context.runningVersion, latest, platformKey, type,
                        formatFileSize(size), sha256);
    return d;
}

QDialog *showUpdateResult(QWidget *window, bool silent, const QString &title,
    const QString &message, const QString &link, const QJsonObject &package,
    const std::function<void(const QJsonObject &)> &openInstaller)
{
    // A silent check speaks up only when there is something to act on. Callers must expect a null
    // result.
    if (silent && link.isEmpty())
        return nullptr;

    auto *dialog = new QDialog(window);
    // The dialog deletes itself once closed, so the returned pointer must not be used after that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("AppDialog"));
    dialog->setWindowTitle(title);
    dialog->resize(560, 300);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 18, 18, 16);
    layout->setSpacing(10);
    layout->addWidget(label(title, QStringLiteral("DialogTitle")));
    QLabel *text = label(message, QStringLiteral("DialogSubtitle"));
    text->setWordWrap(true);
    // The message contains text from the manifest, and as plain text any markup in it is displayed
    // literally.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(text, 1);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    if (!link.isEmpty()) {
        // A non-empty package selects installing; otherwise the same button opens the link.
        const bool install = !package.isEmpty();
        QPushButton *primary = dialogButton(
            install ? QStringLiteral("Скачать и установить") : QStringLiteral("Открыть ссылку"),
            QStringLiteral("PrimaryDialogButton"));
        row->addWidget(primary);
        // The click comes after this function has returned, so the lambda holds its own copies of
        // the link, package and callback.
        QObject::connect(primary, &QPushButton::clicked, dialog,
            [dialog, install, link, package, openInstaller] {
                if (install) {
                    if (openInstaller)
                        openInstaller(package);
                } else {
                    const QUrl url(link);
                    // Tested again here because the link is a plain argument that need not come
                    // from decideUpdate().
                    if (isOpenableUpdateLink(url))
                        QDesktopServices::openUrl(url);
                }
                dialog->close();
            });
    }
    QPushButton *close
        = dialogButton(QStringLiteral("Закрыть"), QStringLiteral("SecondaryDialogButton"));
    row->addWidget(close);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::close);
    layout->addLayout(row);

    if (window) {
        const QRect area = window->frameGeometry();
        // A 560 × 300 dialog goes 280 left of and 150 above the window's centre.
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    }
    dialog->show();
    return dialog;
}

// The window becomes the parent and deletes the checker with itself; with a null window the
// creator has to.
UpdateChecker::UpdateChecker(QWidget *window, std::function<void(const QString &)> setStatus,
    std::function<bool()> saveDocuments)
    : QObject(window)
    , m_window(window)
    , m_setStatus(std::move(setStatus))
    , m_saveDocuments(std::move(saveDocuments))
{
}

UpdateChecker::~UpdateChecker() = default;

WindowsUpdateDialog *UpdateChecker::installDialog() const
{
    return m_installDialog.data();
}

void UpdateChecker::openInstaller(const QJsonObject &package)
{
    // One install dialog at a time: an open one is raised and the new package is ignored.
    if (m_installDialog) {
        m_installDialog->raise();
        m_installDialog->activateWindow();
        return;
    }
    auto *dialog = new WindowsUpdateDialog(package, m_saveDocuments, m_window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_installDialog = dialog;
    dialog->show();
}

void UpdateChecker::check(bool silent)
{
    if (m_installDialog) {
        m_installDialog->raise();
        m_installDialog->activateWindow();
        return;
    }
    // A second request is dropped while one is running, even a manual one during a silent check.
    if (m_checking)
        return;
    // Captured by value in the handler below, so the reply is judged by the settings it was
    // requested with, even if they change meanwhile.
    const UpdateCheckContext context { updateManifestAddress(), updateChannel(),
        QCoreApplication::applicationVersion() };
    // Only a silent check gives up without an address; a manual one goes on, so the user gets an
    // answer.
    if (silent && context.manifestAddress.isEmpty())
        return;
    m_checking = true;

    if (m_setStatus)
        m_setStatus(QStringLiteral("Проверяю обновления..."));

    auto *manager = new QNetworkAccessManager(m_window ? static_cast<QObject *>(m_window) : this);
    QNetworkReply *reply = manager->get(
        updateManifestRequest(QUrl(context.manifestAddress), context.runningVersion));
    // With this object as context, the handler is disconnected when the checker is destroyed.
    connect(reply, &QNetworkReply::finished, this, [this, reply, manager, context, silent] {
        // Cleared before the dialog and the signal, so code reacting to either can start a new
        // check.
        m_checking = false;
        UpdateCheckReply result;
        result.networkError = reply->error() != QNetworkReply::NoError;
        result.errorText = reply->errorString();
        // After redirects this is the final address, which decideUpdate() needs for its https
        // test.
        result.finalUrl = reply->url();
        if (!result.networkError)
            result.body = reply->readAll();
        // The reply is still emitting its signal here, so both objects are deleted later from the
        // event loop.
        reply->deleteLater();
        manager->deleteLater();

        const UpdateDecision decision = decideUpdate(context, result);
        if (!decision.statusText.isNull() && m_setStatus)
            m_setStatus(decision.statusText);
        // The callback may run long after this handler, so it holds a guarded pointer and does
        // nothing if the checker is gone.
        showUpdateResult(m_window, silent, decision.title, decision.message, decision.link,
            decision.package, [self = QPointer<UpdateChecker>(this)](const QJsonObject &package) {
                if (self)
                    self->openInstaller(package);
            });
        // Sent for failures and silent checks too, but not when check() returned early without a
        // request.
        emit checkFinished(decision, silent);
    });
}
