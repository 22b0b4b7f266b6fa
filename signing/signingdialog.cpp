/*
 * Lets the user choose the output path, certificate, mode and stamp for a file, and starts the
 * certificate search and the signing. showSigningDialog settles the source file first and then
 * runs the dialog, whose constructor builds the groups, connects them and puts them into their
 * first state. The chosen mode is the shared switch: it decides the default output path, which
 * groups are visible and whether the stamp's page range is computed. Slow work is kept off the
 * opening: searching starts at the end of construction, and template previews are drawn one per
 * event loop turn.
 */
#include "signing/signingdialog.h"

#include "app/busyring.h"
#include "app/dialogkit.h"
#include "app/filenames.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfcompact.h"
#include "pdf/pdfdocument.h"
#include "signing/filesigning.h"
#include "signing/revocationpolicy.h"
#include "signing/signaturejournal.h"
#include "signing/signatureservice.h"
#include "signing/signaturestatuswidget.h"
#include "signing/signingfilestatus.h"
#include "signing/signingrunstate.h"
#include "signing/workerprogram.h"
#include "stamps/stamprendering.h"
#include "stamps/stamptemplateeditor.h"
#include "stamps/stamptemplatestore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDoubleSpinBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Takes a UTF-8 literal and translates it at the call, so texts built here keep the language of
// that moment.
QString tr8(const char *text)
{
    return uiTranslate(QString::fromUtf8(text));
}

// Created without a parent; the layout it is added to hands it to the widget that owns the layout.
QGroupBox *groupBox(const char *title)
{
    auto *group = new QGroupBox(tr8(title));
    group->setObjectName(QStringLiteral("ScanGroupBox"));
    return group;
}

QLabel *hintLabel(const QString &text, bool wrap = false)
{
    QLabel *l = label(text, QStringLiteral("DialogHint"));
    l->setWordWrap(wrap);
    return l;
}

// Looks at the suffix alone, in either case: "act.PDF" passes whatever it contains.
bool isPdfSuffix(const QString &path)
{
    return QFileInfo(path).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0;
}

} // namespace

// --- building --------------------------------------------------------------

QString SigningDialog::resolveSource(const SigningDialogSetup &setup)
{
    // Trimming serves the test for emptiness; the path is used as given, as a file name may have
    // spaces at its ends. An override that is not an existing file falls through to the open
    // document.
    const QString override = setup.inputOverridePath.trimmed();
    if (!override.isEmpty()) {
        const QFileInfo info(setup.inputOverridePath);
        if (info.exists() && info.isFile())
            return info.absoluteFilePath();
    }
    // The document's path is not tested for existence. The empty result after this makes
    // showSigningDialog ask for a document instead of opening the dialog.
    if (setup.document && setup.document->isOpen() && !setup.documentPath.trimmed().isEmpty())
        return QFileInfo(setup.documentPath).absoluteFilePath();
    return QString();
}

