// The document properties window: file facts, the PDF version and
// protection the file really has, and the fonts of its first pages. The
// fonts are read on the pool while the window is already up, so a long or
// heavy document shows its other facts at once.

#include "mainwindow/dialogs/propertiesdialog.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "mainwindow/parts/dialogspart.h"
#include "mainwindow/windowcontext.h"
#include "pdf/pdfdocument.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QTabWidget>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace documentproperties {

// Gathers a document's facts, turns them into display text and lays them out in a three-tab
// window. The general and security tabs are filled at once on the calling thread, while the fonts
// tab starts fontFamilies on the global thread pool and fills its list when the result arrives. A
// null document is accepted by each tab, which then shows dashes or a notice. The pool task and
// the window share only the document and a cancel flag, both held by shared pointers so that
// neither depends on the window's life.
QString fileSizeText(qint64 bytes)
{
    constexpr qint64 kKibibyte = 1024;
    constexpr qint64 kMebibyte = 1024 * 1024;
    // A small file is not "0 КБ": bytes below one kibibyte, and a tenth of a
    // kibibyte below ten, where it still tells files apart.
    if (bytes < kKibibyte)
        return uiTranslate(QStringLiteral("%1 Б")).arg(bytes);
    if (bytes < 10 * kKibibyte) {
        // Integer division rounds down: 1536 bytes give 15 tenths, shown as 1.5, and 10239 bytes
        // give 99, shown as 9.9, so this branch never reaches 10.0.
        const qint64 tenths = bytes * 10 / kKibibyte;
        return uiTranslate(QStringLiteral("%1 КБ"))
            .arg(QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10));
    }
    if (bytes < kMebibyte)
        return uiTranslate(QStringLiteral("%1 КБ")).arg(bytes / kKibibyte);
    // Divided as doubles to keep the fraction: 1572864 bytes become 1.5. Unlike the kibibyte
    // branches, this one rounds to the nearest tenth.
    return uiTranslate(QStringLiteral("%1 МБ"))
        .arg(QString::number(double(bytes) / double(kMebibyte), 'f', 1));
}

QString versionText(int version)
{
    if (version <= 0)
        return QStringLiteral("—");
    // The tens digit is the major version and the last digit the minor one: 17 gives 1.7 and 20
    // gives 2.0.
    return QStringLiteral("%1.%2").arg(version / 10).arg(version % 10);
}

namespace {

// A style word is added only where the family's own name lacks it, so
// "DejaVuSans Bold" does not become "DejaVuSans Bold Bold".
QString styledFamily(const QString &family, bool bold, bool italic)
{
    QString text = family;
    if (bold && !family.contains(QLatin1String("Bold"), Qt::CaseInsensitive))
        text += QStringLiteral(" Bold");
    // An oblique face counts as italic already, so a family named with Oblique gets no second
    // style word.
    if (italic && !family.contains(QLatin1String("Italic"), Qt::CaseInsensitive)
        && !family.contains(QLatin1String("Oblique"), Qt::CaseInsensitive))
        text += QStringLiteral(" Italic");
    return text;
}

} // namespace

QStringList fontFamilies(const PdfDocument &document, const std::atomic<bool> &cancel)
{
    QStringList out;
    QSet<QString> seen;
    // Duplicates are judged by the bare family, not by the styled text. If Arial is met first in
    // bold, the list gets "Arial Bold", and a later regular Arial adds nothing.
    const auto add = [&](const QString &family, bool bold, bool italic) {
        if (family.isEmpty() || seen.contains(family))
            return;
        seen.insert(family);
        out << styledFamily(family, bold, italic);
    };
    // A document shorter than the limit is read whole, and one with no pages yields an empty list.
    const int pages = std::min(document.pageCount(), kFontPages);
    // The flag is looked at between pages, so a page already being extracted is finished before
    // the task stops.
    for (int page = 0; page < pages && !cancel.load(); ++page) {
        for (const TextBlock &block : document.extractText(page)) {
            // The block's own font goes first, then each line's, then each span's. This order
            // decides which style a family is listed with.
            add(block.fontFamily, block.bold, block.italic);
            for (const TextBlock::Line &line : block.lines) {
                add(line.fontFamily, line.bold, line.italic);
                // A word set in another face inside a line (a bold term, a
                // code name, a symbol) is a span of its own.
                for (const TextBlock::Line::Span &span : line.spans)
                    add(span.fontFamily, span.bold, span.italic);
            }
        }
    }
    return out;
}

} // namespace documentproperties

