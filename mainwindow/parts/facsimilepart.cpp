/*
 * Runs three window commands around a folder of stored pictures: placing some of them on the
 * current page, adding one from a file, and editing one. The constructor registers the commands;
 * nothing is remembered between runs, so each command reads the folder afresh. Placing turns the
 * picker's selection into file names, then into images and page rectangles that are matched by
 * index. Only after all of these are ready does it commit pending block edits, switch the block
 * layer to the page and append the images. Adding and editing both end by saving a picture into
 * the same folder, where the next picker finds it.
 */
#include "mainwindow/parts/facsimilepart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "paint/facsimileeditordialog.h"
#include "pdf/pdfdocument.h"
#include "stamps/facsimilelayout.h"
#include "stamps/facsimilelibrary.h"
#include "stamps/facsimilepicker.h"
#include "stamps/facsimileplacement.h"
#include "view/pdfview.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QListWidget>
#include <QScopeGuard>

#include <memory>

namespace {

// Stored picture sizes are in millimetres and page sizes in points, 72 to the inch of 25.4 mm: 10
// mm is about 28.35 points.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kMmPerPoint = 25.4 / 72.0;

QImage readPicture(const QString &path)
{
    QImageReader reader(path);
    // The format comes from the file's content, so a JPEG renamed to .png still loads. A file that
    // cannot be decoded gives a null image, which the callers test for.
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

// One picture at its stored size on paper, centred, never beyond 0.9 of
// the page.
QRectF singlePictureRect(const QSizeF &pixels, const FacsimilePlacement &placement, const QSizeF &page)
{
    // The stored size is a box to fit into, not a shape to stretch to. A 600x300 picture stored as
    // 50.8x50.8 mm gets a box of 144x144 points and becomes 144x72; on a 595x842 page its corner
    // lands at (225.5, 385).
    const QSizeF box(placement.widthMm * kPointsPerMm, placement.heightMm * kPointsPerMm);
    QSizeF size = pixels.scaled(box, Qt::KeepAspectRatio);
    // On a 595x842 page the limit is 535.5x757.8 points. A larger picture shrinks in proportion; a
    // smaller one is not enlarged to reach it.
    const QSizeF limit = page * 0.9;
    if (size.width() > limit.width() || size.height() > limit.height())
        size = size.scaled(limit, Qt::KeepAspectRatio);
    return QRectF(QPointF((page.width() - size.width()) * 0.5, (page.height() - size.height()) * 0.5),
        size);
}

} // namespace

FacsimilePart::FacsimilePart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    // The handlers capture this object, so they may run only while it lives.
    CommandTable &table = m_context.commands();
    table.provide("signature", "Факсимиле", [this] { insertFacsimile(); });
    table.provide("facsimile-add", "Добавить", [this] { addFacsimile(); });
    table.provide("facsimile-edit", "Изменить", [this] { editFacsimile(); });
}

void FacsimilePart::insertFacsimile()
{
    if (!m_context.hasDocument() || m_context.isBusy())
        return;
    using Busy = WindowContext::Busy;
    m_context.beginBusy(Busy::Operation);
    // The guard ends the busy state on each of the many early returns in placeOnCurrentPage, so
    // those need no cleanup of their own.
    const auto busy = qScopeGuard([this] { m_context.endBusy(Busy::Operation); });
    placeOnCurrentPage();
}