// Needs setup.prompts to be non-null, as it is dereferenced here, and a source from resolveSource.
// The setup is copied, so the caller's structure need not outlive the call.
SigningDialog::SigningDialog(const SigningDialogSetup &setup, const QString &source)
    : QDialog(setup.parent, Qt::Dialog | Qt::WindowCloseButtonHint)
    , m_setup(setup)
    , m_prompts(*setup.prompts)
    , m_source(source)
{
    {
        // The same test as in resolveSource. m_overridePath stays empty when the source came from
        // the open document, so the two cases can be told apart later.
        const QFileInfo info(setup.inputOverridePath);
        if (!setup.inputOverridePath.trimmed().isEmpty() && info.exists() && info.isFile())
            m_overridePath = info.absoluteFilePath();
    }
    setObjectName(QStringLiteral("AppDialog"));
    setWindowTitle(tr8("Подписание документа"));
    setModal(true);
    resize(780, 620);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(20, 14, 20, 14);
    outer->setSpacing(8);
    // The settings scroll while the button row lies outside in the outer layout, so signing and
    // cancelling stay reachable on a low screen.
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("SignatureSettingsScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral(
        "QScrollArea#SignatureSettingsScroll { background: transparent; border: none; }"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget;
    content->setAutoFillBackground(false);
    auto *column = new QVBoxLayout(content);
    // Makes the content's minimum and maximum size follow its layout, which changes as the groups
    // are shown and hidden by mode.
    column->setSizeConstraint(QLayout::SetMinAndMaxSize);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(8);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);

    // Deferred to the event loop because fitToScreen does nothing while the dialog is not visible,
    // as it still is here.
    QTimer::singleShot(0, this, [this] { fitToScreen(); });
    // Connected for the screens present now and not just the current one, since the user can drag
    // the dialog to another.
    for (QScreen *screen : QGuiApplication::screens())
        connect(screen, &QScreen::availableGeometryChanged, this, [this] { fitToScreen(); });

    column->addWidget(label(tr8("Подписание документа"), QStringLiteral("DialogTitle")));
    m_caption = label(QString(), QStringLiteral("DialogSubtitle"));
    m_caption->setToolTip(QFileInfo(m_source).fileName());
    m_caption->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(m_caption);
    // The label has its real width only after the first layout. The timer below then shortens the
    // name anew as the width changes.
    QTimer::singleShot(0, this, [this] { updateFileCaption(); });
    auto *captionTimer = new QTimer(this);
    connect(captionTimer, &QTimer::timeout, this, [this] { updateFileCaption(); });
    captionTimer->start(250);
    QLabel *keyNote
        = label(tr8("Закрытый ключ остаётся на компьютере или токене. Программа получает "
                    "только готовую подпись и метаданные для журнала."),
            QStringLiteral("DialogSubtitle"));
    keyNote->setWordWrap(true);
    column->addWidget(keyNote);

    // Batch lists: existing regular files once each, the source first.
    QStringList batch;
    // Paths are compared in absolute form, so "a.pdf" and "./a.pdf" count as one file. Missing
    // files and folders drop out silently.
    for (const QString &path : setup.batchPaths) {
        const QFileInfo info(path);
        if (!info.exists() || !info.isFile())
            continue;
        const QString absolute = info.absoluteFilePath();
        if (!batch.contains(absolute))
            batch.append(absolute);
    }
    if (!batch.contains(m_source))
        batch.prepend(m_source);
    // The source is signed first and is therefore left out of the rest: with the batch b.pdf,
    // a.pdf, b.pdf and the source a.pdf, m_remaining holds just b.pdf.
    for (const QString &path : batch)
        if (path != m_source)
            m_remaining.append(path);
    // A skipped path that no longer exists keeps its given spelling, so it is still counted in the
    // note. Blank and repeated ones are dropped.
    for (const QString &path : setup.skippedPaths) {
        const QFileInfo info(path);
        const QString entry = info.exists() ? info.absoluteFilePath() : path;
        if (entry.trimmed().isEmpty() || m_skipped.contains(entry))
            continue;
        m_skipped.append(entry);
    }
    if (!m_remaining.isEmpty() || !m_skipped.isEmpty()) {
        QStringList parts;
        if (!m_remaining.isEmpty())
            parts << tr8("После первого файла можно будет подписать ещё %1 файл(ов) теми же "
                         "настройками.")
                         .arg(m_remaining.size());
        if (!m_skipped.isEmpty())
            parts << tr8("Непохожие на PDF файлы будут пропущены: %1.").arg(m_skipped.size());
        m_batchNote = hintLabel(parts.join(QLatin1Char(' ')), true);
        column->addWidget(m_batchNote);
    }

    // The file.
    m_fileGroup = groupBox("Файл");
    auto *fileGrid = new QGridLayout(m_fileGroup);
    fileGrid->setColumnStretch(1, 1);
    fileGrid->addWidget(hintLabel(tr8("Результат:")), 0, 0);
    m_output = dialogLineEdit();
    m_output->setObjectName(QStringLiteral("DialogLineEdit"));
    fileGrid->addWidget(m_output, 0, 1);
    QPushButton *choose
        = dialogButton(tr8("Куда сохранить..."), QStringLiteral("SecondaryDialogButton"));
    fileGrid->addWidget(choose, 0, 2);
    m_fileStatus = makeSigningFileStatusView(m_source, &m_prompts);
    fileGrid->addWidget(m_fileStatus, 1, 0, 1, 3);
    column->addWidget(m_fileGroup);

    // The certificates.
    m_revocationSearch = RevocationPolicy::mode() == QStringLiteral("search");
    m_certGroup = groupBox("Сертификат");
    auto *certColumn = new QVBoxLayout(m_certGroup);
    certColumn->addWidget(hintLabel(
        m_revocationSearch ? tr8(
            "Доступные сертификаты показаны сверху. Отзыв проверяется при построении списка в "
            "изолированном процессе, поэтому сбой криптопровайдера не должен закрывать программу.")
                           : tr8("Доступные сертификаты показаны сверху. Недоступные можно "
                                 "показать ниже: там указана "
                                 "причина, почему ими нельзя подписать документ."),
        true));
    auto *filterRow = new QHBoxLayout;
    m_filter = new QLineEdit;
    m_filter->setPlaceholderText(tr8("Поиск по владельцу, издателю, провайдеру, контейнеру..."));
    filterRow->addWidget(m_filter, 1);
    m_showUnavailable = new QCheckBox(tr8("Показывать недоступные"));
    m_showUnavailable->setObjectName(QStringLiteral("ScanCheckBox"));
    m_showUnavailable->setChecked(true);
    filterRow->addWidget(m_showUnavailable);
    certColumn->addLayout(filterRow);
    // Two pages share one place: the list and the waiting page with the ring. The list has to be
    // current at first, as the ring's page makes sense just during a search.
    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("SignatureCertificateStack"));
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("OpenRecentList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setMinimumHeight(160);
    m_stack->addWidget(m_list);
    auto *loading = new QWidget;
    loading->setObjectName(QStringLiteral("SignatureCertificateLoading"));
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->setContentsMargins(0, 18, 0, 18);
    loadingColumn->addStretch(1);
    m_loadingRing = new BusyRing;
    m_loadingRing->setFixedSize(54, 54);
    loadingColumn->addWidget(m_loadingRing, 0, Qt::AlignCenter);
    QLabel *loadingText = hintLabel(m_revocationSearch
            ? tr8("Анализирую сертификаты, токены и отзывы. При большом количестве ЭЦП это может "
                  "занять несколько минут...")
            : tr8("Проверяю сертификаты и токены..."));
    loadingText->setAlignment(Qt::AlignCenter);
    loadingColumn->addWidget(loadingText, 0, Qt::AlignCenter);
    loadingColumn->addStretch(1);
    m_stack->addWidget(loading);
    m_stack->setCurrentWidget(m_list);
    m_loadingRing->hide();
    certColumn->addWidget(m_stack, 1);
    auto *certButtons = new QHBoxLayout;
    m_refresh = dialogButton(tr8("Обновить сертификаты"), QStringLiteral("SecondaryDialogButton"));
    m_details = dialogButton(tr8("Просмотр сертификата"), QStringLiteral("ViewCertificateButton"));
    m_details->setObjectName(QStringLiteral("ViewCertificateButton"));
    // Enabled by the list's handler below once a row with a certificate is current.
    m_details->setEnabled(false);
    certButtons->addWidget(m_refresh);
    certButtons->addWidget(m_details);
    certButtons->addStretch(1);
    certColumn->addLayout(certButtons);
    column->addWidget(m_certGroup, 1);

    // The mode.
    m_modeGroup = groupBox("Режим подписи");
    auto *modeGrid = new QGridLayout(m_modeGroup);
    modeGrid->setColumnStretch(1, 1);
    modeGrid->addWidget(hintLabel(tr8("Тип:")), 0, 0);
    m_modeBox = new QComboBox;
    m_modeBox->setObjectName(QStringLiteral("ScanCombo"));
    // The mode's number travels as item data, which currentSignatureMode reads back. The loop has
    // to be extended along with the enumeration, or a new mode cannot be chosen.
    for (int mode = 0; mode <= 4; ++mode)
        m_modeBox->addItem(
            uiTranslate(SignatureService::modeDisplayName(SignatureMode(mode))), mode);
    m_modeBox->setCurrentIndex(0);
    modeGrid->addWidget(m_modeBox, 0, 1);
    modeGrid->addWidget(hintLabel(tr8("Доступны CMS/CAdES-BES, CAdES-T, PDF с видимым штампом + "
                                      "отделённая подпись и встроенная PDF-подпись."),
                            true),
        1, 0, 1, 2);
    column->addWidget(m_modeGroup);

    // The time-stamp server.
    m_tsaGroup = groupBox("Штамп времени TSA");
    auto *tsaGrid = new QGridLayout(m_tsaGroup);
    tsaGrid->setColumnStretch(1, 1);
    tsaGrid->addWidget(hintLabel(QStringLiteral("TSA URL:")), 0, 0);
    // Starts with the address saved in the settings; it is empty if none has been saved.
    m_tsa = dialogLineEdit(QSettings().value(QStringLiteral("signing/tsaUrl")).toString());
    tsaGrid->addWidget(m_tsa, 0, 1);
    tsaGrid->addWidget(
        hintLabel(tr8("Для CAdES-T нужен RFC 3161 TSA-сервер. Адрес будет сохранён в "
                      "настройках подписи."),
            true),
        1, 0, 1, 2);
    column->addWidget(m_tsaGroup);

    // Has to come before applyGroupsByMode, which uses the stamp group and its page box.
    buildStampGroup(content);
    column->addWidget(m_stampGroup);

    // The check box is created in shell mode alone, so code that reads m_openResult has to allow
    // for its absence.
    if (setup.shellMode) {
        m_openResult = new QCheckBox(tr8("Открыть результат после подписания"));
        m_openResult->setObjectName(QStringLiteral("ScanCheckBox"));
        column->addWidget(m_openResult);
    }

    auto *buttons = new QHBoxLayout;
    m_diagnostics = dialogButton(tr8("Диагностика"), QStringLiteral("SecondaryDialogButton"));
    m_cancel = dialogButton(tr8("Отмена"), QStringLiteral("SecondaryDialogButton"));
    m_signButton = dialogButton(tr8("Подписать"), QStringLiteral("PrimaryDialogButton"));
    buttons->addWidget(m_diagnostics);
    buttons->addStretch(1);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_signButton);
    outer->addLayout(buttons);

    // A child of the dialog but in no layout: it floats above the other widgets, and
    // setSigningBusy gives it its place each time it is shown.
    auto *overlay = new QFrame(this);
    overlay->setObjectName(QStringLiteral("SignatureBusyOverlay"));
    overlay->setStyleSheet(QStringLiteral(
        "QFrame#SignatureBusyOverlay {background: rgba(248, 250, 252, 218);border-radius: 14px;}"));
    auto *overlayColumn = new QVBoxLayout(overlay);
    overlayColumn->setContentsMargins(24, 24, 24, 24);
    overlayColumn->setSpacing(12);
    overlayColumn->addStretch(1);
    m_overlayRing = new BusyRing;
    m_overlayRing->setFixedSize(54, 54);
    overlayColumn->addWidget(m_overlayRing, 0, Qt::AlignCenter);
    m_overlayLabel = label(tr8("Подписываю документ..."), QStringLiteral("DialogTitle"));
    m_overlayLabel->setAlignment(Qt::AlignCenter);
    m_overlayLabel->setWordWrap(true);
    overlayColumn->addWidget(m_overlayLabel);
    overlayColumn->addStretch(1);
    overlay->hide();
    m_overlay = overlay;

    connect(choose, &QPushButton::clicked, this, [this] { chooseOutputPath(); });
    // Without a current row the index is -1 and item() returns null, which disables the button. A
    // row whose id is empty, or a setup without the details callback, disables it too.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        QListWidgetItem *item = m_list->item(row);
        m_details->setEnabled(m_setup.showCertificateDetails && item
            && !item->data(Qt::UserRole + 1).toString().isEmpty());
    });
    connect(m_details, &QPushButton::clicked, this, [this] { showSelectedCertificateDetails(); });
    // A double click does not depend on the button, so the method repeats the button's conditions
    // itself.
    connect(m_list, &QListWidget::itemDoubleClicked, this,
        [this] { showSelectedCertificateDetails(); });
    connect(m_refresh, &QPushButton::clicked, this, &SigningDialog::startCertificateSearch);
    connect(m_filter, &QLineEdit::textChanged, this, &SigningDialog::refillCertificateList);
    connect(m_showUnavailable, &QCheckBox::toggled, this, &SigningDialog::refillCertificateList);
    // Connected after the box has been filled, so adding the modes does not run the handler. The
    // constructor makes the equivalent calls itself at the end.
    connect(
        m_modeBox, &QComboBox::currentIndexChanged, this, [this] { applySignatureModeToDialog(); });
    connect(m_diagnostics, &QPushButton::clicked, this,
        [this] { m_prompts.info(this, tr8("Диагностика подписи"), diagnosticsText()); });
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_signButton, &QPushButton::clicked, this, &SigningDialog::startSigning);

    // By now the widgets and connections exist, so whatever the search reports finds its list. The
    // path and the groups are then set for mode 0, the one selected above.
    startCertificateSearch();
    resetOutputPath();
    applyGroupsByMode();
}

