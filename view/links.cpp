// Links: a click with the select tool outside edit mode follows the link
// under the pointer; a page link turns the view to its page, and a target
// outside the document goes through the rule the outline follows too.

#include "app/prompts.h"
#include "view/linksafety.h"
#include "view/pdfview.h"

bool PdfView::activateLinkAtViewportPoint(const QPoint &pos)
{
    if (!document || editMode || editTool != EditTool::Select)
        return false;
    const int page = pageAtPoint(pos);
    if (page < 0 || page >= document->pageCount())
        return false;
    const PdfDocument::LinkTarget target
        = document->linkAtPoint(page, selectionPdfPointForViewportPoint(page, pos));
    if (target.kind == 1) {
        if (target.page < 0 || target.page >= document->pageCount())
            return false;
        setCurrentPage(target.page);
        return true;
    }
    if (target.kind != 2 && target.kind != 3)
        return false;
    static Prompts programDialogs;
    Prompts &asker = prompts ? *prompts : programDialogs;
    return openExternalLink(
        linkTargetText(target), linkFolderOf(document->filePath()), asker, this);
}
