// Retouching a page as a picture: the page is rendered at print resolution,
// edited in the built-in editor or in an outside PNG editor, and the result
// replaces the page's whole content at the page's own size. Rendering and
// replacing run on the thread pool behind modal progress dialogs, so the
// window keeps painting; the document is untouched until the replacement
// succeeds. Also the picture of a selected picture block, edited in the
// built-in editor.

#include "mainwindow/mainwindow.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "mainwindow/backgroundprogress.h"
#include "paint/externalimageeditordialog.h"
#include "paint/facsimileeditordialog.h"
#include "paint/imageeditors.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace {

// At most 300 ppi, and about 24 megapixels for pages larger than A3.
constexpr double kMaxPixelsPerPoint = 300.0 / 72.0;
constexpr double kMaxPagePixels = 24000000.0;
constexpr double kPointsPerMetre = 72.0 / 0.0254;

double pageImageScale(const QSizeF &pageSize)
{
    return std::min(
        kMaxPixelsPerPoint, std::sqrt(kMaxPagePixels / (pageSize.width() * pageSize.height())));
}

// The look and behaviour both progress dialogs share: a busy bar drawn like
// the recognition progress, shown at once, holding the whole application.
void prepareProgress(QProgressDialog &progress)
{
    if (auto *bar = progress.findChild<QProgressBar *>())
        bar->setObjectName(QStringLiteral("OcrProgress"));
    stylePageImageDialog(progress, nullptr);
    progress.setMinimumWidth(420);
    progress.setWindowModality(Qt::ApplicationModal);
    progress.setMinimumDuration(0);
}

// A message box of these commands, run the way the dialog kit runs its own;
// the button that closed it.
QMessageBox::StandardButton pageImageMessage(QWidget *parent, QMessageBox::Icon icon,
    const QString &title, const QString &text, QMessageBox::StandardButtons buttons,
    QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, uiTranslate(title), text, buttons, parent,
        Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    box.setDefaultButton(defaultButton);
    stylePageImageDialog(box, box.button(QMessageBox::Ok));
    runAppDialog(box);
    return box.standardButton(box.clickedButton());
}

void pageImageWarning(QWidget *parent, const QString &title, const QString &text)
{
    pageImageMessage(parent, QMessageBox::Warning, title, text, QMessageBox::Ok, QMessageBox::Ok);
}

// Pixel values only: an outside editor may tag its PNG with a colour space,
// which alone does not make the page any different.
bool samePixels(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    const size_t rowBytes = size_t(x.width()) * 4;
    for (int row = 0; row < x.height(); ++row) {
        if (std::memcmp(x.constScanLine(row), y.constScanLine(row), rowBytes) != 0)
            return false;
    }
    return true;
}

} // namespace

