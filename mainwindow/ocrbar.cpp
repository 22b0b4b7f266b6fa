// The bar offered after a recognition: it writes the view's blocks into the
// page as its text layer, or drops them. It is built hidden and every change
// of the block layer hides it again.

#include "mainwindow/mainwindow.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

void MainWindow::setupOcrBar()
{
    ocrBar = new QFrame(this);
    ocrBar->setObjectName(QStringLiteral("OcrBar"));
    ocrBar->setFrameShape(QFrame::NoFrame);
    // A type selector also matches subclasses, and QLabel derives from QFrame, so the label gets
    // the dark background too. The rules with #cancelBtn are more specific and override the blue
    // of the other button.
    ocrBar->setStyleSheet(
        QStringLiteral("QFrame { background: #1a3a5c; }"
                       "QLabel { color: #9ecfff; font-size: 11px; padding: 0 4px; }"
                       "QPushButton { background: #1e73d4; color: white; border: none;"
                       "              padding: 4px 12px; border-radius: 3px; font-size: 12px; }"
                       "QPushButton:hover { background: #2585e8; }"
                       "QPushButton#cancelBtn { background: #444; }"
                       "QPushButton#cancelBtn:hover { background: #666; }"));
    auto *layout = new QHBoxLayout(ocrBar);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    ocrBarLabel = new QLabel(uiTranslate(QStringLiteral("OCR завершён")), ocrBar);
    layout->addWidget(ocrBarLabel, 1);
    auto *embed = new QPushButton(uiTranslate(QStringLiteral("Применить в документ")), ocrBar);
    connect(embed, &QPushButton::clicked, this, &MainWindow::onOcrEmbed);
    layout->addWidget(embed);
    auto *cancel = new QPushButton(uiTranslate(QStringLiteral("Отмена")), ocrBar);
    // The style sheet above selects the grey button by this name; changing one without the other
    // turns it blue.
    cancel->setObjectName(QStringLiteral("cancelBtn"));
    connect(cancel, &QPushButton::clicked, this, &MainWindow::onOcrCancel);
    layout->addWidget(cancel);
    ocrBar->hide();
}

// The blocks and the bar are dropped only once the document has accepted the text. Both warnings
// return earlier, so the user can try again or cancel with the edits intact.
void MainWindow::onOcrEmbed()
{
    if (view->ocrBlocks.empty())
        return;
    // Edits and deletions are held by the view, so they have to be read before clearOcrBlocks
    // further down.
    const std::vector<TextBlock> blocks = view->ocrBlocksWithEdits();
    const int page = view->ocrBlocksPage;
    // Indexes run from 0, so a document of five pages accepts 0 to 4; -1 stands for no page.
    if (page < 0 || page >= currentDocument->pageCount()) {
        prompts().warning(this, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось определить страницу текстового слоя.")));
        return;
    }
    // Blocks the user deleted go from the page too, as with any commit.
    if (!currentDocument->overlayOcrText(page, blocks, false, view->deletedPageBlocks())) {
        prompts().warning(this, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось применить текстовый слой.")));
        return;
    }
    view->clearOcrBlocks();
    ocrBar->hide();
    // onPageChanged spares the blocks of the page named here when it has no text layer of its own;
    // -1 ends that exception.
    ocrPage = -1;
    view->invalidatePageCache();
    updateTitle();
    statusLabel->setText(
        uiTranslate(QStringLiteral("Текстовые изменения применены. Сохраните файл (Ctrl+S).")));
}

// Only the view's blocks are discarded. The document has not been written to, so neither the
// cached renderings nor the title need refreshing.
void MainWindow::onOcrCancel()
{
    view->clearOcrBlocks();
    if (ocrBar)
        ocrBar->hide();
    ocrPage = -1;
    statusLabel->setText(uiTranslate(QStringLiteral("Редактирование текстовых блоков отменено")));
}
