// The block context menu of edit mode and copying blocks to the clipboard.
// The menu works on the block selection; picture editing, recognition and
// table work go to the window through the view's signals.

#include "view/editing/blockoperations.h"

#include "app/translation.h"
#include "view/pageselection.h"
#include "view/pdfview.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <algorithm>

// These strings become the object names of the menu's actions, and setUnavailableBlockMenuCommands
// switches commands off by exact match with them. A changed string must be changed in every list
// that spells it out.
const QString PdfView::BlockEditImageCommand = QStringLiteral("block-edit-image");
const QString PdfView::BlockRecognizeCommand = QStringLiteral("block-recognize-text");
const QString PdfView::BlockCutCommand = QStringLiteral("block-cut");
const QString PdfView::BlockCopyCommand = QStringLiteral("block-copy");
const QString PdfView::BlockCopyTableCommand = QStringLiteral("block-copy-table");
const QString PdfView::BlockEditTableCommand = QStringLiteral("block-edit-table");
const QString PdfView::BlockDeleteCommand = QStringLiteral("block-delete");
const QString PdfView::BlockOrderMenu = QStringLiteral("block-order");
const QString PdfView::BlockForwardCommand = QStringLiteral("block-forward");
const QString PdfView::BlockBackwardCommand = QStringLiteral("block-backward");
const QString PdfView::BlockToFrontCommand = QStringLiteral("block-to-front");
const QString PdfView::BlockToBackCommand = QStringLiteral("block-to-back");
const QString PdfView::BlockGroupCommand = QStringLiteral("block-group");
const QString PdfView::BlockUngroupCommand = QStringLiteral("block-ungroup");