SigningDialog::~SigningDialog()
{
    // The children (a search or signing worker still running) go before the
    // members their handlers read; their last signals must find no handler.
    for (QProcess *process : findChildren<QProcess *>(QString(), Qt::FindDirectChildrenOnly)) {
        // Disconnected before the deletion, since destroying a running QProcess kills it and can
        // still emit its finished signal into a dialog that is half gone.
        disconnect(process, nullptr, this, nullptr);
        delete process;
    }
    // The watchers are just disconnected: the base class deletes them with the other children, and
    // their background tasks run on to their end without reporting here.
    for (QFutureWatcherBase *watcher :
        findChildren<QFutureWatcherBase *>(QString(), Qt::FindDirectChildrenOnly))
        disconnect(watcher, nullptr, this, nullptr);
    // A signing worker still running signs for nobody now: it ends before
    // the run's folder with its request goes.
    if (m_run && m_run->stopper)
        m_run->stopper->stop();
}

void SigningDialog::buildStampGroup(QWidget *)
{
    m_stampGroup = groupBox("Видимый штамп PDF");
    auto *grid = new QGridLayout(m_stampGroup);
    grid->setColumnStretch(1, 1);
    m_pageBox = new QSpinBox;
    m_pageBox->setObjectName(QStringLiteral("ScanSpin"));
    const int pages = stampPageCount();
    m_pageBox->setRange(1, pages);
    // The last page is preselected, as signatures usually stand at the end of a document.
    m_pageBox->setValue(pages);
    m_positionBox = new QComboBox;
    m_positionBox->setObjectName(QStringLiteral("ScanCombo"));
    const std::pair<const char *, const char *> positions[] = {
        { "Справа внизу", "bottom-right" },
        { "Слева внизу", "bottom-left" },
        { "Справа вверху", "top-right" },
        { "Слева вверху", "top-left" },
        { "По центру", "center" },
    };
    // The fixed English key is the item's data and the translated text is just its label, so the
    // choice does not depend on the language.
    for (const auto &[text, data] : positions)
        m_positionBox->addItem(tr8(text), QString::fromLatin1(data));
    // Both size boxes share this setup: one decimal and the unit as suffix. The range is set
    // before the value, because a spin box clamps a value to the range it has at that moment.
    const auto mmBox = [](double minimum, double maximum, double value) {
        auto *box = new QDoubleSpinBox;
        box->setObjectName(QStringLiteral("ScanSpin"));
        box->setRange(minimum, maximum);
        box->setDecimals(1);
        box->setSuffix(tr8(" мм"));
        box->setValue(value);
        return box;
    };
    m_widthBox = mmBox(35.0, 180.0, 82.0);
    m_heightBox = mmBox(18.0, 90.0, 34.0);
    m_templateBox = new QComboBox;
    m_templateBox->setObjectName(QStringLiteral("ScanCombo"));
    m_templateBox->setIconSize(QSize(118, 48));
    m_templateBox->setMinimumWidth(320);
    QPushButton *sample = dialogButton(tr8("Образец..."), QStringLiteral("SecondaryDialogButton"));
    m_editTemplate
        = dialogButton(tr8("Настроить шаблон..."), QStringLiteral("SecondaryDialogButton"));
    // Filled before the handler below is connected. An id that no longer exists selects the first
    // template, and that choice is written back to the settings.
    reloadStampTemplates(
        QSettings()
            .value(QStringLiteral("signing/stampTemplateId"), QStringLiteral("default"))
            .toString());
    // Saves the choice at once, so it is remembered even if the dialog is cancelled.
    connect(m_templateBox, &QComboBox::currentIndexChanged, this, [this] {
        QSettings().setValue(
            QStringLiteral("signing/stampTemplateId"), m_templateBox->currentData().toString());
    });
    connect(sample, &QPushButton::clicked, this, [this] { showStampSample(); });
    connect(m_editTemplate, &QPushButton::clicked, this, [this] { editSelectedStampTemplate(); });

    grid->addWidget(hintLabel(tr8("Страница:")), 0, 0);
    grid->addWidget(m_pageBox, 0, 1);
    grid->addWidget(hintLabel(tr8("Положение:")), 1, 0);
    grid->addWidget(m_positionBox, 1, 1);
    grid->addWidget(hintLabel(tr8("Размер:")), 2, 0);
    auto *sizeRow = new QHBoxLayout;
    sizeRow->addWidget(m_widthBox);
    sizeRow->addWidget(m_heightBox);
    sizeRow->addStretch(1);
    grid->addLayout(sizeRow, 2, 1);
    grid->addWidget(hintLabel(tr8("Шаблон:")), 3, 0);
    auto *templateRow = new QHBoxLayout;
    templateRow->addWidget(m_templateBox, 1);
    templateRow->addWidget(sample);
    templateRow->addWidget(m_editTemplate);
    grid->addLayout(templateRow, 3, 1);
    grid->addWidget(hintLabel(tr8("Будет создан PDF со штампом, а отделённая подпись (*.sig) будет "
                                  "рассчитана уже от этого PDF."),
                        true),
        4, 0, 1, 2);
}

