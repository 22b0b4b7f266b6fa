#pragma once
// The built-in way to bring an XLSX workbook in as pages when no office
// converter is installed: the workbook read by the program itself, one
// sheet at a time in a paginated preview with draggable breaks, paper and
// orientation, and on acceptance 150-dpi page pictures of every sheet.

#include "import/xlsxmodel.h"

#include <QDialog>
#include <QImage>

#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QScrollArea;
class QToolButton;
class XlsxPreviewWidget;

class XlsxImportDialog : public QDialog {
    Q_OBJECT
public:
    explicit XlsxImportDialog(const QString &path, QWidget *parent = nullptr);
    ~XlsxImportDialog() override;

    // Takes each page picture as it is painted (page size in points);
    // false stops the pages.
    using PageSink = std::function<bool(const QImage &page, QSizeF pagePoints)>;
    // Pages done of all; false cancels.
    using Progress = std::function<bool(int done, int total)>;
    struct BuildResult {
        bool ok = false;
        bool cancelled = false;
        int pages = 0;
        QString error;  // for the user, in the interface language
    };
    // Paints every sheet's pages in sheet order, the sheet on show with the
    // preview's breaks, the others as one page each, handing them to `sink`
    // one at a time. `pageSize` becomes the page size in points when the
    // workbook could be read. No page is painted when the count or the
    // picture size is over the limits.
    BuildResult buildPages(QSizeF &pageSize, const PageSink &sink, const Progress &progress = {}) const;
    // The pages as a new PDF at `path`, with a cancellable progress dialog
    // over `progressParent` (none without one).
    BuildResult writePdf(const QString &path, QWidget *progressParent = nullptr) const;

    static constexpr int maxPages = 2000;
    static constexpr qint64 maxPagePixels = 40000000;

    // For the tests and the window's seams.
    const XlsxWorkbook &workbook() const { return m_book; }
    XlsxPreviewWidget *preview() const { return m_preview; }
    QComboBox *paperCombo() const { return m_paperCombo; }
    QButtonGroup *orientationGroup() const { return m_orientationGroup; }
    QCheckBox *fitToWidthBox() const { return m_scaleToWidth; }
    QLabel *pageCountLabel() const { return m_pageCountLabel; }
    const QList<QToolButton *> &sheetButtons() const { return m_sheetButtons; }
    int currentSheet() const { return m_currentSheet; }

public slots:
    void onPaperChanged(int index);
    void onOrientChanged();
    void onScaleToggled();
    void onSheetSelected(int index);

private:
    void refreshPageCount();

    XlsxWorkbook m_book;
    QList<QToolButton *> m_sheetButtons;
    XlsxPreviewWidget *m_preview = nullptr;
    QScrollArea *m_scrollArea = nullptr;
    QComboBox *m_paperCombo = nullptr;
    QButtonGroup *m_orientationGroup = nullptr;
    QCheckBox *m_scaleToWidth = nullptr;
    QLabel *m_pageCountLabel = nullptr;
    int m_currentSheet = 0;
    QSizeF m_paperSize{ 595, 842 };
    bool m_landscape = false;
};