namespace {

// Used to tell whether the joined area of the selected blocks has any size yet.
bool positive(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

} // namespace

// Falls back to the lines when the block's own text is blank: lines " a ", "" and "b" give "a" and
// "b" on two lines. Pictures return nothing, which keeps their "[image]" text off the clipboard.
QString ocrBlockTextForClipboard(const TextBlock &block)
{
    if (block.isImage)
        return {};
    const QString text = block.text.trimmed();
    if (!text.isEmpty())
        return text;
    QStringList lines;
    for (const TextBlock::Line &line : block.lines) {
        const QString trimmed = line.text.trimmed();
        if (!trimmed.isEmpty())
            lines << trimmed;
    }
    return lines.join(QLatin1Char('\n'));
}

// Replaces the whole list. It is read while a menu is being built, so a change shows the next time
// the menu opens.
void PdfView::setUnavailableBlockMenuCommands(const QStringList &objectNames)
{
    unavailableBlockMenuCommands = objectNames;
}

// Text takes precedence over pictures: a mixed selection copies just its text, and a selection of
// pictures copies the first one that holds an image. With neither, the clipboard keeps its
// content.
void PdfView::copySelectedOcrBlocksToClipboard()
{
    if (selectedOcrBlocks.isEmpty())
        return;
    QList<int> indexes = selectedOcrBlocks.values();
    // The selection is a set without a useful order; sorting the indexes puts the texts in the
    // order of the layer.
    std::sort(indexes.begin(), indexes.end());
    QStringList texts;
    QImage picture;
    for (int index : std::as_const(indexes)) {
        if (index < 0 || index >= int(ocrBlocks.size()))
            continue;
        // A copy, so that writing the editor's text into it does not change the layer or need an
        // undo step.
        TextBlock block = ocrBlocks[size_t(index)];
        // The block being edited copies what its editor shows.
        if (index == activeOcrBlock && !block.isImage)
            writeActiveEditorInto(block);
        if (block.isImage && picture.isNull())
            picture = block.image;
        const QString text = ocrBlockTextForClipboard(block);
        if (!text.isEmpty())
            texts << text;
    }
    if (!texts.isEmpty()) {
        const QString joined = texts.join(QLatin1Char('\n'));
        QGuiApplication::clipboard()->setText(joined, QClipboard::Clipboard);
        emit textSelected(joined);
    } else if (!picture.isNull()) {
        QGuiApplication::clipboard()->setImage(picture, QClipboard::Clipboard);
    }
}

void PdfView::cutSelectedOcrBlocks()
{
    if (selectedOcrBlocks.isEmpty())
        return;
    // Copying has to come first, since it reads the very blocks that the deletion takes away.
    copySelectedOcrBlocksToClipboard();
    deleteSelectedOcrBlocks();
}

// Decides first whose menu to show. The document menu appears outside edit mode, for an empty
// layer, and for a click beside the blocks when none is selected or the click lies in the last
// selection. Otherwise the menu acts on the selected blocks.
void PdfView::showOcrBlockContextMenu(const QPoint &viewportPos, const QPoint &globalPos)
{
    if (!editMode || ocrBlocks.empty()) {
        showDocumentContextMenu(viewportPos, globalPos);
        return;
    }
    const int hit = hoveredOcrBlock(QPointF(viewportPos));
    if (hit < 0) {
        if (lastSelectionContainsViewportPoint(viewportPos) || selectedOcrBlocks.isEmpty()) {
            showDocumentContextMenu(viewportPos, globalPos);
            return;
        }
    } else if (!selectedOcrBlocks.contains(hit)) {
        selectOcrBlock(hit, false);
    }

    // Indexes outside the layer are not counted, so the enabled states rest on blocks that exist.
    // The index in picture is that of the last picture met, and it is used when exactly one block
    // is selected and that block is a picture.
    int selected = 0;
    int pictures = 0;
    int picture = -1;
    for (int index : std::as_const(selectedOcrBlocks)) {
        if (index < 0 || index >= int(ocrBlocks.size()))
            continue;
        ++selected;
        if (ocrBlocks[size_t(index)].isImage) {
            ++pictures;
            picture = index;
        }
    }
    const bool onePicture = selected == 1 && pictures == 1;

    QMenu menu(this);
    // A command is enabled when the selection allows it and its name is not on the unavailable
    // list; that list can switch a command off but cannot switch it on.
    const auto add = [this](QMenu *into, const char *text, const QString &name, bool enabled) {
        QAction *action = into->addAction(uiTranslate(QString::fromUtf8(text)));
        action->setObjectName(name);
        action->setEnabled(enabled && !unavailableBlockMenuCommands.contains(name));
        return action;
    };
    // The test of onePicture stands first because picture is -1 without a picture block and must
    // not be used as an index then.
    QAction *editImage = add(&menu, "Редактировать", BlockEditImageCommand,
        onePicture && !ocrBlocks[size_t(picture)].image.isNull());
    QAction *recognise = add(&menu, "Распознать текст", BlockRecognizeCommand, onePicture);
    menu.addSeparator();
    QAction *cut = add(&menu, "Вырезать", BlockCutCommand, true);
    QAction *copy = add(&menu, "Копировать", BlockCopyCommand, true);
    QAction *copyTable = add(&menu, "Копировать таблицу…", BlockCopyTableCommand, true);
    QAction *editTable = add(&menu, "Редактировать таблицу…", BlockEditTableCommand, true);
    QAction *remove = add(&menu, "Удалить", BlockDeleteCommand, true);
    menu.addSeparator();
    QMenu *orderMenu = menu.addMenu(uiTranslate(QStringLiteral("Порядок")));
    // The submenu gets its name directly and does not go through add, so listing it as unavailable
    // has no effect; its four commands are checked one by one.
    orderMenu->menuAction()->setObjectName(BlockOrderMenu);
    QAction *forward = add(orderMenu, "Вперёд", BlockForwardCommand, true);
    QAction *backward = add(orderMenu, "Назад", BlockBackwardCommand, true);
    QAction *toFront = add(orderMenu, "На передний план", BlockToFrontCommand, true);
    QAction *toBack = add(orderMenu, "На задний план", BlockToBackCommand, true);
    menu.addSeparator();
    // Grouping needs at least two blocks and no picture among them, although pictures added
    // together may already share a group id.
    QAction *group = add(&menu, "Группировать", BlockGroupCommand, selected >= 2 && pictures == 0);
    QAction *ungroup = add(&menu, "Разгруппировать по словам", BlockUngroupCommand, selected >= 1);

    // The result is null when the menu is dismissed. The actions belong to the local menu, so the
    // pointer comparisons below are valid until this function returns.
    QAction *chosen = runContextMenu(menu, globalPos);
    if (!chosen || !chosen->isEnabled())
        return;
    if (chosen == editImage) {
        // copy() detaches the pixels, so the receiver gets a picture that shares no data with the
        // block.
        emit imageBlockEditRequested(ocrBlocks[size_t(picture)].image.copy());
    } else if (chosen == recognise) {
        if (!document || ocrBlocksPage < 0)
            return;
        const double height = document->pageSize(ocrBlocksPage).height();
        const QRectF &r = ocrBlocks[size_t(picture)].rect;
        // Turns the block's rectangle back to the top-left origin: on a page 800 points high, y
        // 650 with height 50 becomes y 100.
        const QRectF area
            = QRectF(r.x(), height - r.y() - r.height(), r.width(), r.height()).normalized();
        // The region is set before the signals go out, so their receivers already find it
        // selected.
        selection->setRegion(ocrBlocksPage, area, true);
        viewport()->update();
        emit selectionRectReady(ocrBlocksPage, area);
        emit ocrRegionRequested(ocrBlocksPage, area);
    } else if (chosen == cut) {
        cutSelectedOcrBlocks();
    } else if (chosen == copy) {
        copySelectedOcrBlocksToClipboard();
    } else if (chosen == copyTable || chosen == editTable) {
        QRectF area;
        for (int index : std::as_const(selectedOcrBlocks)) {
            if (index < 0 || index >= int(ocrBlocks.size()))
                continue;
            const QRectF &r = ocrBlocks[size_t(index)].rect;
            // An area without size is replaced instead of united, so a degenerate first block does
            // not stretch the result. Blocks from x 10 to 60 and from 100 to 150 give an area from
            // 10 to 150.
            area = positive(area) ? area.united(r) : r;
        }
        if (!document || ocrBlocksPage < 0 || !positive(area))
            return;
        const double height = document->pageSize(ocrBlocksPage).height();
        // Grows the area by 4 points on every side and flips it to the top-left origin. On a page
        // 800 points high, y 650 with height 50 becomes y 96 with height 58, so 100 to 150 turns
        // into 96 to 154. The result is not cut at the page's edges.
        const QRectF grown = QRectF(area.x() - 4, height - (area.y() - 4) - (area.height() + 8),
            area.width() + 8, area.height() + 8)
                                 .normalized();
        // Both table commands send the same area; the last argument is true for editing and false
        // for copying.
        emit tableRegionRequested(ocrBlocksPage, grown, chosen == editTable);
    } else if (chosen == remove) {
        deleteSelectedOcrBlocks();
    } else if (chosen == forward) {
        reorderSelectedOcrBlocks(OrderForward);
    } else if (chosen == backward) {
        reorderSelectedOcrBlocks(OrderBackward);
    } else if (chosen == toFront) {
        reorderSelectedOcrBlocks(OrderToFront);
    } else if (chosen == toBack) {
        reorderSelectedOcrBlocks(OrderToBack);
    } else if (chosen == group) {
        groupSelectedOcrBlocks();
    } else if (chosen == ungroup) {
        ungroupSelectedOcrBlocksToWords();
    }
}
