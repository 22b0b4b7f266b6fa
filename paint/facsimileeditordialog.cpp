/*
 * Wraps the paint host in a modal dialog and carries a picture in and out of it. setImage turns
 * the picture into a fresh document in the host, the user edits there, and after acceptance the
 * caller reads image(), which flattens the layers. Page editing is a mode of the same window:
 * setPageEditingMode changes the wording and the way image() flattens. Cancelling goes through
 * reject, which uses hasChanges to decide whether to ask first.
 */
#include "paint/facsimileeditordialog.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/editorstyle.h"
#include "paint/facsimilepainthost.h"
#include "paint/layersdock.h"
#include "paint/painticons.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

FacsimileEditorDialog::FacsimileEditorDialog(QWidget *parent)
    : QDialog(parent)
{
    ensurePaintIcons();
    setWindowTitle(uiTranslate(QStringLiteral("Редактор факсимиле")));
    setModal(true);
    resize(1120, 760);
    setStyleSheet(paintEditorStyleSheet());

    paintHost = new FacsimilePaintHost(this);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *save = buttons->addButton(
        uiTranslate(QStringLiteral("Сохранить")), QDialogButtonBox::AcceptRole);
    // setPageEditingMode finds the button by this name to change its caption, so the two must stay
    // equal.
    save->setObjectName(QStringLiteral("PrimaryAction"));
    buttons->addButton(uiTranslate(QStringLiteral("Отмена")), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &FacsimileEditorDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(10);
    layout->addWidget(paintHost, 1);
    layout->addWidget(buttons, 0);
}

void FacsimileEditorDialog::setImage(const QImage &picture)
{
    if (!paintHost)
        return;
    // Converts once here and takes the document size from the result, so the host has nothing to
    // scale. A failed conversion also gives a null image and ends in the blank document.
    const QImage converted = picture.isNull()
        ? QImage()
        : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (converted.isNull())
        paintHost->resetDocument(QSize(900, 520), QImage());
    else
        paintHost->resetDocument(converted.size(), converted);
}

QImage FacsimileEditorDialog::image() const
{
    if (!paintHost || !paintHost->document)
        return QImage();
    return m_pageEditing ? paintHost->document->placedImage() : paintHost->document->mergedImage();
}

void FacsimileEditorDialog::setPageEditingMode()
{
    m_pageEditing = true;
    if (paintHost) {
        paintHost->layerName = uiTranslate(QStringLiteral("Страница"));
        // The host's constructor has already made a document with the default layer name, so that
        // layer is renamed too; layerName alone affects only documents made later.
        if (paintHost->document && paintHost->document->activeLayer()) {
            paintHost->document->activeLayer()->name = paintHost->layerName;
            paintHost->layersDock->refresh();
        }
    }
    setWindowTitle(uiTranslate(QStringLiteral("Редактирование изображения страницы")));
    // The header labels belong to the host and are looked up by object name; if one is not found,
    // its text is simply left alone.
    if (auto *title = findChild<QLabel *>(QStringLiteral("FacsimileTitle")))
        title->setText(uiTranslate(QStringLiteral("Редактор изображения страницы")));
    if (auto *hint = findChild<QLabel *>(QStringLiteral("FacsimileHint"))) {
        hint->setWordWrap(true);
        hint->setText(uiTranslate(QStringLiteral("Измените изображение и нажмите «Применить к "
                                                 "странице». Размер страницы PDF сохранится.")));
    }
    if (auto *primary = findChild<QPushButton *>(QStringLiteral("PrimaryAction")))
        primary->setText(uiTranslate(QStringLiteral("Применить к странице")));
}

bool FacsimileEditorDialog::hasChanges() const
{
    const CanvasWidget *canvas = paintHost ? paintHost->canvas : nullptr;
    if (!canvas)
        return false;
    // Undoing everything brings the index back to 0, which counts as unchanged only if no step was
    // dropped. With 3 steps dropped, the undo can no longer reach the starting picture, so the
    // answer stays true.
    return canvas->undoStack.index() > 0 || canvas->undoStack.droppedSteps() > 0
        || canvas->pending.kind != PendingShape::None;
}

void FacsimileEditorDialog::reject()
{
    if (hasChanges()) {
        Prompts kit;
        // The local object serves only when no prompts were set, and it lives until the question
        // is answered.
        Prompts &ask = m_prompts ? *m_prompts : kit;
        if (!ask.question(this, uiTranslate(QStringLiteral("Отменить изменения?")),
                uiTranslate(QStringLiteral(
                    "Изменения изображения будут потеряны. Закрыть редактор без них?")),
                uiTranslate(QStringLiteral("Отменить изменения")),
                uiTranslate(QStringLiteral("Продолжить редактирование"))))
            return;
    }
    QDialog::reject();
}

void FacsimileEditorDialog::keyPressEvent(QKeyEvent *event)
{
    // QDialog would click the default button on Return, which here could save and close. The key
    // is swallowed unless a push button has the focus; other keys, Escape among them, go on to
    // QDialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !qobject_cast<QPushButton *>(focusWidget())) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}