// --- small operations -------------------------------------------------------

int SigningDialog::currentSignatureMode() const
{
    // Falls back to mode 0 when the box has no current item.
    const QVariant data = m_modeBox->currentData();
    return data.isValid() ? data.toInt() : 0;
}

void SigningDialog::updateFileCaption()
{
    const QString name = QFileInfo(m_source).fileName();
    // A label that has not been laid out can be very narrow; the lower limit of 120 pixels keeps
    // some of the name readable. The full name stands in the tooltip.
    const int width = qMax(m_caption->width(), 120);
    m_caption->setText(
        tr8("Файл: %1").arg(m_caption->fontMetrics().elidedText(name, Qt::ElideMiddle, width)));
}

// Shrinks the dialog to the screen's free area if needed and then moves it inside; it does not
// enlarge it again when more room appears.
void SigningDialog::fitToScreen()
{
    if (!isVisible() || !screen())
        return;
    const QRect area = screen()->availableGeometry().adjusted(8, 8, -8, -8);
    // resize() sets the inner size while the screen has to hold the frame as well, so the title
    // bar and borders are measured and taken off. With 600 pixels free in height, 16 go to the
    // margins; a 39-pixel frame then leaves 545, and a dialog 620 high is cut to that.
    const QSize decoration(
        qMax(0, frameGeometry().width() - width()), qMax(0, frameGeometry().height() - height()));
    const QSize maximum(
        qMax(1, area.width() - decoration.width()), qMax(1, area.height() - decoration.height()));
    resize(qMin(width(), maximum.width()), qMin(height(), maximum.height()));
    const QRect frame = frameGeometry();
    // QRect::right() is the last pixel inside, one less than left plus width, hence the +1. For an
    // area from 8 to 1357 and a frame 796 wide this gives 562, and 562 + 796 - 1 is 1357 again.
    const int maxLeft = area.right() - frame.width() + 1;
    // A frame wider than the area is pinned to its left edge. This case has to be split off
    // because qBound needs its lower limit not to exceed the upper one; the vertical position
    // below works alike and keeps the title bar reachable.
    const int x = area.left() >= maxLeft ? area.left() : qBound(area.left(), frame.left(), maxLeft);
    const int maxTop = area.bottom() - frame.height() + 1;
    const int y = area.top() >= maxTop ? area.top() : qBound(area.top(), frame.top(), maxTop);
    // Moved by the difference, not to the target itself, so it does not matter how pos() relates
    // to the frame.
    move(pos() + QPoint(x - frame.left(), y - frame.top()));
}

