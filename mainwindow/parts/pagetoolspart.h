#pragma once
// The page tools window of the frame: provides "page-tools" and opens the
// dialog from the ribbon and from the file manager's merge verb (the dialog
// alone, without the frame).

#include "import/pagetools.h"

#include <QObject>
#include <QStringList>

#include <functional>

class PageToolsDialog;
class WindowContext;

class PageToolsPart : public QObject
{
    Q_OBJECT
public:
    using FileInserter = std::function<void(const QStringList &paths, int index)>;

    explicit PageToolsPart(WindowContext &context, QObject *parent = nullptr);

    // With `openResultOption` (the merge verb) the dialog is application
    // modal and offers to open the result; the frame stays hidden unless the
    // user asks for it.
    PageToolsDialog *showPageToolsDialog(const QStringList &files, bool openResultOption);

    // The import road that inserts files as pages; until it is set the
    // dialog's insert tab is disabled.
    void setFileInserter(FileInserter insert) { m_insert = std::move(insert); }
    // How the merge turns a file into a PDF.
    void setConverter(PageTools::Converter convert) { m_convert = std::move(convert); }

private:
    WindowContext &m_context;
    FileInserter m_insert;
    PageTools::Converter m_convert = PageTools::convertForMerge;
};