void MainWindow::editPageImage(int page, const ImageEditorApplication *application)
{
    if (operationBusy || !isLoaded() || page < 0 || page >= currentDocument->pageCount())
        return;
    if (ocrBusy) {
        pageImageMessage(this, QMessageBox::Information, QStringLiteral("Редактирование страницы"),
            uiTranslate(QStringLiteral("Дождитесь завершения распознавания текста.")),
            QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Copied now: the menu that asked may be gone once the dialogs ran.
    const std::optional<ImageEditorApplication> editor
        = application ? std::optional(*application) : std::nullopt;

    beginBusySection(operationBusy);
    const auto done = qScopeGuard([this] { endBusySection(operationBusy); });

    const QMessageBox::StandardButton answer = pageImageMessage(this, QMessageBox::Warning,
        QStringLiteral("Редактирование изображения страницы"),
        uiTranslate(
            QStringLiteral(
                "Страница %1 будет открыта как изображение (до 300 dpi). После применения её "
                "текст, ссылки, аннотации и векторные объекты станут частью картинки. Размер "
                "страницы и остальные страницы сохранятся.\n\nЧтобы сохранить исходный документ, "
                "используйте «Сохранить как» после редактирования.\n\nПродолжить?"))
            .arg(page + 1),
        QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer != QMessageBox::Ok)
        return;
    if (!applyPendingOcrEdits())
        return;

    const std::shared_ptr<PdfDocument> document = currentDocument->shared_from_this();
    const QString renderFailed = uiTranslate(QStringLiteral("Не удалось отрисовать страницу."));
    const QSizeF pageSize = document->pageSize(page);
    // A page without a usable size cannot become a picture; saying so beats
    // ending without a word.
    if (!(pageSize.width() > 0) || !(pageSize.height() > 0)) {
        pageImageWarning(this, QStringLiteral("Ошибка"), renderFailed);
        return;
    }

    const double scale = pageImageScale(pageSize);
    QProgressDialog rendering(uiTranslate(QStringLiteral("Подготовка изображения страницы...")),
        uiTranslate(QStringLiteral("Отмена")), 0, 0, this);
    prepareProgress(rendering);
    const std::optional<QImage> rendered = runUntilCancelled(
        rendering, [document, page, scale] { return document->renderPage(page, scale, 0); });
    if (!rendered)
        return;
    QImage picture = *rendered;
    if (picture.isNull()) {
        pageImageWarning(this, QStringLiteral("Ошибка"), renderFailed);
        return;
    }
    // The editors, and an outside one through the PNG, see the real
    // resolution of the picture.
    const int dotsPerMetre = int(std::lround(scale * kPointsPerMetre));
    picture.setDotsPerMeterX(dotsPerMetre);
    picture.setDotsPerMeterY(dotsPerMetre);

    QImage edited;
    if (editor) {
        ExternalImageEditorDialog dialog(picture, *editor, this);
        runAppDialog(dialog);
        if (dialog.QDialog::result() != QDialog::Accepted)
            return;
        edited = dialog.result;
    } else {
        FacsimileEditorDialog dialog(this);
        dialog.setPrompts(&prompts());
        dialog.setPageEditingMode();
        dialog.setImage(picture);
        runAppDialog(dialog);
        if (dialog.result() != QDialog::Accepted)
            return;
        edited = dialog.image();
    }
    // Nothing changed: the page keeps its text and vector content.
    if (edited.isNull() || samePixels(edited, picture))
        return;

    UninterruptibleProgress committing(
        this, uiTranslate(QStringLiteral("Применение изображения к странице...")));
    prepareProgress(committing);
    const bool replaced = runToEnd(committing,
        [document, page, edited] { return document->replacePageWithImage(page, edited); });
    if (!replaced) {
        pageImageWarning(this, QStringLiteral("Ошибка замены страницы"), document->lastError());
        return;
    }

    pageContentReplaced(page);
    view->setCurrentPage(page);
    updatePageControls();
    statusLabel->setText(uiTranslate(
        QStringLiteral(
            "Изображение страницы %1 обновлено. Сохраните PDF, чтобы записать изменения."))
                             .arg(page + 1));
}

void MainWindow::onImageBlockEditRequested(QImage image)
{
    if (image.isNull() || operationBusy)
        return;
    // Busy while the editor is open: an auto-save meanwhile would commit and
    // drop the block layer, and the edited picture would have nowhere to go.
    beginBusySection(operationBusy);
    const auto done = qScopeGuard([this] { endBusySection(operationBusy); });
    FacsimileEditorDialog dialog(this);
    dialog.setPrompts(&prompts());
    dialog.setWindowTitle(uiTranslate(QStringLiteral("Редактировать изображение")));
    dialog.setImage(image);
    runAppDialog(dialog);
    if (dialog.result() != QDialog::Accepted)
        return;
    // Nothing is announced when the selection no longer holds one picture.
    if (!view->updateSelectedImageBlock(dialog.image()))
        return;
    updateTitle();
    statusLabel->setText(
        uiTranslate(QStringLiteral("Изображение обновлено. Сохраните изменения.")));
}