// For most modes the default path just goes through uniqueSiblingPath. The stamped mode writes two
// files, so both names go through it: first the stamped copy derived from the plain path, then
// that copy's name with ".sig" added.
QString SigningDialog::defaultOutputFor(int mode) const
{
    const QString plain = SignatureService::defaultOutputPath(m_source, SignatureMode(mode));
    if (mode != int(SignatureMode::StampedPdfDetached))
        return uniqueSiblingPath(plain);
    // The detached signature of the stamped copy is named after that copy,
    // so the signature and the file it signs sit side by side.
    const QString stamped = uniqueSiblingPath(stampedPdfPathForSignature(m_source, plain));
    return uniqueSiblingPath(stamped + QStringLiteral(".sig"));
}

// Replaces whatever stands in the field, including a path the user typed, since a name made for
// one mode has the wrong extension in another. m_shownDefaultOutput remembers the proposal; the
// field equals it until it is edited.
void SigningDialog::resetOutputPath()
{
    if (m_source.isEmpty())
        return;
    m_shownDefaultOutput = defaultOutputFor(currentSignatureMode());
    m_output->setText(m_shownDefaultOutput);
}

void SigningDialog::chooseOutputPath()
{
    QString start = m_output->text().trimmed();
    if (start.isEmpty())
        start = defaultOutputFor(currentSignatureMode());
    const QString chosen = m_prompts.saveFileName(this, tr8("Сохранить подпись"), start,
        tr8("Файлы подписи (*.sig *.p7m *.p7b);;PDF (*.pdf);;Все файлы (*)"));
    // An empty answer means the user cancelled, and the path in the field stays.
    if (!chosen.isEmpty())
        m_output->setText(chosen);
}