namespace {

using namespace documentproperties;

QLabel *valueLabel(const QString &text)
{
    QLabel *value = label(text);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return value;
}

QWidget *generalTab(const PdfDocument *document)
{
    const QString dash = QStringLiteral("—");
    QString name = dash, folder = dash, pages = dash, size = dash, modified = dash, version = dash;
    if (document) {
        const QFileInfo info(document->filePath());
        // The file's facts need a path that still exists on disk. Otherwise they stay as dashes,
        // while the page count and version below still come from the open document.
        if (!document->filePath().isEmpty() && info.exists()) {
            name = info.fileName();
            folder = QDir::toNativeSeparators(info.absolutePath());
            size = fileSizeText(info.size());
            modified = info.lastModified().toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        }
        pages = QString::number(document->pageCount());
        version = versionText(document->fileFacts().version);
    }

    auto *tab = new QWidget;
    auto *grid = new QGridLayout(tab);
    const QList<QPair<QString, QString>> rows = {
        { QStringLiteral("Имя файла:"), name },
        { QStringLiteral("Расположение:"), folder },
        { QStringLiteral("Страниц:"), pages },
        { QStringLiteral("Размер файла:"), size },
        { QStringLiteral("Изменён:"), modified },
        { QStringLiteral("Версия PDF:"), version },
    };
    for (int row = 0; row < rows.size(); ++row) {
        grid->addWidget(label(rows[row].first), row, 0);
        QLabel *value = valueLabel(rows[row].second);
        value->setObjectName(QStringLiteral("PropertyValue"));
        grid->addWidget(value, row, 1);
    }
    grid->setColumnStretch(1, 1);
    // The empty row after the last one takes the spare height, which keeps the facts together at
    // the top.
    grid->setRowStretch(rows.size(), 1);
    return tab;
}

QString protectionText(const PdfDocument::FileFacts &facts)
{
    if (!facts.encrypted)
        return QStringLiteral("Защита: нет");
    // The standard handler's revision says how strong the encryption is.
    int bits = 0;
    // Revision 2 reads as 40 bits, 3 and 4 as 128, 5 and 6 as 256. Any other revision leaves 0,
    // and the text then names the password without a key length.
    switch (facts.securityRevision) {
    case 2:
        bits = 40;
        break;
    case 3:
    case 4:
        bits = 128;
        break;
    case 5:
    case 6:
        bits = 256;
        break;
    default:
        break;
    }
    if (bits == 0)
        return QStringLiteral("Защита: пароль");
    return uiTranslate(QStringLiteral("Защита: пароль, шифрование %1 бит")).arg(bits);
}

QWidget *securityTab(const PdfDocument *document)
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    PdfDocument::FileFacts facts;
    if (document)
        facts = document->fileFacts();
    QLabel *protection
        = label(document ? protectionText(facts) : QStringLiteral("Документ не открыт"),
            QStringLiteral("DialogSubtitle"));
    protection->setProperty("protectionLabel", true);
    layout->addWidget(protection);
    // What the file allows in this session; shown, not changed here.
    const QList<QPair<QString, bool>> permissions = {
        { QStringLiteral("Разрешить печать"), facts.canPrint },
        { QStringLiteral("Разрешить копирование текста"), facts.canCopy },
        { QStringLiteral("Разрешить редактирование"), facts.canModify },
    };
    for (const auto &permission : permissions) {
        auto *box = new QCheckBox(permission.first);
        // Without a document the facts are only defaults, so the document test keeps every box
        // unchecked whatever those defaults are.
        box->setChecked(document && permission.second);
        box->setEnabled(false);
        layout->addWidget(box);
    }
    layout->addStretch(1);
    return tab;
}

QWidget *fontsTab(QDialog *dialog, const std::shared_ptr<PdfDocument> &document)
{
    auto *tab = new QWidget;
    auto *layout = new QVBoxLayout(tab);
    auto *list = new QListWidget;
    list->setObjectName(QStringLiteral("DocumentFonts"));
    layout->addWidget(list);
    if (!document) {
        list->addItem(QStringLiteral("Документ не открыт"));
        return tab;
    }

    list->addItem(uiTranslate(QStringLiteral("Чтение шрифтов…")));
    // Stays true until the finished handler has replaced the placeholder, so the property tells a
    // list still loading from a finished one.
    list->setProperty("fontsPending", true);
    // The task keeps its own share of the document; closing the window
    // tells it to stop and drops its answer.
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The dialog owns the watcher, so closing the window destroys it and a late result has no
    // handler left to touch the list.
    auto *watcher = new QFutureWatcher<QStringList>(dialog);
    // The handler holds its own share of the flag, so storing into it is valid while the dialog is
    // being torn down.
    QObject::connect(dialog, &QObject::destroyed, [cancel] { cancel->store(true); });
    QObject::connect(watcher, &QFutureWatcherBase::finished, list, [watcher, list] {
        const QStringList families = watcher->result();
        list->clear();
        if (families.isEmpty())
            list->addItem(uiTranslate(QStringLiteral("(шрифты не обнаружены в первых 20 стр.)")));
        else
            list->addItems(families);
        list->setProperty("fontsPending", false);
    });
    // The future is set after the finished handler is connected, so even a task that ends at once
    // is reported. The lambda's copies keep the document and the flag alive until the task
    // returns.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
        [document, cancel] { return fontFamilies(*document, *cancel); }));
    return tab;
}

} // namespace

void DialogsPart::showDocumentPropertiesDialog()
{
    // Stays null when nothing is open. Otherwise it is a shared handle, because the font task can
    // outlast both this function and the window.
    std::shared_ptr<PdfDocument> document;
    if (m_context.hasDocument())
        document = m_context.openDocument(&m_context.document());

    QWidget *frame = m_context.frameWidget();
    auto *dialog = new QDialog(frame);
    dialog->setObjectName(QStringLiteral("AppDialog"));
    // The window is shown without blocking and nothing here keeps a pointer to it. Closing must
    // delete it, and that deletion is also what raises the font task's cancel flag.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Свойства документа"));
    dialog->resize(620, 480);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(14, 14, 14, 14);

    auto *tabs = new QTabWidget(dialog);
    tabs->setObjectName(QStringLiteral("DialogTabs"));
    // The first two tabs read what they need during the call and keep no pointer; only the fonts
    // tab needs the shared handle.
    tabs->addTab(generalTab(document.get()), QStringLiteral("Общие"));
    tabs->addTab(securityTab(document.get()), QStringLiteral("Безопасность"));
    tabs->addTab(fontsTab(dialog, document), QStringLiteral("Шрифты"));
    layout->addWidget(tabs, 1);

    layout->addLayout(closeButtonRow(dialog, QStringLiteral("PrimaryDialogButton")));
    showCentredOver(dialog, frame);
}
