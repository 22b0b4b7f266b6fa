/*
 * Sends a page picture to an outside editor as a PNG and decides when the saved file is complete
 * enough to take back. The constructor writes the file, keeps its digest and queues launchEditor,
 * which starts a one-second poll. Each poll reads the file on a pool thread, and snapshotReady
 * compares digests: a new one becomes the candidate, an equal second read confirms it and enables
 * the apply button, and applying needs one more equal read. File and folder notifications go
 * through invalidateFile, which resets that progress and raises the generation, so a read begun
 * before the change is ignored.
 */
#include "paint/externalimageeditordialog.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "paint/picturefile.h"

#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

// Draws only its pixmap, centred, at the pixmap's own size.
class PageImagePreview : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const QPixmap shown = pixmap();
        // Until updatePreview has set a pixmap there is nothing to draw, and the area stays blank.
        if (shown.isNull())
            return;
        const QRect area = contentsRect();
        const QSizeF size = shown.deviceIndependentSize();
        // Uses the logical size, so a high-density pixmap is centred too. In a 240 × 180 area
        // starting at 0, 0 the integer centre is (119, 89), and a 100 × 100 pixmap starts at (69,
        // 39).
        const QPointF topLeft = QPointF(area.center()) - QPointF(size.width(), size.height()) / 2.0;
        QPainter painter(this);
        painter.drawPixmap(topLeft, shown);
    }
};

namespace {

QLabel *wrapped(QLabel *l)
{
    l->setWordWrap(true);
    return l;
}

} // namespace

// All widgets are built and connected before the file is touched, so a failure can still be shown
// in the status line. After either early return nothing is launched or polled, the apply button
// stays disabled and reject closes without asking.
ExternalImageEditorDialog::ExternalImageEditorDialog(
    const QImage &pageImage, const ImageEditorApplication &application, QWidget *parent)
    : QDialog(parent)
    , previewImage(pageImage)
    , pollTimer(this)
{
    setWindowTitle(
        uiTranslate(QStringLiteral("Редактирование страницы в %1")).arg(application.displayName));
    setWindowModality(Qt::ApplicationModal);
    resize(680, 600);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(
        wrapped(label(uiTranslate(QStringLiteral("Редактирование изображения страницы")),
            QStringLiteral("DialogTitle"))));
    QLabel *subtitle = wrapped(
        label(uiTranslate(QStringLiteral("Внешний редактор: %1")).arg(application.displayName),
            QStringLiteral("DialogSubtitle")));
    // Plain text keeps a name containing angle brackets from being taken for rich text, which
    // QLabel would otherwise detect by itself.
    subtitle->setTextFormat(Qt::PlainText);
    layout->addWidget(subtitle);
    layout->addWidget(wrapped(label(
        uiTranslate(QStringLiteral(
            "Сохраните изменения в открытый PNG (не «Сохранить как»), закройте этот документ в "
            "редакторе и нажмите «Применить к странице».\nPDF не меняется до подтверждения. "
            "Размер страницы PDF сохранится.")),
        QStringLiteral("DialogSubtitle"))));
    QLabel *hint = wrapped(label(QString(), QStringLiteral("DialogHint")));
    hint->setTextFormat(Qt::PlainText);
    hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(hint);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("PreviewCard"));
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(16, 16, 16, 16);
    preview = new PageImagePreview;
    preview->setAlignment(Qt::AlignCenter);
    preview->setMinimumSize(240, 180);
    // The label must not ask for space according to its pixmap: updatePreview sizes the pixmap
    // from the label, so a size hint going back into the layout could make the two drive each
    // other.
    preview->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    preview->installEventFilter(this);
    cardLayout->addWidget(preview);
    layout->addWidget(card, 1);

    statusLabel = wrapped(
        label(uiTranslate(QStringLiteral("Подготовка PNG...")), QStringLiteral("DialogSubtitle")));
    statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(statusLabel);

    auto *buttons = new QDialogButtonBox;
    applyButton = buttons->addButton(
        uiTranslate(QStringLiteral("Применить к странице")), QDialogButtonBox::AcceptRole);
    applyButton->setObjectName(QStringLiteral("ApplyPageImage"));
    applyButton->setEnabled(false);
    buttons->addButton(uiTranslate(QStringLiteral("Отмена")), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    stylePageImageDialog(*this, applyButton);

    connect(buttons, &QDialogButtonBox::rejected, this, &ExternalImageEditorDialog::reject);
    connect(buttons, &QDialogButtonBox::accepted, this,
        &ExternalImageEditorDialog::applyRequestedByUser);
    connect(
        &watcher, &QFileSystemWatcher::fileChanged, this, &ExternalImageEditorDialog::fileChanged);
    connect(&watcher, &QFileSystemWatcher::directoryChanged, this,
        &ExternalImageEditorDialog::folderChanged);
    connect(&readWatcher, &QFutureWatcherBase::finished, this,
        &ExternalImageEditorDialog::snapshotReady);
    pollTimer.setObjectName(QStringLiteral("ExternalEditorPoll"));
    pollTimer.setInterval(1000);
    connect(&pollTimer, &QTimer::timeout, this, &ExternalImageEditorDialog::scanFile);

    pngPath = tempDir.filePath(QStringLiteral("page.png"));

    // A page that could not be rendered arrives as an empty picture; saying
    // so beats opening an editor on nothing.
    if (pageImage.isNull() || pageImage.width() <= 0 || pageImage.height() <= 0) {
        setStatus(uiTranslate(QStringLiteral("Не удалось отрисовать страницу.")));
        return;
    }

    bool written = false;
    // An invalid temporary folder skips the save, and a failed save skips the digest; both leave
    // written false.
    if (tempDir.isValid() && pageImage.save(pngPath, "PNG")) {
        QFile file(pngPath);
        if (file.open(QIODevice::ReadOnly)) {
            // The digest covers the encoded bytes, not the pixels. An editor that saves the same
            // pixels with other compression therefore counts as having made a change.
            initialHash = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
            // readAll returns what it got even when reading fails, so the error state has to be
            // checked before the digest can serve as the baseline.
            written = file.error() == QFileDevice::NoError;
        }
    }
    if (!written) {
        setStatus(uiTranslate(
            QStringLiteral("Не удалось сохранить временный PNG. Проверьте свободное место.")));
        return;
    }
    hint->setText(uiTranslate(QStringLiteral("Временный файл: %1")).arg(pngPath));
    watcher.addPath(tempDir.path());
    watcher.addPath(pngPath);
    // The application is copied into the lambda because the caller's reference may be gone by the
    // next turn of the event loop. With the dialog as context, the call is dropped if the dialog
    // is destroyed first.
    QTimer::singleShot(0, this, [this, application] { launchEditor(application); });
}