// The numbers are the mode values stored in the mode box: 2 needs the time-stamp server, 3 the
// stamp. Hidden groups are disabled as well.
void SigningDialog::applyGroupsByMode()
{
    const int mode = currentSignatureMode();
    m_tsaGroup->setVisible(mode == 2);
    m_tsaGroup->setEnabled(mode == 2);
    const bool stamp = mode == 3;
    m_stampGroup->setVisible(stamp);
    m_stampGroup->setEnabled(stamp);
    // Asked for just when the stamp group shows, because finding the page count can mean reading
    // the whole file.
    if (stamp)
        reboundPageBox();
}

void SigningDialog::applySignatureModeToDialog()
{
    resetOutputPath();
    applyGroupsByMode();
    // Showing or hiding a group changes the layout when the event loop next runs, so the fit to
    // the screen has to wait for that.
    QTimer::singleShot(0, this, [this] { fitToScreen(); });
}

int SigningDialog::stampPageCount() const
{
    const QFileInfo info(m_source);
    // If the source is the document open in the program, its count is at hand and no file is read.
    // Both sides are made absolute, as the two paths may be spelt differently.
    if (m_setup.document && m_setup.document->isOpen() && info.exists()
        && QFileInfo(m_setup.documentPath).absoluteFilePath() == info.absoluteFilePath())
        return qMax(1, m_setup.document->pageCount());
    if (info.exists() && isPdfSuffix(m_source)) {
        // The count is asked each time the stamp group shows: a file that did
        // not change is not read again. The page tree alone is read first;
        // only a file that needs the engine's repairs is loaded whole.
        struct Count {
            qint64 size = -1;
            QDateTime modified;
            int pages = 1;
        };
        // Shared by the dialogs of this process and not locked, so it may be used from the GUI
        // thread alone. Size and modification time both have to match; a rewritten file is counted
        // again and its entry replaced.
        static QHash<QString, Count> counted;
        const QString key = info.absoluteFilePath();
        const auto it = counted.constFind(key);
        if (it != counted.constEnd() && it->size == info.size()
            && it->modified == info.lastModified())
            return it->pages;
        int pages = pdfcompact::pageCountOfFile(key);
        // A negative count means the quick reading failed. If the full load fails too the count is
        // 1, and that is remembered as well, so a damaged file is not loaded again at each change
        // of mode.
        if (pages < 0) {
            PdfDocument document;
            pages = document.open(key) ? document.pageCount() : 1;
        }
        // The spin box range starts at 1, so a count of zero is raised to one.
        pages = qMax(1, pages);
        counted.insert(key, Count { info.size(), info.lastModified(), pages });
        return pages;
    }
    return 1;
}

