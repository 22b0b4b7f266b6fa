// The whole-document recognition dialog and the recognition dialogs' look.

#include "ocr/workflow/ocrprogressdialog.h"

#include "app/countedtext.h"
#include "app/dialogkit.h"
#include "app/translation.h"
#include "ocr/ocrlanguages.h"

#include <QCloseEvent>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 12;

QString tr8(const char *text)
{
    return uiTranslate(QString::fromUtf8(text));
}

QPushButton *secondaryButton(const QString &text, const QString &objectName)
{
    QPushButton *button = dialogButton(text, QStringLiteral("SecondaryDialogButton"));
    button->setObjectName(objectName);
    // Without this, QDialog would let Enter press the focused button.
    button->setAutoDefault(false);
    return button;
}

} // namespace

OcrLogDelegate::OcrLogDelegate(QListWidget *list)
    : QStyledItemDelegate(list)
    , list(list)
{
}

QSize OcrLogDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The row is measured as wrapped text in the list's current width, so its height is right just
    // for that width and must be asked for again when the list changes. The 10000 is merely room
    // to wrap in. With a viewport 404 wide the text gets 380; three lines of 16 then make a row of
    // 48 + 12 = 60.
    QStyleOptionViewItem item(option);
    initStyleOption(&item, index);
    const int width = std::max(40, list->viewport()->width() - 24);
    const QRect text
        = item.fontMetrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, item.text);
    return QSize(width, text.height() + 12);
}

OcrProgressDialog::OcrProgressDialog(
    QWidget *mainWindow, std::function<bool()> running, const Subject &subject)
    : QDialog(mainWindow, Qt::Tool)
    , running(std::move(running))
{
    setProperty("ocrDocumentProgress", true);
    setProperty("ocrWorkflow", true);
    setWindowModality(Qt::NonModal);
    // The window appears without taking the keyboard focus from the document being worked on.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setObjectName(QStringLiteral("AppDialog"));
    // Closing deletes the dialog, so a pointer kept to it needs a guard such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("OCR"));
    setMinimumWidth(440);
    resize(440, 190);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    layout->addWidget(label(tr8("Распознавание текста"), QStringLiteral("DialogTitle")));
    // The subtitle and the log follow the languages that will really be used, which can differ
    // from the setting when it falls back.
    const OcrLanguages::Choice languages = OcrLanguages::effective(subject.languages);
    const QString subtitleText = subject.loaded
        ? uiCounted(QStringLiteral("%1\n%2 страница · %3|%1\n%2 страницы · %3|%1\n%2 страниц · %3"),
            subject.pageCount)
              .arg(QFileInfo(subject.filePath).fileName())
              .arg(subject.pageCount)
              .arg(languageName(languages.languages))
        : tr8("Документ не открыт");
    QLabel *subtitle = label(subtitleText, QStringLiteral("DialogSubtitle"));
    // Plain text keeps a file name that contains markup characters from being read as rich text.
    subtitle->setTextFormat(Qt::PlainText);
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);

    bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("OcrProgress"));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setFormat(
        subject.loaded ? tr8("%p% · подготовка страницы") : tr8("Откройте PDF перед запуском OCR"));
    layout->addWidget(bar);

    stage = label(tr8("Можно продолжать работу с документами."), QStringLiteral("OcrStage"));
    stage->setTextFormat(Qt::PlainText);
    stage->setWordWrap(true);
    layout->addWidget(stage);

    log = new QListWidget(this);
    log->setObjectName(QStringLiteral("OcrLog"));
    log->setItemDelegate(new OcrLogDelegate(log));
    log->setWordWrap(true);
    log->setTextElideMode(Qt::ElideNone);
    log->setResizeMode(QListView::Adjust);
    log->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    log->setMaximumHeight(120);
    // The log fills while hidden; the details button shows it.
    log->hide();
    if (subject.loaded && languages.fellBack)
        log->addItem(OcrLanguages::fallbackNotice());
    if (subject.loaded) {
        log->addItems({ tr8("• Подготовка документа"),
            tr8("  Страницы с готовым текстовым слоем будут пропущены"),
            tr8("  Сканированные страницы будут распознаны") });
    } else {
        log->addItem(tr8("Документ не открыт"));
    }
    layout->addWidget(log, 1);

    auto *buttons = new QHBoxLayout;
    details = secondaryButton(tr8("Подробности"), QStringLiteral("OcrDetails"));
    details->setCheckable(true);
    pause = secondaryButton(tr8("Пауза"), QStringLiteral("OcrPause"));
    // Pause starts disabled and is reached through pauseButton().
    pause->setEnabled(false);
    cancelBtn = secondaryButton(tr8("Отмена"), QStringLiteral("OcrCancel"));
    buttons->addWidget(details);
    buttons->addStretch();
    buttons->addWidget(pause);
    buttons->addWidget(cancelBtn);
    layout->addLayout(buttons);

    connect(details, &QPushButton::toggled, this, [this](bool on) { showDetails(on); });
    // This just tries to close: while running() is true closeEvent refuses, so stopping the run is
    // up to whoever connects to cancelButton().
    connect(cancelBtn, &QPushButton::clicked, this, &QDialog::close);
    // The main window's moves and resizes reach eventFilter, which is how the dialog follows it.
    if (mainWindow)
        mainWindow->installEventFilter(this);
}

