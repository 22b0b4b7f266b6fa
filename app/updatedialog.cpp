/*
 * Takes one update from download to the end of the system installer as a chain of callbacks. A
 * zero timer calls download(); its ready signal leads to install(), which saves documents, checks
 * the file again, stages a copy and launches the installer; a half-second timer then calls
 * pollInstaller() until an exit code arrives. m_downloaded decides whether the install button
 * installs or fetches the package again, and m_installing keeps the dialog from closing. When a
 * step fails before the launch, the dialog stays open with the reason in the status label and a
 * button to continue.
 */
#include "app/updatedialog.h"

#include "app/dialogkit.h"
#include "app/updatecheck.h"
#include "app/updatedownload.h"
#include "platform/installer/installerlauncher.h"
#include "platform/installer/installersource.h"
#include "platform/msi/msidatabase.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QUrl>
#include <QVBoxLayout>

#ifndef QORL_UPGRADE_CODE
#error "QORL_UPGRADE_CODE must be set by the build"
#endif

namespace {

constexpr int kKeepUpdateFoldersDays = 30;

// Shared by the two digest checks in install(): the one on the downloaded file and the one on the
// staged copy.
QString changedText()
{
    return QStringLiteral("Установщик изменился после загрузки. Скачайте обновление заново.");
}

// Lower-case hexadecimal SHA-256 of a whole file; empty when it cannot be read.
QByteArray fileSha256(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The hash reads the device to its end piece by piece, so a large package need not fit in
    // memory. False means that reading failed part way, and a partial digest must not be returned.
    if (!hash.addData(&file))
        return QByteArray();
    return hash.result().toHex();
}

QString megabytes(qint64 bytes)
{
    // Divides by 1024 * 1024 and keeps one decimal: 1572864 bytes give "1.5".
    return QString::number(static_cast<double>(bytes) / 1048576.0, 'f', 1);
}

} // namespace

QString productUpgradeCode()
{
    return QStringLiteral(QORL_UPGRADE_CODE);
}

QString updateDownloadRoot()
{
    return QStandardPaths::writableLocation(QStandardPaths::CacheLocation)
        + QStringLiteral("/updates");
}

