// The read/edit switch of the active document (F2 and the Home tab's toggle)
// and the toggle's look, which always follows the mode.

#include "mainwindow/mainwindow.h"
#include "mainwindow/ribbonkit.h"

#include "app/deferredicon.h"
#include "app/dialogkit.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

// Switches the active document between reading and editing. The handler flips the flag, hands it
// to the view and saves it with the tab, then settles which text blocks the view keeps. Each path
// through it ends by refreshing the button, whose checked state a click may already have changed.
void MainWindow::updateEditModeUi()
{
    if (!editModeButton)
        return;
    // setChecked() would emit toggled(); blocking signals keeps a refresh from passing for a
    // user's click.
    const QSignalBlocker blocker(editModeButton);
    editModeButton->setChecked(editMode);
    // Icon, caption and hint name the mode a click leads to, while the checked state shows the
    // current one: in edit mode the button is checked and reads "Чтение".
    const QString icon = editMode ? QStringLiteral("read-mode") : QStringLiteral("edit-mode");
    editModeButton->setIcon(deferredSvgIcon(I(icon)));
    editModeButton->setProperty("iconName", icon);
    editModeButton->setText(
        uiTranslate(editMode ? QStringLiteral("Чтение") : QStringLiteral("Редакт.")));
    setShortcutHint(editModeButton,
        uiTranslate(editMode ? QStringLiteral("Перейти в режим чтения")
                             : QStringLiteral("Редактировать документ")),
        QKeySequence(QStringLiteral("F2"), QKeySequence::NativeText));
    editModeButton->setEnabled(currentDocument->isOpen());
}

void MainWindow::onToggleEditMode()
{
    if (!currentDocument->isOpen()) {
        updateEditModeUi();
        return;
    }
    editMode = !editMode;
    view->setEditMode(editMode);
    // Saved before the recognition branch below can return, so the tab's record has the new mode
    // either way.
    saveActiveDocumentUiState();
    if (editMode) {
        // Steps left to undo or redo keep the blocks: after an edit is undone they may be clean,
        // yet redo still needs them.
        if (!view->canUndo() && !view->canRedo()) {
            if (!view->ocrBlocksDirty) {
                // The page's blocks load when a page becomes the blocks page
                // (a press on it, or a page change).
                view->clearOcrBlocks();
                ocrPage = -1;
            } else if (view->ocrBlocks.empty()
                && !loadNativeTextLayerForPage(view->currentPage, true)) {
                // Edit mode stays on here, so the button is refreshed before the recognition
                // dialog opens.
                updateEditModeUi();
                statusLabel->setText(
                    uiTranslate(QStringLiteral("Текстовый слой не найден: запускаю OCR.")));
                m_partCalls.showDocumentOcr();
                return;
            }
        }
    }
    updateEditModeUi();
    m_partCalls.setFontControlsEnabled(view->hasActiveTextEditor());
    statusLabel->setText(uiTranslate(editMode
            ? QStringLiteral("Режим редактирования: текстовые рамки включены")
            : QStringLiteral("Режим чтения: документ не помечается изменённым при повороте вида")));
}