void SigningDialog::reboundPageBox()
{
    const int pages = stampPageCount();
    // Read before the range changes, because setRange clamps the value itself. Page 9 chosen in a
    // file that now has 4 pages becomes page 4, and a page still in range stays.
    const int value = m_pageBox->value();
    m_pageBox->setRange(1, pages);
    m_pageBox->setValue(qBound(1, value, pages));
}

void SigningDialog::setSigningBusy(bool busy, const QString &message)
{
    // The parts are disabled one by one and not through the dialog, which would grey out the busy
    // overlay too. The Cancel button is among them, so it cannot close the dialog during a run.
    for (QWidget *w : std::initializer_list<QWidget *> { m_fileGroup, m_certGroup, m_modeGroup,
             m_diagnostics, m_cancel, m_signButton, m_refresh, m_filter, m_showUnavailable })
        w->setEnabled(!busy);
    // These two groups also depend on the mode: ending the busy state must not enable a group the
    // current mode does not use.
    const int mode = currentSignatureMode();
    m_tsaGroup->setEnabled(!busy && mode == 2);
    m_stampGroup->setEnabled(!busy && mode == 3);
    if (busy) {
        m_overlayLabel->setText(message.isEmpty() ? tr8("Подписываю документ...") : message);
        // Sized from the dialog at this moment and raised, as widgets created or raised since
        // would otherwise cover it.
        m_overlay->setGeometry(rect().adjusted(10, 10, -10, -10));
        m_overlay->raise();
        m_overlay->show();
        m_overlayRing->timer.start(45);
        m_overlayRing->show();
    } else {
        // The ring's timer is stopped along with hiding it, so no animation runs behind an idle
        // dialog.
        m_overlayRing->timer.stop();
        m_overlayRing->hide();
        m_overlay->hide();
        applyGroupsByMode();
    }
}

// Built from the state at the moment of the click; a search still running is not waited for, so
// the certificates and unreadable files are those known so far.
QString SigningDialog::diagnosticsText() const
{
    QStringList lines;
    lines << tr8("Подписание сертификатами из папок через OpenSSL: %1")
                 .arg(SignatureService::isNativeSigningAvailable() ? tr8("доступно")
                                                                   : tr8("недоступно"));
    lines << tr8("Найдено сертификатов для подписи: %1").arg(m_certificates.size());
    lines << tr8("PKCS#11 для прямого доступа к токенам: следующий этап.");
    lines << tr8("CAdES-T: собственный клиент RFC 3161 программы и TSA-сервер из настроек.");
    lines << tr8("PDF со встроенной подписью: включено для PDF без существующей AcroForm.");
    if (!m_unlistedFiles.isEmpty()) {
        lines << tr8("Файлы сертификатов, которые не удалось прочитать:");
        for (const QJsonValue &value : m_unlistedFiles) {
            const QJsonObject file = value.toObject();
            // Both values go in through one arg() call: with two chained calls, a "%2" inside the
            // file path would be taken for the second placeholder.
            lines << QStringLiteral("• %1 — %2")
                         .arg(file.value(QStringLiteral("path")).toString(),
                             file.value(QStringLiteral("reason")).toString());
        }
    }
    return lines.join(QLatin1Char('\n'));
}

void SigningDialog::showSelectedCertificateDetails()
{
    QListWidgetItem *item = m_list->currentItem();
    if (!item || !m_details->isEnabled() || !m_setup.showCertificateDetails)
        return;
    const QString id = item->data(Qt::UserRole + 1).toString();
    if (id.isEmpty())
        return;
    // Found by id and not by row, because the filter and the check box change which rows the list
    // has. If the id is no longer among the certificates, nothing opens.
    for (const SigningCertificate &certificate : std::as_const(m_certificates)) {
        if (certificate.id == id) {
            m_setup.showCertificateDetails(this, certificate);
            return;
        }
    }
}

// --- stamp templates ----------------------------------------------------------