ExternalImageEditorDialog::~ExternalImageEditorDialog()
{
    // A read still running finishes on its own; its result goes nowhere.
    pollTimer.stop();
    readWatcher.disconnect(this);
    watcher.disconnect(this);
}

void ExternalImageEditorDialog::setStatus(const QString &text)
{
    statusLabel->setText(text);
}

void ExternalImageEditorDialog::launchEditor(const ImageEditorApplication &application)
{
    QString error;
    // The flag also decides whether reject asks before closing. If the launch fails, it stays
    // false and the poll never starts, so the dialog can only be cancelled.
    launched = launchImageEditor(application, pngPath, &error);
    if (!launched) {
        setStatus(uiTranslate(QStringLiteral("Не удалось открыть редактор: %1")).arg(error));
        return;
    }
    setStatus(uiTranslate(QStringLiteral(
        "Ожидаем сохранения изменений. Завершение процесса само по себе не заменяет страницу.")));
    pollTimer.start();
}

void ExternalImageEditorDialog::fileChanged()
{
    // A file deleted or replaced drops out of the watch; watch it again as
    // soon as it is back.
    if (!watcher.files().contains(pngPath) && QFileInfo::exists(pngPath))
        watcher.addPath(pngPath);
    invalidateFile();
}

void ExternalImageEditorDialog::folderChanged()
{
    // A new file renamed over "page.png" keeps the watch on the old one,
    // which is gone, until it is watched by name again.
    watcher.removePath(pngPath);
    // Between the removal of the old file and the arrival of the new one there may be nothing to
    // watch; scanFile tries again on each poll.
    if (QFileInfo::exists(pngPath))
        watcher.addPath(pngPath);
    invalidateFile();
}

void ExternalImageEditorDialog::invalidateFile()
{
    // A read already under way carries the older number in scanGeneration, so snapshotReady will
    // ignore its result.
    ++generation;
    // A click on apply is cancelled as well, since it was meant for the version in the preview.
    // The user has to click again once the new version is confirmed.
    applyRequested = false;
    rescanPending = false;
    candidateHash.clear();
    confirmedHash.clear();
    applyButton->setEnabled(false);
    setStatus(uiTranslate(QStringLiteral("Файл изменяется. Ожидаем завершения сохранения...")));
}

void ExternalImageEditorDialog::scanFile()
{
    // One read at a time: giving the watcher another future would lose the result of the running
    // one. A skipped poll costs nothing, as the next comes a second later.
    if (readWatcher.isRunning())
        return;
    if (!watcher.files().contains(pngPath) && QFileInfo::exists(pngPath))
        watcher.addPath(pngPath);
    // Recorded before the read starts, so that a change reported at any moment during it makes the
    // two numbers differ.
    scanGeneration = generation;
    // The worker gets its own copy of the path and runs a static function, so it uses no member of
    // the dialog and may outlast it.
    readWatcher.setFuture(QtConcurrent::run(
        QThreadPool::globalInstance(), &ExternalImageEditorDialog::readPng, QString(pngPath)));
}