void FacsimilePart::placeOnCurrentPage()
{
    // Every return before commitBlockEdits leaves the document and the view untouched, so
    // choosing, loading and layout must stay ahead of it.
    QWidget *frame = m_context.frameWidget();
    Prompts &prompts = m_context.prompts();
    const QString folder = facsimileDir();
    const QStringList files = facsimileFiles(folder);
    if (files.isEmpty()) {
        prompts.info(frame, QStringLiteral("Факсимиле"),
            uiTranslate(QStringLiteral("Нет сохранённых факсимиле.\nСначала добавьте факсимиле "
                                       "через кнопку «Добавить» или «Изменить».")));
        return;
    }
    FacsimilePickerOptions options;
    options.insertMode = true;
    options.multiSelection = true;
    options.allowCreateGroup = true;
    const std::unique_ptr<QDialog> picker(
        buildFacsimilePickerDialog(folder, files, frame, options, prompts));
    runAppDialog(*picker);
    if (picker->result() != QDialog::Accepted)
        return;
    // The list belongs to the picker and is read after the dialog has closed, so the picker must
    // stay alive until the names are taken.
    const auto *list = qobject_cast<QListWidget *>(picker->property("listWidget").value<QObject *>());
    if (!list)
        return;
    QString groupEntry;
    const QList<QListWidgetItem *> selected = list->selectedItems();
    // A group counts only when it is the sole selected entry. With several entries selected
    // groupEntry stays empty and the pictures are laid out as single images.
    if (selected.size() == 1
        && selected.first()->data(FacsimileRole::Kind).toString() == QLatin1String("group"))
        groupEntry = selected.first()->data(FacsimileRole::Name).toString();
    QStringList names = selectedFacsimileImageItems(list, folder);

    FacsimileLayout group;
    if (!groupEntry.isEmpty()) {
        QString message;
        group = FacsimileLayout::load(folder, groupEntry, &message);
        if (!group.isValid()) {
            prompts.info(frame, QStringLiteral("Группа факсимиле"), message);
            return;
        }
        // The group's own order replaces the selection's, because its rectangles are later paired
        // with the pictures by index.
        names = group.items;
    }
    const QDir library(folder);
    QList<QImage> pictures;
    for (const QString &name : std::as_const(names)) {
        const QImage picture = readPicture(library.filePath(name));
        // One unreadable picture ends the whole insertion: skipping it would shift the later
        // pictures onto the wrong rectangles.
        if (picture.isNull()) {
            prompts.info(frame, QStringLiteral("Факсимиле"),
                uiTranslate(QStringLiteral("Не удалось загрузить: %1")).arg(name));
            return;
        }
        pictures << picture;
    }
    // Reached only when there were no names to load, since an unreadable picture has already
    // returned above.
    if (pictures.isEmpty()) {
        prompts.warning(frame, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось загрузить файл факсимиле.")));
        return;
    }

    PdfView &view = m_context.pdfView();
    const int page = view.currentPage;
    const QSizeF pageSize = m_context.document().pageSize(page);
    QList<QRectF> rects;
    if (!groupEntry.isEmpty()) {
        // A saved group brings its own layout, a single picture uses its stored size, and several
        // loose pictures get a fresh grid.
        rects = group.mappedToPage(pageSize);
    } else if (pictures.size() == 1) {
        rects << singlePictureRect(QSizeF(pictures.first().size()),
            facsimilePlacement(library.filePath(names.first())), pageSize);
    } else {
        // The grid is built from a page size in millimetres but mapped back with the size in
        // points: a width of 595 points goes in as about 209.9 mm.
        const FacsimileLayout grid
            = FacsimileLayout::initial(names, pictures, pageSize * kMmPerPoint);
        if (!grid.isValid()) {
            prompts.info(frame, QStringLiteral("Группа факсимиле"),
                uiTranslate(QStringLiteral("Некорректная группа (не более 64 картинок).")));
            return;
        }
        rects = grid.mappedToPage(pageSize);
    }

    // Edits pending on the block layer go into the document first, so none
    // are lost when the layer moves to this page.
    if (!m_context.commitBlockEdits())
        return;
    view.clearImagePlacementPreview();
    if (!m_context.isEditMode())
        m_context.setEditMode(true);
    // The block layer may still show another page. If this page's native text cannot be loaded as
    // blocks, an empty list is set for it, so the pictures still have a layer of the right page to
    // join.
    if (view.ocrBlocksPage != page && !m_context.loadNativeTextLayerForPage(page, false))
        view.setOcrBlocks({}, page, false);
    if (!view.appendPositionedImageBlocks(page, rects, pictures, false)) {
        prompts.info(frame, QStringLiteral("Факсимиле"),
            uiTranslate(QStringLiteral("Не удалось вставить изображения на эту страницу.")));
        return;
    }
    // The window keeps its own record of the layer's page apart from the view's. It is brought in
    // line only once the pictures are in.
    if (m_context.blockLayerPage() != page)
        m_context.setBlockLayerPage(page);
    view.setEditTool(PdfView::EditTool::Select);
    // A failed append has returned before this, so the document is not reported as modified when
    // nothing was added.
    m_context.documentModified();
    m_context.showStatus(uiTranslate(QStringLiteral("Добавлено отдельных картинок: %1, страница %2"))
                             .arg(pictures.size())
                             .arg(page + 1));
}

void FacsimilePart::addFacsimile()
{
    QWidget *frame = m_context.frameWidget();
    Prompts &prompts = m_context.prompts();
    const QString path = prompts.openFileName(frame,
        QStringLiteral("Загрузить изображение для факсимиле"), QString(),
        QStringLiteral("Изображения (*.png *.jpg *.jpeg *.bmp);;Все файлы (*)"));
    if (path.isEmpty())
        return;
    // The picture is decoded before a name is asked for, so a bad file is refused without a
    // further dialog.
    const QImage picture = readPicture(path);
    if (picture.isNull()) {
        prompts.warning(frame, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось загрузить изображение.")));
        return;
    }
    QString name;
    // baseName stops at the first dot, so "seal.v2.png" proposes "seal".
    if (!requestFacsimileName(
            frame, QStringLiteral("Новое факсимиле"), QFileInfo(path).baseName(), &name))
        return;
    const QString folder = facsimileDir();
    QDir().mkpath(folder);
    // The stored name ends in .png whatever the source's suffix was.
    if (!saveFacsimilePicture(picture, QDir(folder).filePath(name + QStringLiteral(".png")))) {
        prompts.warning(frame, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось сохранить факсимиле.")));
        return;
    }
    m_context.showStatus(uiTranslate(QStringLiteral("Факсимиле «%1» сохранено.")).arg(name));
}

void FacsimilePart::editFacsimile()
{
    QWidget *frame = m_context.frameWidget();
    Prompts &prompts = m_context.prompts();
    const QString folder = facsimileDir();
    const QStringList files = facsimileFiles(folder);
    QString name;
    // Fills the outer name by reference and returns false on cancel. The suffix is added here
    // because a typed name has none, while names from the picker are used as they come.
    const auto askNewName = [&] {
        if (!requestFacsimileName(frame, QStringLiteral("Новое факсимиле"),
                uiTranslate(QStringLiteral("факсимиле")), &name))
            return false;
        name += QStringLiteral(".png");
        return true;
    };
    if (!files.isEmpty()) {
        FacsimilePickerOptions options;
        options.allowCreateNew = true;
        std::unique_ptr<QDialog> picker(
            buildFacsimilePickerDialog(folder, files, frame, options, prompts));
        const auto *list
            = qobject_cast<QListWidget *>(picker->property("listWidget").value<QObject *>());
        // The list pointer was taken before the dialog ran and stays valid only until the picker
        // is destroyed.
        runAppDialog(*picker);
        if (picker->result() != QDialog::Accepted)
            return;
        if (picker->property("createNew").toBool()) {
            // The picker is destroyed before the name dialog opens; list must not be used from
            // here on.
            picker.reset();
            if (!askNewName())
                return;
        } else {
            if (!list || !list->currentItem())
                return;
            name = list->currentItem()->data(FacsimileRole::Name).toString();
        }
    } else if (!askNewName()) {
        return;
    }

    const QString path = QDir(folder).filePath(name);
    FacsimileEditorDialog editor(frame);
    editor.setPrompts(&prompts);
    // A new name usually has no file yet, so the editor opens without a picture. A typed name that
    // matches an existing file loads that picture instead.
    if (QFileInfo::exists(path)) {
        const QImage picture = readPicture(path);
        if (!picture.isNull())
            editor.setImage(picture);
    }
    runAppDialog(editor);
    if (editor.result() != QDialog::Accepted)
        return;
    // The folder is made only after the editor is accepted, so cancelling leaves the disk
    // unchanged.
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!saveFacsimilePicture(editor.image(), path)) {
        prompts.warning(frame, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось сохранить факсимиле.")));
        return;
    }
    m_context.showStatus(uiTranslate(QStringLiteral("Факсимиле сохранено: %1")).arg(name));
}