void SigningDialog::reloadStampTemplates(const QString &id)
{
    QString wanted = id.trimmed();
    // An empty id means "keep the current choice". It has to be read before the box is cleared
    // below.
    if (wanted.isEmpty())
        wanted = m_templateBox->currentData().toString();
    int found = -1;
    const QList<SignatureStampTemplate> templates = loadSignatureStampTemplates();
    {
        // Clearing and filling change the current index, and the handler would save those passing
        // values as the user's choice. With signals blocked, the final choice is saved explicitly
        // afterwards.
        const QSignalBlocker blocker(m_templateBox);
        m_templateBox->clear();
        for (const SignatureStampTemplate &stamp : templates) {
            m_templateBox->addItem(stampTemplateDisplayName(stamp), stamp.id);
            if (found < 0 && !wanted.isEmpty() && stamp.id == wanted)
                found = m_templateBox->count() - 1;
        }
        // The wanted template if it still exists, otherwise the first, or none for an empty list.
        m_templateBox->setCurrentIndex(found >= 0 ? found : (m_templateBox->count() > 0 ? 0 : -1));
    }
    QSettings().setValue(
        QStringLiteral("signing/stampTemplateId"), m_templateBox->currentData().toString());

    // The previews are drawn one per turn of the event loop, so many saved
    // designs neither hold the dialog's opening nor its certificate list.
    const int generation = ++m_templateIconGeneration;
    // The step is a shared function because it has to schedule itself again after this method has
    // returned.
    auto drawNext = std::make_shared<std::function<void(int)>>();
    // Only the pending turn holds the drawing step, so the chain ends freed.
    std::weak_ptr<std::function<void(int)>> self = drawNext;
    *drawNext = [this, templates, generation, self](int index) {
        // The index is checked against both the templates and the box, as they are matched by
        // position alone.
        if (generation != m_templateIconGeneration || index >= templates.size()
            || index >= m_templateBox->count())
            return;
        m_templateBox->setItemIcon(
            index, QIcon(stampTemplatePreviewPixmap(templates.at(index), QSize(150, 60), -1)));
        // The timer callback that runs this step holds a strong reference, so lock() succeeds
        // here. The new timer takes the reference over; after the last index no timer takes it and
        // the function is freed.
        if (auto next = self.lock())
            QTimer::singleShot(0, this, [next, index] { (*next)(index + 1); });
    };
    QTimer::singleShot(0, this, [drawNext] { (*drawNext)(0); });
}

// Loads the template by its id instead of using the box's small preview, so the sample is drawn at
// its full size.
void SigningDialog::showStampSample()
{
    const SignatureStampTemplate stamp
        = loadSignatureStampTemplate(m_templateBox->currentData().toString());
    QDialog sample(this);
    sample.setObjectName(QStringLiteral("AppDialog"));
    sample.setWindowTitle(tr8("Образец штампа: %1").arg(stampTemplateDisplayName(stamp)));
    auto *column = new QVBoxLayout(&sample);
    auto *picture = new QLabel;
    picture->setAlignment(Qt::AlignCenter);
    picture->setStyleSheet(
        QStringLiteral("background:white; padding:12px; border:1px solid #cbd5e1;"));
    picture->setPixmap(stampTemplatePreviewPixmap(stamp, QSize(660, 275), -1));
    column->addWidget(picture);
    QLabel *note
        = hintLabel(tr8("Это образец оформления. При подписании подставляются данные вашего "
                        "сертификата, дата и хеш исходного файла. Изображение штампа само по себе "
                        "не подтверждает действительность ЭЦП."),
            true);
    // As wide as the picture's 660 pixels, so the wrapped note does not stretch the dialog beyond
    // it.
    note->setMaximumWidth(660);
    column->addWidget(note);
    QPushButton *close = dialogButton(tr8("Закрыть"), QStringLiteral("PrimaryDialogButton"));
    connect(close, &QPushButton::clicked, &sample, &QDialog::accept);
    column->addWidget(close, 0, Qt::AlignRight);
    m_prompts.runDialog(sample);
}

void SigningDialog::editSelectedStampTemplate()
{
    const QString saved
        = editSignatureStampTemplate(this, m_templateBox->currentData().toString(), m_prompts);
    // An empty id means there is nothing to reload. Otherwise the box is filled anew and selects
    // the saved template, whose id may differ from the one that was opened.
    if (!saved.isEmpty())
        reloadStampTemplates(saved);
}

// Needs setup.prompts on both ways out. The source is settled before the dialog is built, since
// the constructor takes it as given and derives the output path and page count from it.
void showSigningDialog(const SigningDialogSetup &setup)
{
    const QString source = SigningDialog::resolveSource(setup);
    if (source.isEmpty()) {
        setup.prompts->info(setup.parent, uiTranslate(QStringLiteral("Подписание документа")),
            uiTranslate(QStringLiteral("Откройте документ, который нужно подписать.")));
        return;
    }
    // The dialog lives on the stack for the length of runDialog; when that returns, its destructor
    // ends the workers still running.
    SigningDialog dialog(setup, source);
    setup.prompts->runDialog(dialog);
}