ExternalImageEditorDialog::Snapshot ExternalImageEditorDialog::readPng(const QString &path)
{
    Snapshot snapshot;
    snapshot.image = PictureFile::read(path, "PNG", &snapshot.sha256);
    return snapshot;
}

void ExternalImageEditorDialog::applyRequestedByUser()
{
    applyButton->setEnabled(false);
    // A read already running may have begun before the click, so its result is not used for
    // applying; snapshotReady starts a fresh one when it ends.
    if (readWatcher.isRunning()) {
        rescanPending = true;
        return;
    }
    applyRequested = true;
    scanFile();
}

void ExternalImageEditorDialog::snapshotReady()
{
    // Must come before the result is looked at: this read only had to finish, and the one started
    // here answers the click.
    if (rescanPending) {
        applyRequested = true;
        rescanPending = false;
        scanFile();
        return;
    }
    if (generation != scanGeneration)
        return;
    const Snapshot snapshot = readWatcher.result();
    const auto notReady = [this](const QString &status) {
        applyButton->setEnabled(false);
        candidateHash.clear();
        confirmedHash.clear();
        applyRequested = false;
        setStatus(status);
    };
    if (snapshot.image.isNull()) {
        notReady(uiTranslate(QStringLiteral("PNG пока недоступен, не полностью сохранён или "
                                            "превышает лимит 50 Мп / 128 МБ. Ожидаем корректный "
                                            "файл...")));
        return;
    }
    // Also reached when the user saves a change and later restores the original bytes; the apply
    // button then goes off again.
    if (snapshot.sha256 == initialHash) {
        notReady(uiTranslate(
            QStringLiteral("Сохранённых изменений пока нет. Сохраните PNG в редакторе.")));
        return;
    }
    // The file is read again at the moment of applying, and only the bytes already confirmed and
    // previewed are accepted. If the preview shows B and this read finds C, the click lapses and C
    // becomes the new candidate below.
    if (applyRequested && snapshot.sha256 == confirmedHash) {
        result = snapshot.image;
        pollTimer.stop();
        accept();
        return;
    }
    applyRequested = false;
    // With original A and a saved B, the first read of B sets the candidate and the next one
    // arrives here. Later polls that still find B come here too and leave the button enabled.
    if (snapshot.sha256 == candidateHash) {
        confirmedHash = snapshot.sha256;
        previewImage = snapshot.image;
        updatePreview();
        applyButton->setEnabled(true);
        setStatus(uiTranslate(QStringLiteral(
            "Изменения сохранены. Проверьте предпросмотр и примените результат к странице.")));
        return;
    }
    candidateHash = snapshot.sha256;
    confirmedHash.clear();
    applyButton->setEnabled(false);
    setStatus(uiTranslate(QStringLiteral("Проверяем, что сохранение PNG завершено...")));
}

void ExternalImageEditorDialog::updatePreview()
{
    // Scales from the full picture each time, not from the shown pixmap, so repeated resizing does
    // not blur it. A 2000 × 4000 picture in a 600 × 400 area becomes 200 × 400.
    const QRect area = preview->contentsRect();
    if (previewImage.isNull() || area.isEmpty())
        return;
    preview->setPixmap(QPixmap::fromImage(
        previewImage.scaled(area.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool ExternalImageEditorDialog::eventFilter(QObject *watched, QEvent *event)
{
    // The filter runs before the label handles the event, but the label's geometry is already the
    // new one.
    if (watched == preview && event->type() == QEvent::Resize)
        updatePreview();
    return QDialog::eventFilter(watched, event);
}

void ExternalImageEditorDialog::reject()
{
    if (launched) {
        QMessageBox box(QMessageBox::Question,
            uiTranslate(QStringLiteral("Отменить замену страницы?")),
            uiTranslate(QStringLiteral(
                "PDF останется без изменений. Временный PNG будет удалён. Если он ещё открыт, "
                "сначала закройте его в графическом редакторе.\n\nОтменить замену?")),
            QMessageBox::Yes | QMessageBox::No, this);
        // With No as the default, a stray Return keeps the edit.
        box.setDefaultButton(QMessageBox::No);
        stylePageImageDialog(box, box.button(QMessageBox::Yes));
        runAppDialog(box);
        // Anything but an explicit Yes keeps the dialog open and the poll running.
        if (box.clickedButton() != box.button(QMessageBox::Yes))
            return;
    }
    pollTimer.stop();
    QDialog::reject();
}