int cleanOldUpdateFolders(const QString &root, const QDateTime &now)
{
    const QDateTime limit = now.addDays(-kKeepUpdateFoldersDays);
    int removed = 0;
    // Without the Subdirectories flag the iterator stays directly under root. Hidden and System
    // are named so that folders carrying those attributes are found too.
    QDirIterator it(root, { QStringLiteral("update-*") },
        QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        // A link to a folder passes the Dirs filter, but removing through it could delete content
        // outside root.
        if (info.isSymLink() || !info.isDir())
            continue;
        // A folder that cannot be removed completely is not counted and does not stop the loop;
        // the next dialog tries it again. Folders kept by retainForInstaller() end here, as their
        // QTemporaryDir no longer deletes them.
        if (info.lastModified() < limit && QDir(info.filePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

WindowsUpdateDialog::WindowsUpdateDialog(
    const QJsonObject &package, std::function<bool()> saveDocuments, QWidget *parent)
    : QDialog(parent)
    , m_package(package)
    , m_saveDocuments(std::move(saveDocuments))
{
    setObjectName(QStringLiteral("AppDialog"));
    setWindowTitle(QStringLiteral("Обновление %1").arg(productDisplayName()));
    setWindowModality(Qt::ApplicationModal);
    resize(560, 260);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);

    QLabel *title = label(QStringLiteral("Обновление до версии %1")
                              .arg(m_package.value(QLatin1String("version")).toString()),
        QStringLiteral("DialogTitle"));
    // The version comes from the manifest. Plain text keeps the label from interpreting markup in
    // it.
    title->setTextFormat(Qt::PlainText);
    title->setWordWrap(true);
    layout->addWidget(title);
    m_status = label(QStringLiteral("Подготовка загрузки..."), QStringLiteral("DialogSubtitle"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    layout->addWidget(m_status, 1);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("OcrProgress"));
    // The bar counts thousandths of the package, which keeps its values within int whatever the
    // byte size.
    m_progress->setRange(0, 1000);
    layout->addWidget(m_progress);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_cancelButton
        = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
    m_installButton
        = dialogButton(QStringLiteral("Установить"), QStringLiteral("PrimaryDialogButton"));
    m_installButton->setEnabled(false);
    row->addWidget(m_cancelButton);
    row->addWidget(m_installButton);
    layout->addLayout(row);

    const QString root = updateDownloadRoot();
    // Runs before UpdateDownload creates a folder of its own under the same root.
    cleanOldUpdateFolders(root);

    m_download = new UpdateDownload(root, this);
    connect(m_download, &UpdateDownload::progress, this, [this](qint64 received, qint64 total) {
        // Multiplying first keeps the integer division precise: 5242880 of 20971520 bytes gives
        // 250 of 1000. The product is computed in 64 bits, and a total of zero shows an empty bar
        // instead of dividing by it.
        m_progress->setValue(total > 0 ? static_cast<int>(received * 1000 / total) : 0);
        setStatus(QStringLiteral("Загрузка установщика: %1 из %2 МБ. После загрузки проверим файл "
                                 "и запустим установку.")
                      .arg(megabytes(received), megabytes(total)));
    });
    // download() has already cleared m_downloaded, so the re-enabled button leads back to
    // download().
    connect(m_download, &UpdateDownload::failed, this, [this](const QString &message) {
        setStatus(message);
        m_installButton->setText(QStringLiteral("Повторить загрузку"));
        m_installButton->setEnabled(true);
    });
    connect(m_download, &UpdateDownload::ready, this, [this] {
        // Set before install(), because a refusal in there clears it again. Installation follows
        // without another click.
        m_downloaded = true;
        m_progress->setValue(1000);
        setStatus(QStringLiteral("Установщик скачан и проверен. Подготовка к установке..."));
        install();
    });
    connect(m_installButton, &QPushButton::clicked, this, [this] {
        if (m_downloaded)
            install();
        else
            download();
    });
    connect(m_cancelButton, &QPushButton::clicked, this, &WindowsUpdateDialog::reject);
    m_pollTimer.setInterval(500);
    connect(&m_pollTimer, &QTimer::timeout, this, &WindowsUpdateDialog::pollInstaller);

    // Deferred to the event loop, so the constructor has returned before start() can report a
    // failure, which for bad package data happens within the call itself.
    QTimer::singleShot(0, this, &WindowsUpdateDialog::download);
}

WindowsUpdateDialog::~WindowsUpdateDialog()
{
    m_pollTimer.stop();
    // A running installer is left to finish on its own (see InstallerLauncher).
    m_installer.reset();
}

QString WindowsUpdateDialog::statusText() const
{
    return m_status->text();
}

void WindowsUpdateDialog::setStatus(const QString &text)
{
    m_status->setText(text);
}

void WindowsUpdateDialog::dropStagedCopy()
{
    // An empty path would make QDir mean the current working directory, and its content would be
    // removed. Clearing the member afterwards makes repeated calls harmless.
    if (!m_stagedFolder.isEmpty())
        QDir(m_stagedFolder).removeRecursively();
    m_stagedFolder.clear();
}

// Rejects the download itself, not just this attempt: with m_downloaded cleared, the next click
// fetches the package anew. The button is already enabled, as install() does that first.
void WindowsUpdateDialog::refuseFile(const QString &message)
{
    dropStagedCopy();
    setStatus(message);
    m_downloaded = false;
    m_installButton->setText(QStringLiteral("Повторить загрузку"));
}

void WindowsUpdateDialog::download()
{
    m_downloaded = false;
    m_installButton->setEnabled(false);
    m_progress->setValue(0);
    dropStagedCopy();
    // A missing or non-integral size becomes -1 and a missing address an empty QUrl.
    // UpdateDownload refuses both through its failed signal, so nothing is checked here.
    m_download->start(QUrl(m_package.value(QLatin1String("url")).toString()),
        m_package.value(QLatin1String("size")).toInteger(-1),
        m_package.value(QLatin1String("sha256")).toString());
}

void WindowsUpdateDialog::install()
{
    // Done before the checks so that each early return leaves a usable button. Where m_downloaded
    // stays true, the next click resumes here without another download.
    m_installButton->setText(QStringLiteral("Установить"));
    m_installButton->setEnabled(true);

    // Without a callback there is nothing to save and installation goes on.
    if (m_saveDocuments && !m_saveDocuments()) {
        setStatus(
            QStringLiteral("Установка отложена. Сохраните документы и нажмите «Установить»."));
        return;
    }

    // Lower-cased because toHex() yields a-f while the manifest may spell its digest with A-F.
    const QByteArray expected
        = m_package.value(QLatin1String("sha256")).toString().toLatin1().toLower();
    const QString downloaded = m_download->filePath();
    const QByteArray digest = fileSha256(downloaded);
    // Time may have passed since the download was verified, for instance after a postponed save,
    // so the file is hashed again. The separate empty test keeps an unreadable file from matching
    // an empty expected digest.
    if (digest.isEmpty() || digest != expected) {
        refuseFile(changedText());
        return;
    }

    // Everything from here on reads and runs a private read-only copy, so the
    // file that passes the checks is the file the installer gets.
    dropStagedCopy();
    PreparedSource prepared;
    QString error;
    if (!WindowsInstallerAccess::prepareSource(downloaded, &prepared, &error)) {
        setStatus(error);
        return;
    }
    // Recorded before the next check, so that refuseFile() can find the folder and remove it.
    m_stagedFolder = prepared.folder;
    // Covers a change between hashing the download and copying it.
    if (prepared.sha256 != expected) {
        refuseFile(changedText());
        return;
    }

    {
        // The block ends the database object's life before the installer is started on the same
        // file.
        MsiDatabase database;
        if (!database.open(QDir::toNativeSeparators(prepared.path))) {
            // Without the reader the file cannot be judged: it is kept, and
            // downloading it again would not help.
            if (database.readerMissing()) {
                dropStagedCopy();
                setStatus(QStringLiteral("Не удалось проверить установщик: не удалось загрузить "
                                         "модуль %1. Переустановите программу.")
                              .arg(MsiDatabase::moduleFileName()));
                return;
            }
            refuseFile(QStringLiteral("Загруженный файл не является корректным установщиком MSI."));
            return;
        }
        const QString upgradeCode = msiProperty(database,
            QStringLiteral("SELECT `Value` FROM `Property` WHERE `Property`='UpgradeCode'"));
        const QString version = msiProperty(database,
            QStringLiteral("SELECT `Value` FROM `Property` WHERE `Property`='ProductVersion'"));
        const QString offered = m_package.value(QLatin1String("version")).toString();
        // The letters of a GUID may differ in case, but the version must match as text: a package
        // with "1.2.0" is refused when "1.2" was offered. An absent ProductVersion is refused even
        // if the manifest has no version either.
        if (upgradeCode.compare(productUpgradeCode(), Qt::CaseInsensitive) != 0 || version.isEmpty()
            || version != offered) {
            refuseFile(QStringLiteral(
                "Этот MSI предназначен для другого продукта или версии. Установка отменена."));
            return;
        }
    }

    const QString program = InstallerLauncher::systemInstaller();
    if (program.isEmpty()) {
        dropStagedCopy();
        setStatus(QStringLiteral("Не удалось найти системный Windows Installer."));
        return;
    }
    // The log goes beside the downloaded package, not into the private copy's
    // folder: a retry replaces that folder, and the log must outlive it.
    m_logPath = installerLogPath(downloaded);
    auto launcher = std::make_unique<InstallerLauncher>();
    // The launcher stays local until it has started, so m_installer is not left holding one that
    // failed at once. Its error is read before it goes out of scope.
    if (!launcher->start(program, InstallerLauncher::installArguments(prepared.path, m_logPath),
            prepared.folder + QStringLiteral("/installer-output.txt"))) {
        dropStagedCopy();
        setStatus(InstallerTexts::startFailed(launcher->startError()));
        return;
    }
    m_installer = std::move(launcher);
    // From here the package folder must survive this dialog, since the installer may outlast it.
    m_download->retainForInstaller();
    // Makes reject() return early, which also covers Escape and the window's close button.
    m_installing = true;
    m_installButton->setEnabled(false);
    m_cancelButton->setEnabled(false);
    setStatus(InstallerTexts::running(m_logPath));
    m_pollTimer.start();
}

void WindowsUpdateDialog::pollInstaller()
{
    if (m_installer && m_installer->state() == InstallerLauncher::State::NotStarted) {
        // The administrator prompt was declined: nothing was installed and
        // the same file may be tried again.
        const unsigned long error = m_installer->startError();
        // The start error was copied above because the launcher is destroyed here. m_downloaded
        // stays true, so the button calls install() and stages a fresh copy.
        m_pollTimer.stop();
        m_installer.reset();
        m_installing = false;
        dropStagedCopy();
        m_installButton->setText(QStringLiteral("Установить"));
        m_installButton->setEnabled(true);
        m_cancelButton->setEnabled(true);
        setStatus(InstallerTexts::startFailed(error));
        return;
    }
    // With no launcher the result counts as a failure, so polling ends instead of waiting forever.
    const long code = m_installer ? m_installer->exitCode() : InstallerCodes::Failure;
    if (code == InstallerCodes::StillActive)
        return;
    m_pollTimer.stop();
    m_installer.reset();
    m_installing = false;
    m_cancelButton->setText(QStringLiteral("Закрыть"));
    m_cancelButton->setEnabled(true);
    // After an unsuccessful installation the button stays usable, and the download is checked and
    // run again.
    m_installButton->setEnabled(!InstallerTexts::isInstalled(code));
    setStatus(InstallerTexts::finished(code, m_logPath));
}

void WindowsUpdateDialog::reject()
{
    if (m_installing)
        return;
    // A completed package is not cancelled; its folder is left to the lifetime of UpdateDownload.
    if (!m_downloaded)
        m_download->cancel();
    QDialog::reject();
}