OcrProgressDialog::~OcrProgressDialog() = default;

QString OcrProgressDialog::languageName(const QString &languages)
{
    if (languages == QLatin1String("rus"))
        return tr8("русский");
    if (languages == QLatin1String("eng"))
        return tr8("английский");
    // Any value other than exactly "rus" or "eng" is shown as both languages, an empty one
    // included.
    return tr8("русский + английский");
}

void OcrProgressDialog::showDetails(bool on)
{
    // The order matters: the dialog first takes its new size, then the rows are laid out again
    // because their heights depend on the list's width, and last the corner is found for the final
    // frame.
    log->setVisible(on);
    adjustSize();
    log->doItemsLayout();
    anchor();
}

void OcrProgressDialog::anchor()
{
    QWidget *host = parentWidget();
    if (!host)
        return;
    QRect area(host->mapToGlobal(QPoint(0, 0)), host->size());
    if (QScreen *screen = host->screen())
        area = area.intersected(screen->availableGeometry());
    const QRect frame = frameGeometry();
    // QRect::right() is the last pixel inside, hence the width less one. For an area of x 100 to
    // 1099 and a frame 440 wide, x is 1099 - 12 - 439 = 648; the frame ends at 1087 and leaves 12
    // pixels. When the frame is too wide the left bound wins, so its left edge stays in view.
    const int x = std::max(area.right() - kMargin - (frame.width() - 1), area.left() + kMargin);
    const int y = std::max(area.bottom() - kMargin - (frame.height() - 1), area.top() + kMargin);
    move(x, y);
}

bool OcrProgressDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parentWidget()) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            anchor();
            break;
        default:
            break;
        }
    }
    // The event is only watched, not consumed, so the main window still handles it.
    return QDialog::eventFilter(watched, event);
}

void OcrProgressDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A resize keeps the top-left corner in place, so the dialog must be moved to keep its
    // bottom-right one. Moving does not resize, so this does not repeat itself.
    anchor();
}

void OcrProgressDialog::closeEvent(QCloseEvent *event)
{
    // An empty `running` function counts as no run, and the dialog closes freely.
    if (running && running()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void OcrProgressDialog::reject()
{
    // Escape comes here without a close event, so the check in closeEvent alone would not hold the
    // dialog open.
    if (running && running())
        return;
    QDialog::reject();
}

void appendOcrLog(QListWidget *log, const QString &line, bool scroll)
{
    // Without a log the line is dropped.
    if (!log)
        return;
    log->insertItem(log->count(), line);
    if (scroll)
        log->scrollToBottom();
}

void styleOcrProgressDialog(QProgressDialog &dialog)
{
    dialog.setObjectName(QStringLiteral("AppDialog"));
    dialog.setProperty("ocrWorkflow", true);
    dialog.setMinimumSize(440, 160);
    // The text is copied out here because setLabel deletes the old label. The dialog takes
    // ownership of the new label, bar and button.
    auto *text = new QLabel(dialog.labelText(), &dialog);
    text->setObjectName(QStringLiteral("OcrStage"));
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    dialog.setLabel(text);
    auto *bar = new QProgressBar(&dialog);
    bar->setObjectName(QStringLiteral("OcrProgress"));
    // A new bar starts with its own range of 0 to 100, so the dialog's range has to be carried
    // over.
    bar->setRange(dialog.minimum(), dialog.maximum());
    bar->setFormat(QStringLiteral("%p%"));
    dialog.setBar(bar);
    auto *cancel = new QPushButton(tr8("Отмена"), &dialog);
    cancel->setAutoDefault(false);
    dialog.setCancelButton(cancel);
}
