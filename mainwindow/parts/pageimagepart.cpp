// Retouching a page as a picture: the page is rendered at print resolution,
// edited in the built-in editor or in an outside PNG editor, and the result
// replaces the page's whole content at the page's own size. Rendering and
// replacing run on the thread pool behind modal progress dialogs, so the
// window keeps painting; the document is untouched until the replacement
// succeeds. Also the picture of a selected picture block, edited in the
// built-in editor.

#include "mainwindow/parts/pageimagepart.h"

#include "mainwindow/windowcontext.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "mainwindow/backgroundprogress.h"
#include "paint/externalimageeditordialog.h"
#include "paint/facsimileeditordialog.h"
#include "paint/imageeditors.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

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

PageImagePart::PageImagePart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    connect(&m_context.pdfView(), &PdfView::imageBlockEditRequested, this,
        &PageImagePart::onImageBlockEditRequested);
}

void PageImagePart::attachThumbnails(PageThumbnailPanel *panel)
{
    if (m_thumbnails)
        disconnect(m_thumbnails, nullptr, this, nullptr);
    m_thumbnails = panel;
    if (!panel)
        return;
    connect(panel, &PageThumbnailPanel::editPageImageRequested, this,
        [this](int page) { editPageImage(page, nullptr); });
    connect(panel, &PageThumbnailPanel::editPageImageExternallyRequested, this,
        [this](int page, const ImageEditorApplication &application) {
            editPageImage(page, &application);
        });
}

void PageImagePart::editPageImage(int page, const ImageEditorApplication *application)
{
    using Busy = WindowContext::Busy;
    if (m_context.isBusy(Busy::Operation) || !m_context.hasDocument() || page < 0
        || page >= m_context.document().pageCount())
        return;
    QWidget *frame = m_context.frameWidget();
    if (m_context.isBusy(Busy::Ocr)) {
        pageImageMessage(frame, QMessageBox::Information, QStringLiteral("Редактирование страницы"),
            uiTranslate(QStringLiteral("Дождитесь завершения распознавания текста.")),
            QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // Copied now: the menu that asked may be gone once the dialogs ran.
    const std::optional<ImageEditorApplication> editor
        = application ? std::optional(*application) : std::nullopt;

    m_context.beginBusy(Busy::Operation);
    const auto done = qScopeGuard([this] { m_context.endBusy(Busy::Operation); });

    const QMessageBox::StandardButton answer = pageImageMessage(frame, QMessageBox::Warning,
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
    if (!m_context.commitBlockEdits())
        return;

    const std::shared_ptr<PdfDocument> document = m_context.document().shared_from_this();
    const QString renderFailed = uiTranslate(QStringLiteral("Не удалось отрисовать страницу."));
    const QSizeF pageSize = document->pageSize(page);
    // A page without a usable size cannot become a picture; saying so beats
    // ending without a word.
    if (!(pageSize.width() > 0) || !(pageSize.height() > 0)) {
        pageImageWarning(frame, QStringLiteral("Ошибка"), renderFailed);
        return;
    }

    const double scale = pageImageScale(pageSize);
    QProgressDialog rendering(uiTranslate(QStringLiteral("Подготовка изображения страницы...")),
        uiTranslate(QStringLiteral("Отмена")), 0, 0, frame);
    prepareProgress(rendering);
    const std::optional<QImage> rendered = runUntilCancelled(
        rendering, [document, page, scale] { return document->renderPage(page, scale, 0); });
    if (!rendered)
        return;
    QImage picture = *rendered;
    if (picture.isNull()) {
        pageImageWarning(frame, QStringLiteral("Ошибка"), renderFailed);
        return;
    }
    // The editors, and an outside one through the PNG, see the real
    // resolution of the picture.
    const int dotsPerMetre = int(std::lround(scale * kPointsPerMetre));
    picture.setDotsPerMeterX(dotsPerMetre);
    picture.setDotsPerMeterY(dotsPerMetre);

    QImage edited;
    if (editor) {
        ExternalImageEditorDialog dialog(picture, *editor, frame);
        runAppDialog(dialog);
        if (dialog.QDialog::result() != QDialog::Accepted)
            return;
        edited = dialog.result;
    } else {
        FacsimileEditorDialog dialog(frame);
        dialog.setPrompts(&m_context.prompts());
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
        frame, uiTranslate(QStringLiteral("Применение изображения к странице...")));
    prepareProgress(committing);
    const bool replaced = runToEnd(committing,
        [document, page, edited] { return document->replacePageWithImage(page, edited); });
    if (!replaced) {
        pageImageWarning(frame, QStringLiteral("Ошибка замены страницы"), document->lastError());
        return;
    }

    m_context.pageContentReplaced(page);
    m_context.pdfView().setCurrentPage(page);
    m_context.pageListChanged();
    m_context.showStatus(uiTranslate(
        QStringLiteral(
            "Изображение страницы %1 обновлено. Сохраните PDF, чтобы записать изменения."))
                             .arg(page + 1));
}

void PageImagePart::onImageBlockEditRequested(QImage image)
{
    using Busy = WindowContext::Busy;
    if (image.isNull() || m_context.isBusy(Busy::Operation))
        return;
    // Busy while the editor is open: an auto-save meanwhile would commit and
    // drop the block layer, and the edited picture would have nowhere to go.
    m_context.beginBusy(Busy::Operation);
    const auto done = qScopeGuard([this] { m_context.endBusy(Busy::Operation); });
    FacsimileEditorDialog dialog(m_context.frameWidget());
    dialog.setPrompts(&m_context.prompts());
    dialog.setWindowTitle(uiTranslate(QStringLiteral("Редактировать изображение")));
    dialog.setImage(image);
    runAppDialog(dialog);
    if (dialog.result() != QDialog::Accepted)
        return;
    // Nothing is announced when the selection no longer holds one picture.
    if (!m_context.pdfView().updateSelectedImageBlock(dialog.image()))
        return;
    m_context.documentModified();
    m_context.showStatus(
        uiTranslate(QStringLiteral("Изображение обновлено. Сохраните изменения.")));
}
