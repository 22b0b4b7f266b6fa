/*
 * Runs the window that writes a smaller copy of a PDF, with a slider of stages, detail controls
 * that hold the options really used, and a size limit. Opening it starts a search in a separate
 * process, whose answer is cached so that later limits need no new run; forecasts and the copy
 * itself run on the thread pool. A job goes from beginWork to a finish handler, which calls
 * endWork before it writes its text. m_work, m_cancel and m_search tell what is under way.
 */
#include "export/compressiondialog.h"

#include "app/busyring.h"
#include "app/dialogkit.h"
#include "app/filenames.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "export/compressionworkers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

using Options = PdfDocument::CompressionOptions;

QString ui(const char *source)
{
    return uiTranslate(QString::fromUtf8(source));
}

struct StageUi {
    const char *title;
    const char *shortName;
    const char *explanation;
    const char *caution;
    const char *accent;
    const char *background;
};

// Row i describes the options stageOptions(i) returns, so both tables must keep the same order.
// The array length is fixed: a missing row would compile and leave null pointers for showStage and
// the marks to read.
const StageUi kStageUi[compression::kStageCount] = {
    { "Почти без потери качества", "Качество",
        "Максимально бережный режим: крупный файл, зато внешний вид почти не меняется.",
        "Файл может остаться большим. Подходит, когда лимит портала высокий.", "#0f766e",
        "#d9f99d" },
    { "Бережное сжатие", "Бережно",
        "Немного уменьшаем изображения без заметной деградации на обычных документах.",
        "Небольшая потеря качества возможна на фотографиях и мелком сером тексте.", "#15803d",
        "#dcfce7" },
    { "Среднее сжатие", "Средне",
        "Баланс размера и качества, близкий к типичному «recommended» режиму онлайн-сервисов.",
        "Качество слегка снижается, но документы обычно остаются хорошо читаемыми.", "#a16207",
        "#fef3c7" },
    { "Сильное сжатие", "Сильно",
        "Заметно режем вес файла. Хорошо, когда нужно пройти ограничение портала.",
        "Мелкие детали и фотографии могут стать заметно хуже.", "#c2410c", "#ffedd5" },
    { "Экстремальное сжатие", "Экстрим",
        "Минимальный цветной файл: качество уже жертвуем ради размера.",
        "На сканах будет заметна потеря качества. Используйте, если иначе файл не проходит "
        "лимит.",
        "#b91c1c", "#fee2e2" },
    { "Монохромный минимум", "Моно",
        "Самый маленький режим для чёрно-белых документов, таблиц и судебных сканов.",
        "Цвет будет удалён. Не используйте для документов, где важны цветные подписи, печати "
        "или фото.",
        "#7c2d12", "#fed7aa" },
};

const StageUi &stageUi(int index)
{
    return kStageUi[std::clamp(index, 0, compression::kStageCount - 1)];
}

QString sampledText(bool sampled)
{
    return sampled ? ui(" (по выборке страниц)") : QString();
}

// Both the browse button and the save button pass names through here. The extension test ignores
// case, so "a.PDF" is kept while "a.docx" goes on as "a.docx.pdf".
QString withPdfExtension(const QString &path)
{
    QString out = path;
    if (!out.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        out += QLatin1String(".pdf");
    return withLocalizedPdfSuffix(out, QStringLiteral("compressed"));
}

// What a forecast on the pool hands back.
struct EstimateResult {
    qint64 bytes = -1;
    bool sampled = false;
    QString error;
    PdfDocument::CompressionEstimate minimum;
    bool cancelled = false;
};

struct CompressResult {
    bool ok = false;
    QString error;
    bool cancelled = false;
};

} // namespace

// Fills the controls first and connects them afterwards, so setting the initial values triggers no
// handler. The settings group stays open until the limit is read, because the default limit needs
// the source size found in between.
CompressionDialog::CompressionDialog(std::shared_ptr<PdfDocument> document, Prompts &prompts,
    const QString &outputPath, bool shell, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint)
    , m_document(std::move(document))
    , m_prompts(prompts)
{
    // The working set: the stored defaults over the fresh set.
    Options working;
    QSettings settings;
    settings.beginGroup(QLatin1String(kSettingsGroup));
    // A missing key falls back to the value already in the set. A stored text that is not a number
    // reads as 0, which applyOptionsToControls later turns into the lowest resolution offered, or
    // quality 10.
    working.imageDpi = settings.value(QStringLiteral("imageDpi"), working.imageDpi).toInt();
    working.jpegQuality
        = settings.value(QStringLiteral("jpegQuality"), working.jpegQuality).toInt();
    working.grayscale = settings.value(QStringLiteral("grayscale"), working.grayscale).toBool();
    working.recompressSmallImages
        = settings.value(QStringLiteral("recompressSmallImages"), working.recompressSmallImages)
              .toBool();
    working.rasterizePages
        = settings.value(QStringLiteral("rasterizePages"), working.rasterizePages).toBool();
    working.monochrome = settings.value(QStringLiteral("monochrome"), working.monochrome).toBool();

    // Without a document the path is empty and the size 0, which counts as unknown: the limit
    // defaults to 10 MB and the hint leaves out the source size.
    const QString documentPath = m_document ? m_document->filePath() : QString();
    if (!outputPath.isEmpty()) {
        m_outputPath = withLocalizedPdfSuffix(outputPath, QStringLiteral("compressed"));
    } else {
        const QString base = QFileInfo(documentPath).completeBaseName();
        m_outputPath = suggestedSiblingPdfPath(documentPath, QStringLiteral("compressed"),
            base.isEmpty() ? QStringLiteral("document") : base);
    }
    m_sourceBytes = documentPath.isEmpty() ? 0 : QFileInfo(documentPath).size();

    buildWidgets(shell);

    const double storedTarget
        = settings.value(QStringLiteral("targetMb"), compression::defaultTargetMb(m_sourceBytes))
              .toDouble();
    settings.endGroup();
    // The clamp matches the range of the box: a stored 0, or text that does not parse, becomes
    // 0.1.
    m_ui.target->setValue(std::clamp(storedTarget, 0.1, 4096.0));

    {
        // The slider goes first, because showStageOrCustom compares the options with the stage the
        // slider stands on.
        const QSignalBlocker block(m_ui.stage);
        m_ui.stage->setValue(compression::stageForOptions(working));
    }
    applyOptionsToControls(working);
    showStageOrCustom(working);
    refreshOptionHints();

    connectControls();
    refreshOptionHints();
    m_ui.forecast->setText(ui("Анализирую документ и подбираю варианты сжатия..."));
    // The cover goes up before the window is first shown. The search starts from the event loop,
    // so the constructor returns without having written a copy or started a process;
    // startTargetSearch then calls beginWork again for itself.
    beginWork(Work::Search, ui("Анализ документа..."));
    QTimer::singleShot(0, this, [this] {
        m_work = Work::None;
        startTargetSearch(false);
    });
}

CompressionDialog::~CompressionDialog()
{
    // The task on the pool holds its own references to the document and the flag, so it may
    // outlive this window. Setting the flag asks it to stop, and nothing here waits for it.
    if (m_cancel)
        m_cancel->store(true);
    if (m_search) {
        // Disconnecting first keeps onTargetSearchFinished from running on an object under
        // destruction while waitForFinished delivers the exit. The wait of up to five seconds lets
        // the process let go of the copy before the folder is removed.
        m_search->disconnect(this);
        if (m_search->state() != QProcess::NotRunning) {
            m_search->kill();
            m_search->waitForFinished(5000);
        }
    }
    // The temporary folder goes with m_searchFolder.
}

void CompressionDialog::buildWidgets(bool shell)
{
    setObjectName(QStringLiteral("AppDialog"));
    setWindowTitle(ui("Сохранить сжатый PDF"));
    setModal(true);
    // The window is still hidden, and Qt holds back the resize event of a hidden widget until it
    // is shown. By then the cover that resizeEvent uses has been built at the end of this method.
    resize(700, 540);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 16);
    layout->setSpacing(12);
    layout->addWidget(label(ui("Сжатый PDF"), QStringLiteral("DialogTitle")));
    QLabel *subtitle = label(ui("Выберите, насколько сильно уменьшить файл. Тонкие настройки "
                                "спрятаны в разделе «Расширенные»."),
        QStringLiteral("DialogSubtitle"));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    layout->addWidget(label(ui("Файл результата:"), QStringLiteral("DialogHint")));

    auto *pathRow = new QHBoxLayout;
    m_ui.path = dialogLineEdit(m_outputPath);
    m_ui.browse = dialogButton(ui("Обзор..."), QStringLiteral("SecondaryDialogButton"));
    pathRow->addWidget(m_ui.path, 1);
    pathRow->addWidget(m_ui.browse);
    layout->addLayout(pathRow);

    if (shell) {
        m_ui.openResult = new QCheckBox(ui("Открыть результат после сохранения"));
        m_ui.openResult->setObjectName(QStringLiteral("ScanCheckBox"));
        layout->addWidget(m_ui.openResult);
    }

    auto *sizeGroup = new QGroupBox(ui("Размер файла"));
    sizeGroup->setObjectName(QStringLiteral("ScanGroupBox"));
    auto *sizeLayout = new QVBoxLayout(sizeGroup);
    sizeLayout->setContentsMargins(14, 18, 14, 14);
    sizeLayout->setSpacing(10);
    auto *header = new QHBoxLayout;
    m_ui.stageTitle = label(QString(), QStringLiteral("DialogTitle"));
    m_ui.stageTitle->setMinimumHeight(30);
    m_ui.badge = label(QString(), QStringLiteral("DialogHint"));
    m_ui.badge->setAlignment(Qt::AlignCenter);
    m_ui.badge->setMinimumWidth(118);
    header->addWidget(m_ui.stageTitle, 1);
    header->addWidget(m_ui.badge);
    sizeLayout->addLayout(header);

    m_ui.stage = new QSlider(Qt::Horizontal);
    m_ui.stage->setObjectName(QStringLiteral("ScanSlider"));
    m_ui.stage->setRange(0, compression::kStageCount - 1);
    m_ui.stage->setSingleStep(1);
    m_ui.stage->setPageStep(1);
    m_ui.stage->setTickInterval(1);
    m_ui.stage->setTickPosition(QSlider::TicksBelow);
    sizeLayout->addWidget(m_ui.stage);

    auto *marks = new QGridLayout;
    marks->setContentsMargins(0, 0, 0, 0);
    marks->setHorizontalSpacing(4);
    // The marks are stored in stage order, which restyleStageMarks relies on when it uses a list
    // position as a stage index.
    for (int i = 0; i < compression::kStageCount; ++i) {
        QLabel *mark = label(ui(stageUi(i).shortName), QStringLiteral("DialogHint"));
        mark->setAlignment(Qt::AlignCenter);
        marks->addWidget(mark, 0, i);
        marks->setColumnStretch(i, 1);
        m_marks << mark;
    }
    sizeLayout->addLayout(marks);

    m_explanation = label(QString(), QStringLiteral("DialogSubtitle"));
    m_explanation->setWordWrap(true);
    m_caution = label(QString(), QStringLiteral("DialogHint"));
    m_caution->setWordWrap(true);
    sizeLayout->addWidget(m_explanation);
    sizeLayout->addWidget(m_caution);

    auto *targetRow = new QHBoxLayout;
    targetRow->setSpacing(8);
    targetRow->addWidget(label(ui("Нужно не больше:"), QStringLiteral("DialogHint")));
    m_ui.target = new QDoubleSpinBox;
    m_ui.target->setObjectName(QStringLiteral("ScanSpin"));
    m_ui.target->setRange(0.1, 4096.0);
    m_ui.target->setDecimals(1);
    m_ui.target->setSingleStep(0.5);
    m_ui.target->setSuffix(ui(" МБ"));
    targetRow->addWidget(m_ui.target);
    m_ui.fit = dialogButton(ui("Подобрать"), QStringLiteral("SecondaryDialogButton"));
    targetRow->addWidget(m_ui.fit);
    targetRow->addStretch();
    sizeLayout->addLayout(targetRow);
    layout->addWidget(sizeGroup);

    m_ui.advanced = new QToolButton;
    m_ui.advanced->setObjectName(QStringLiteral("ScanRefreshButton"));
    m_ui.advanced->setText(ui("Расширенные"));
    m_ui.advanced->setCheckable(true);
    m_ui.advanced->setArrowType(Qt::RightArrow);
    m_ui.advanced->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_ui.advanced->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(m_ui.advanced);

    m_ui.details = new QGroupBox(ui("Тонкие настройки"));
    m_ui.details->setObjectName(QStringLiteral("ScanGroupBox"));
    m_ui.details->hide();
    auto *form = new QFormLayout(m_ui.details);
    form->setLabelAlignment(Qt::AlignLeft);
    m_ui.dpi = new QComboBox;
    m_ui.dpi->setObjectName(QStringLiteral("ScanCombo"));
    // Every resolution a stage or a search preset uses is offered, so a
    // variant the search chose is shown, and saved, exactly as forecast.
    for (int dpi : compression::detailResolutions())
        m_ui.dpi->addItem(ui("%1 dpi").arg(dpi), dpi);
    form->addRow(ui("Разрешение изображений:"), m_ui.dpi);
    auto *qualityRow = new QHBoxLayout;
    m_ui.quality = new QSlider(Qt::Horizontal);
    m_ui.quality->setObjectName(QStringLiteral("ScanSlider"));
    // applyOptionsToControls clamps to the same bounds; a quality outside them is shown, and then
    // written, as 10 or 90.
    m_ui.quality->setRange(10, 90);
    m_qualityNumber = label(QString(), QStringLiteral("DialogHint"));
    qualityRow->addWidget(m_ui.quality, 1);
    qualityRow->addWidget(m_qualityNumber);
    form->addRow(ui("JPEG качество:"), qualityRow);
    const auto checkBox = [form](const QString &text) {
        auto *box = new QCheckBox(text);
        box->setObjectName(QStringLiteral("ScanCheckBox"));
        form->addRow(QString(), box);
        return box;
    };
    m_ui.grayscale = checkBox(ui("Перевести изображения в оттенки серого"));
    m_ui.smallImages = checkBox(ui("Пережимать даже небольшие изображения"));
    m_ui.rasterize = checkBox(
        ui("Сжимать как изображение (меньше размер, но без редактируемого текстового слоя)"));
    m_ui.monochrome = checkBox(ui("Монохромный режим для чёрно-белых документов"));
    m_ui.hint = label(QString(), QStringLiteral("DialogHint"));
    m_ui.hint->setWordWrap(true);
    form->addRow(QString(), m_ui.hint);
    layout->addWidget(m_ui.details);

    m_ui.forecast = label(QString(), QStringLiteral("DialogHint"));
    m_ui.forecast->setWordWrap(true);
    layout->addWidget(m_ui.forecast);

    auto *buttons = new QHBoxLayout;
    m_ui.saveDefaults
        = dialogButton(ui("Сохранить как дефолтные"), QStringLiteral("SecondaryDialogButton"));
    m_ui.estimate = dialogButton(ui("Оценить размер"), QStringLiteral("SecondaryDialogButton"));
    m_ui.cancel = dialogButton(ui("Отмена"), QStringLiteral("SecondaryDialogButton"));
    m_ui.save = dialogButton(ui("Сохранить"), QStringLiteral("PrimaryDialogButton"));
    m_ui.save->setDefault(true);
    buttons->addWidget(m_ui.saveDefaults);
    buttons->addWidget(m_ui.estimate);
    buttons->addStretch();
    buttons->addWidget(m_ui.cancel);
    buttons->addWidget(m_ui.save);
    layout->addLayout(buttons);

    // The cover is a child of the window but in no layout, so beginWork and resizeEvent have to
    // size it by hand.
    m_ui.overlay = new QFrame(this);
    m_ui.overlay->setObjectName(QStringLiteral("CompressionBusyOverlay"));
    m_ui.overlay->setStyleSheet(QStringLiteral(
        "QFrame#CompressionBusyOverlay {background: rgba(248, 250, 252, 214);border-radius: "
        "14px;}"));
    m_ui.overlay->hide();
    auto *coverLayout = new QVBoxLayout(m_ui.overlay);
    coverLayout->setContentsMargins(24, 24, 24, 24);
    coverLayout->setSpacing(12);
    coverLayout->addStretch();
    m_ring = new BusyRing;
    m_ring->setFixedSize(54, 54);
    coverLayout->addWidget(m_ring, 0, Qt::AlignHCenter);
    m_ui.overlayText = label(QString(), QStringLiteral("DialogTitle"));
    m_ui.overlayText->setAlignment(Qt::AlignCenter);
    m_ui.overlayText->setWordWrap(true);
    coverLayout->addWidget(m_ui.overlayText);
    // Long work stops from here: the search's process is killed, a forecast
    // or the copy ends at its next page.
    m_ui.overlayCancel = dialogButton(ui("Остановить"), QStringLiteral("SecondaryDialogButton"));
    // Enter while the cover shows must not stop the work by accident.
    m_ui.overlayCancel->setAutoDefault(false);
    coverLayout->addWidget(m_ui.overlayCancel, 0, Qt::AlignHCenter);
    coverLayout->addStretch();
}

void CompressionDialog::connectControls()
{
    // Moving the slider replaces the detail values with those of the stage. The order counts:
    // refreshOptionHints writes the notice that the forecast is out of date, and
    // showCachedForecast then replaces it when the cache knows these options.
    connect(m_ui.stage, &QSlider::valueChanged, this, [this](int v) {
        m_applyingStage = true;
        applyOptionsToControls(compression::stageOptions(v));
        m_applyingStage = false;
        showStage(v);
        refreshOptionHints();
        showCachedForecast();
    });
    // A change by hand titles the window as custom even if it lands on a stage's exact values, and
    // leaves the slider where it is. The title returns with the next slider move or with a chosen
    // variant that matches a stage.
    const auto detailChanged = [this] {
        if (!m_applyingStage)
            showCustomStage();
        refreshOptionHints();
        showCachedForecast();
    };
    connect(m_ui.dpi, &QComboBox::currentIndexChanged, this, detailChanged);
    connect(m_ui.quality, &QSlider::valueChanged, this, detailChanged);
    for (QCheckBox *box : { m_ui.grayscale, m_ui.smallImages, m_ui.rasterize, m_ui.monochrome })
        connect(box, &QCheckBox::toggled, this, detailChanged);
    // Once a search has answered, a new limit picks again from the cache at once, which overwrites
    // detail values set by hand. With an empty cache it changes nothing but the number.
    connect(m_ui.target, &QDoubleSpinBox::valueChanged, this, [this] {
        if (m_estimatesReady && !m_applyingEstimate)
            applyCachedEstimate(true);
    });
    connect(m_ui.advanced, &QToolButton::toggled, this, [this](bool checked) {
        m_ui.advanced->setArrowType(checked ? Qt::DownArrow : Qt::RightArrow);
        m_ui.details->setVisible(checked);
        adjustSize();
    });
    connect(m_ui.browse, &QPushButton::clicked, this, &CompressionDialog::browseOutputPath);
    connect(m_ui.fit, &QPushButton::clicked, this, [this] { startTargetSearch(true); });
    connect(m_ui.estimate, &QPushButton::clicked, this, &CompressionDialog::estimateCurrentOptions);
    connect(m_ui.saveDefaults, &QPushButton::clicked, this,
        &CompressionDialog::saveCompressionDefaults);
    connect(m_ui.cancel, &QPushButton::clicked, this, &CompressionDialog::reject);
    connect(m_ui.save, &QPushButton::clicked, this, &CompressionDialog::onSaveClicked);
    connect(m_ui.overlayCancel, &QPushButton::clicked, this, &CompressionDialog::cancelWork);
    connect(&m_ring->timer, &QTimer::timeout, m_ring, [ring = m_ring] { ring->tick(); });
}

PdfDocument::CompressionOptions CompressionDialog::shownOptions() const
{
    // The estimate, the saved defaults and the copy read their options here, so what the controls
    // show is what gets used. The resolution is that of the list entry, which may differ from a
    // stored value the list lacks.
    Options o;
    o.imageDpi = m_ui.dpi->currentData().toInt();
    o.jpegQuality = m_ui.quality->value();
    o.grayscale = m_ui.grayscale->isChecked();
    o.recompressSmallImages = m_ui.smallImages->isChecked();
    o.rasterizePages = m_ui.rasterize->isChecked();
    o.monochrome = m_ui.monochrome->isChecked();
    return o;
}

bool CompressionDialog::openResultWanted() const
{
    return m_ui.openResult && m_ui.openResult->isChecked();
}

bool CompressionDialog::isWorking() const
{
    return m_work != Work::None;
}

void CompressionDialog::applyOptionsToControls(const PdfDocument::CompressionOptions &options)
{
    // With the signals of the six controls blocked, detailChanged cannot run on a half-applied
    // set. In return the title, hints and forecast stay as they were, and the callers refresh
    // them.
    const QSignalBlocker b1(m_ui.dpi), b2(m_ui.quality), b3(m_ui.grayscale), b4(m_ui.smallImages),
        b5(m_ui.rasterize), b6(m_ui.monochrome);
    int best = 0;
    for (int i = 0; i < m_ui.dpi->count(); ++i) {
        const int d = m_ui.dpi->itemData(i).toInt();
        if (d == options.imageDpi) {
            best = i;
            break;
        }
        // Looks for the nearest entry when none is equal. The list rises and the comparison is
        // strict, so a tie keeps the lower one: 110 between entries of 100 and 120 selects 100.
        if (std::abs(d - options.imageDpi)
            < std::abs(m_ui.dpi->itemData(best).toInt() - options.imageDpi))
            best = i;
    }
    m_ui.dpi->setCurrentIndex(best);
    m_ui.quality->setValue(std::clamp(options.jpegQuality, 10, 90));
    m_ui.grayscale->setChecked(options.grayscale);
    m_ui.smallImages->setChecked(options.recompressSmallImages);
    m_ui.rasterize->setChecked(options.rasterizePages);
    m_ui.monochrome->setChecked(options.monochrome);
}

void CompressionDialog::showStage(int index)
{
    // Changes texts and colours and does not move the slider. restyleStageMarks highlights by the
    // slider's own position, so the slider must already stand on this stage.
    const StageUi &s = stageUi(index);
    m_ui.stageTitle->setText(ui(s.title));
    m_ui.badge->setText(ui(s.shortName));
    m_ui.badge->setStyleSheet(
        QStringLiteral("font-weight:700; color:%1; background:%2; border-radius:10px; "
                       "padding:5px 10px;")
            .arg(QLatin1String(s.accent), QLatin1String(s.background)));
    m_explanation->setText(ui(s.explanation));
    m_caution->setText(ui(s.caution));
    m_caution->setStyleSheet(QStringLiteral("color:%1;").arg(QLatin1String(s.accent)));
    restyleStageMarks();
}

void CompressionDialog::showCustomStage()
{
    m_ui.stageTitle->setText(ui("Пользовательские настройки"));
    m_ui.badge->setText(QStringLiteral("Custom"));
    m_ui.badge->setStyleSheet(
        QStringLiteral("font-weight:700; color:#1d4ed8; background:#dbeafe; border-radius:10px; "
                       "padding:5px 10px;"));
    m_explanation->setText(ui("Используются значения из раздела «Расширенные»."));
    m_caution->setText(ui("После изменения тонких настроек прогноз лучше пересчитать."));
    m_caution->setStyleSheet(QStringLiteral("color:#1d4ed8;"));
    restyleStageMarks();
}

void CompressionDialog::showStageOrCustom(const PdfDocument::CompressionOptions &options)
{
    // The slider may stand on a stage that is merely the nearest. Rasterised colour pages of 200
    // dpi at quality 76 put it on stage 1, but that stage has quality 75, so the title says
    // custom.
    const int stage = m_ui.stage->value();
    if (compression::sameOptions(compression::stageOptions(stage), options))
        showStage(stage);
    else
        showCustomStage();
}

void CompressionDialog::restyleStageMarks()
{
    const int v = m_ui.stage->value();
    for (int i = 0; i < m_marks.size(); ++i) {
        const StageUi &s = stageUi(i);
        m_marks.at(i)->setStyleSheet(
            QStringLiteral("font-size:11px; font-weight:%1; color:%2; padding:3px 2px; "
                           "border-radius:6px; background:%3;")
                .arg(i == v ? 700 : 500)
                .arg(QLatin1String(s.accent),
                    i == v ? QLatin1String(s.background) : QLatin1String("transparent")));
    }
}

void CompressionDialog::refreshOptionHints()
{
    m_qualityNumber->setText(QString::number(m_ui.quality->value()));
    // Replaces whatever forecast stands there, so a caller with a figure to show must write it
    // after this call.
    m_ui.forecast->setText(ui("Прогноз размера: настройки изменились, пересчитайте."));
    QStringList lines { ui("Тонкие настройки применяются к выбранному уровню сжатия.") };
    if (m_sourceBytes > 0)
        lines << ui("Исходный размер: %1").arg(formatFileSize(m_sourceBytes));
    lines << (m_ui.rasterize->isChecked()
            ? ui("В этом режиме страницы будут записаны как изображения: файл обычно "
                 "меньше, но текстовый слой не сохраняется.")
            : ui("В этом режиме текстовый слой сохраняется, сжимаются только встроенные "
                 "изображения."));
    if (m_ui.monochrome->isChecked())
        lines << ui("Монохромный режим особенно хорошо сжимает чёрный текст и таблицы, но "
                    "убирает цвет.");
    m_ui.hint->setText(lines.join(QLatin1Char('\n')));
}

QString CompressionDialog::limitText() const
{
    return QString::number(m_ui.target->value(), 'f', 1);
}

void CompressionDialog::showCachedForecast()
{
    if (!m_estimatesReady)
        return;
    // The figure holds for exactly these options, so a difference in one field, such as quality 54
    // against 55, leaves the notice from refreshOptionHints in place.
    const Options shown = shownOptions();
    for (const compression::CachedEstimate &e : std::as_const(m_cache)) {
        if (compression::sameOptions(e.options, shown)) {
            m_ui.forecast->setText(ui("Прогноз выбранного уровня: около %1%2.")
                                       .arg(formatFileSize(e.bytes), sampledText(e.sampled))
                + QLatin1Char('\n')
                + ui("Лимит: %1 МБ. Подбор уже посчитан, повторный запуск не нужен.")
                      .arg(limitText()));
            return;
        }
    }
}

void CompressionDialog::showChosenVariant(
    const compression::CachedEstimate &chosen, bool matched, bool reused, bool withClosingLine)
{
    m_applyingEstimate = true;
    {
        // With its signal live, the slider would apply the plain values of its stage. The chosen
        // variant may lie between stages, so its own options are applied after the slider has
        // moved.
        const QSignalBlocker block(m_ui.stage);
        m_ui.stage->setValue(compression::stageForOptions(chosen.options));
    }
    applyOptionsToControls(chosen.options);
    m_applyingEstimate = false;
    showStageOrCustom(chosen.options);
    // This resets the forecast text, so it has to come before the lines below are set.
    refreshOptionHints();

    QStringList lines;
    if (matched) {
        lines << ui("Подобрано под лимит %1 МБ: %2.").arg(limitText(), chosen.label)
              << ui("Прогноз итогового размера: около %1%2.")
                     .arg(formatFileSize(chosen.bytes), sampledText(chosen.sampled));
    } else {
        lines << ui("Даже самый жёсткий режим не укладывается в %1 МБ.").arg(limitText())
              << ui("Выбран минимальный найденный вариант: %1, около %2%3.")
                     .arg(chosen.label, formatFileSize(chosen.bytes), sampledText(chosen.sampled));
    }
    // Gives one warning at most, with the loss of colour first. A variant of 72 dpi at quality 28
    // warns by its resolution, while 120 dpi at quality 42 passes without one.
    if (chosen.options.monochrome)
        lines << ui("Внимание: выбран монохромный режим, цвет будет удалён.");
    else if (chosen.options.imageDpi <= 80 || chosen.options.jpegQuality <= 25)
        lines << ui("Внимание: качество будет заметно снижено ради размера.");
    if (withClosingLine) {
        lines << (reused ? ui("Повторный подбор не запускался: использованы уже посчитанные "
                              "варианты.")
                         : ui("Варианты сжатия посчитаны и сохранены для этого окна."));
    }
    m_ui.forecast->setText(lines.join(QLatin1Char('\n')));
}

bool CompressionDialog::applyCachedEstimate(bool reused)
{
    // Returning true means a variant is on screen, not that it fits: when nothing fits, the
    // smallest is shown and the fit button still starts no process. False comes back when the
    // cache holds nothing to show.
    if (!m_estimatesReady || m_cache.isEmpty())
        return false;
    const compression::Pick pick
        = compression::pickEstimate(m_cache, compression::targetBytes(m_ui.target->value()));
    if (pick.index < 0)
        return false;
    showChosenVariant(m_cache.at(pick.index), pick.matched, reused, true);
    return true;
}

// Every control of the dialog, while work runs behind the cover and after.
void CompressionDialog::setControlsEnabled(bool on)
{
    // Disabling the details box takes its child controls with it. The cover's button is not in the
    // list, so it can still stop the work.
    for (QWidget *w : std::initializer_list<QWidget *> { m_ui.fit, m_ui.estimate, m_ui.saveDefaults,
             m_ui.save, m_ui.cancel, m_ui.path, m_ui.browse, m_ui.target, m_ui.stage, m_ui.advanced,
             m_ui.details, m_ui.openResult })
        if (w)
            w->setEnabled(on);
}

void CompressionDialog::beginWork(Work work, const QString &text)
{
    // Does not check for work already running; that is left to the callers. The stop button is
    // enabled again because cancelWork disables it, and without that a second job could not be
    // stopped from the cover.
    m_work = work;
    setControlsEnabled(false);
    m_ui.overlay->setGeometry(rect().adjusted(10, 10, -10, -10));
    m_ui.overlayText->setText(text);
    m_ui.overlayCancel->setEnabled(true);
    m_ui.overlay->raise();
    m_ui.overlay->show();
    m_ring->timer.start(45);
    m_ring->show();
}

void CompressionDialog::endWork()
{
    m_work = Work::None;
    // A disabled widget cannot take the focus, so the controls come back before the save button is
    // given it.
    setControlsEnabled(true);
    // The cover's button had the focus: Enter saves from here on, as the
    // default button promises, instead of pressing whatever follows it.
    const bool coverHadFocus = m_ui.overlay->isAncestorOf(focusWidget());
    m_ring->timer.stop();
    m_ring->hide();
    m_ui.overlay->hide();
    if (coverHadFocus || !focusWidget())
        m_ui.save->setFocus();
    // Drops the window's hold on the flag, so a later stop or close has no old job to signal.
    // workFinished goes out before the callers write their result text, so a directly connected
    // slot still finds the previous forecast.
    m_cancel.reset();
    emit workFinished();
}

void CompressionDialog::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    m_ui.overlay->setGeometry(rect().adjusted(10, 10, -10, -10));
}

void CompressionDialog::cancelWork()
{
    // This merely asks for the stop: the cover stays until the finish handler of the job calls
    // endWork. The disabled button shows that the request was taken.
    m_ui.overlayCancel->setEnabled(false);
    if (m_cancel)
        m_cancel->store(true);
    if (m_search && m_search->state() != QProcess::NotRunning) {
        // Set before the kill, because a killed process ends as a crash and the finish handler
        // needs the flag to report a stop instead.
        m_searchStopped = true;
        m_search->kill();
    }
}

void CompressionDialog::reject()
{
    // Closing mid-work stops it: the search's process is killed by the
    // destructor, a forecast or copy on the pool ends at its next page.
    if (m_cancel)
        m_cancel->store(true);
    QDialog::reject();
}

void CompressionDialog::startTargetSearch(bool preferCache)
{
    if (preferCache && applyCachedEstimate(true))
        return;
    if (!m_document)
        return;
    const qint64 target = compression::targetBytes(m_ui.target->value());
    beginWork(Work::Search, ui("Анализ документа..."));
    m_ui.forecast->setText(ui("Подбираю настройки под лимит %1 МБ...").arg(limitText()));
    // Saving the copy below blocks this thread, so the cover is painted first. User input stays
    // queued, which keeps a click from starting anything in the middle of this method. Other
    // events still run, hence the check that follows.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (m_work != Work::Search)
        return; // closed meanwhile

    // A private folder: nobody else can guess or replace the copy the
    // search reads.
    m_searchFolder = std::make_unique<QTemporaryDir>(
        QDir(QDir::tempPath()).filePath(QStringLiteral("qorl-compress-XXXXXX")));
    // An invalid folder gives an empty name, so the test below handles a missing folder and a
    // failed copy alike. The search runs in another process and cannot see m_document, so it gets
    // a file.
    const QString copy = m_searchFolder->isValid()
        ? m_searchFolder->filePath(QStringLiteral("document.pdf"))
        : QString();
    if (copy.isEmpty() || !m_document->saveCopy(copy)) {
        m_searchFolder.reset();
        endWork();
        m_ui.forecast->setText(ui("Не удалось подготовить документ для подбора."));
        return;
    }

    // This property can name a separate worker program. Without one the program starts its own
    // executable again, with the first argument below asking for the search.
    const QVariant configured = qApp->property(compression::kWorkerProgramProperty);
    const QString program = configured.toString().isEmpty()
        ? QCoreApplication::applicationFilePath()
        : configured.toString();
    auto *process = new QProcess(this);
    m_search = process;
    m_searchTimedOut = false;
    m_searchStopped = false;
    // The answer is JSON on standard output and error text comes on standard error; merged, a
    // single warning line would spoil the parse.
    process->setProcessChannelMode(QProcess::SeparateChannels);
    connect(process, &QProcess::finished, this, &CompressionDialog::onTargetSearchFinished);
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // A crash or a kill ends in `finished` too, which reports it.
        if (error == QProcess::FailedToStart)
            onTargetSearchError();
    });
    bool ok = false;
    // A property that is missing, not a number, zero or negative gives the default, since a timer
    // of 0 would kill the process as soon as events run.
    int timeout = qApp->property(kFitTimeoutProperty).toInt(&ok);
    if (!ok || timeout <= 0)
        timeout = kDefaultFitTimeoutMs;
    // The timer belongs to the process object and is deleted with it, so one left from an earlier
    // search cannot kill the next process. It starts before the process, so starting up counts
    // against the limit.
    m_searchTimer = new QTimer(process);
    m_searchTimer->setSingleShot(true);
    connect(m_searchTimer, &QTimer::timeout, process, [this, process] {
        m_searchTimedOut = true;
        process->kill();
    });
    m_searchTimer->start(timeout);
    // The arguments go as a list without a shell, so a space in the path needs no quoting. The
    // limit goes in bytes: 5.0 MB is passed as 5242880.
    process->start(
        program, { QStringLiteral("--qorl-compression-fit"), copy, QString::number(target) });
}

void CompressionDialog::endSearch()
{
    // Shared end of a search that finished or could not start. It drops the process and its
    // output, so anything still needed must be read before. deleteLater is needed because this
    // runs inside a signal of that same process.
    if (m_search) {
        m_search->disconnect(this);
        m_search->deleteLater();
    }
    m_search = nullptr;
    m_searchFolder.reset();
    endWork();
}

void CompressionDialog::onTargetSearchError()
{
    endSearch();
    m_ui.forecast->setText(ui("Не удалось запустить процесс подбора."));
}

void CompressionDialog::onTargetSearchFinished(int exitCode, QProcess::ExitStatus status)
{
    QProcess *process = m_search;
    if (!process)
        return;
    const QByteArray out = process->readAllStandardOutput();
    const QString err = QString::fromUtf8(process->readAllStandardError()).trimmed();
    const bool timedOut = m_searchTimedOut, stopped = m_searchStopped;
    endSearch();
    const QString failed = ui("Не удалось подобрать настройки: %1");

    // A stop and a timeout are tested before the exit code, since both kill the process and would
    // otherwise be reported as an error of the search.
    if (stopped) {
        m_ui.forecast->setText(ui("Подбор остановлен."));
        return;
    }
    if (timedOut) {
        m_ui.forecast->setText(failed.arg(ui("подбор не уложился в отведённое время")));
        return;
    }
    if (exitCode != 0 || status == QProcess::CrashExit) {
        m_ui.forecast->setText(
            failed.arg(!err.isEmpty() ? err : ui("процесс подбора завершился с ошибкой")));
        return;
    }
    const QJsonDocument json = QJsonDocument::fromJson(out.trimmed());
    // Output that is not JSON gives an empty object, whose lookups return empty values, so reading
    // the fields needs no separate guard.
    const QJsonObject answer = json.object();
    if (!json.isObject() || !answer.value(QStringLiteral("ok")).toBool()) {
        const QString error = answer.value(QStringLiteral("error")).toString();
        m_ui.forecast->setText(
            failed.arg(!error.isEmpty() ? error : ui("некорректный ответ процесса подбора")));
        return;
    }
    // A failed or stopped search has returned before this point, so it leaves the earlier cache in
    // use.
    m_cache = compression::cachedEstimates(answer);
    m_estimatesReady = !m_cache.isEmpty();
    // The limit box was disabled during the search, so this stores the limit that was searched
    // for. It is stored even when the best variant exceeds it.
    const auto storeTarget = [this] {
        QSettings settings;
        settings.beginGroup(QLatin1String(kSettingsGroup));
        settings.setValue(QStringLiteral("targetMb"), m_ui.target->value());
    };
    if (m_estimatesReady) {
        // Picks from the list here; the answer's own choice is read only when the list has no
        // usable entry.
        applyCachedEstimate(false);
        storeTarget();
        return;
    }
    // Without a usable list the answer's single choice is shown. Nothing is cached then: the
    // closing line is left out, the fit button starts a new process, and a changed limit does not
    // pick again.
    compression::CachedEstimate chosen;
    chosen.label = answer.value(QStringLiteral("label")).toString();
    bool parsed = false;
    chosen.bytes = answer.value(QStringLiteral("bytes")).toString().toLongLong(&parsed, 10);
    if (!parsed)
        chosen.bytes = 0;
    chosen.sampled = answer.value(QStringLiteral("sampled")).toBool();
    chosen.options
        = compression::optionsFromJson(answer.value(QStringLiteral("options")).toObject());
    if (chosen.bytes <= 0) {
        m_ui.forecast->setText(
            ui("Не удалось подобрать настройки: некорректный размер результата."));
        return;
    }
    showChosenVariant(chosen, answer.value(QStringLiteral("matchedTarget")).toBool(), false, false);
    storeTarget();
}

void CompressionDialog::estimateCurrentOptions()
{
    if (!m_document || isWorking())
        return;
    const Options options = shownOptions();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    beginWork(Work::Estimate, ui("Считаю прогноз размера..."));
    m_ui.forecast->setText(ui("Считаю прогноз размера..."));

    auto *watcher = new QFutureWatcher<EstimateResult>(this);
    // The handler is connected before setFuture, so a task that ends quickly is still reported. It
    // runs in the window's thread, because the window is its context.
    connect(watcher, &QFutureWatcher<EstimateResult>::finished, this, [this, watcher, options] {
        const EstimateResult r = watcher->result();
        watcher->deleteLater();
        endWork();
        if (r.cancelled) {
            m_ui.forecast->setText(ui("Прогноз остановлен."));
            return;
        }
        QStringList lines;
        if (!options.rasterizePages) {
            // Re-encoding is not forecast: say plainly what the figure is.
            lines << (r.bytes > 0 ? ui("Текущий размер файла: %1. Для режима с сохранением "
                                       "объектов прогноз не считается.")
                                        .arg(formatFileSize(r.bytes))
                                  : ui("Не удалось посчитать текущие настройки: %1").arg(r.error));
        } else if (r.bytes <= 0) {
            lines << ui("Не удалось посчитать текущие настройки: %1").arg(r.error);
        } else {
            lines << ui("Прогноз текущих настроек: около %1%2.")
                         .arg(formatFileSize(r.bytes), sampledText(r.sampled));
        }
        if (r.minimum.bytes > 0) {
            lines << ui("Минимальный прогноз: около %1, режим: %2%3.")
                         .arg(formatFileSize(r.minimum.bytes), r.minimum.label,
                             sampledText(r.minimum.sampled));
        }
        if (!options.rasterizePages)
            lines << ui("Для режима с сохранением объектов это ориентир: итоговый размер "
                        "зависит от внутренних ресурсов PDF.");
        else if (options.monochrome)
            lines << ui("Монохромный режим обычно самый маленький, но убирает цвет.");
        else
            lines << ui("Растровый режим уменьшает файл ценой удаления редактируемого "
                        "текстового слоя.");
        m_ui.forecast->setText(lines.join(QLatin1Char('\n')));
    });
    // Captures shared references and copies and not the window, which may be destroyed while this
    // runs. The result waits in the future for the watcher.
    watcher->setFuture(QtConcurrent::run([document = m_document, cancel = m_cancel, options] {
        EstimateResult r;
        r.bytes = document->estimateCompressedSize(options, &r.sampled, cancel);
        // The error text is read at once, before the second estimate works on the same document.
        if (r.bytes <= 0)
            r.error = document->lastError();
        if (!cancel->load())
            r.minimum = document->estimateMinimumCompressedSize(cancel);
        // Read last, so a stop during either estimate discards both figures, the finished one too.
        r.cancelled = cancel->load();
        return r;
    }));
}

void CompressionDialog::browseOutputPath()
{
    QString start = m_ui.path->text().trimmed();
    if (start.isEmpty())
        start = m_outputPath;
    const QString chosen
        = m_prompts.saveFileName(this, ui("Сохранить сжатый PDF"), start, ui("PDF файлы (*.pdf)"));
    if (chosen.isEmpty())
        return;
    m_ui.path->setText(withPdfExtension(chosen));
}

void CompressionDialog::saveCompressionDefaults()
{
    // The keys and the group must match those the constructor reads. Stored are the values shown,
    // so a resolution that was replaced by the nearest entry is saved as that entry.
    const Options o = shownOptions();
    {
        QSettings settings;
        settings.beginGroup(QLatin1String(kSettingsGroup));
        settings.setValue(QStringLiteral("imageDpi"), o.imageDpi);
        settings.setValue(QStringLiteral("jpegQuality"), o.jpegQuality);
        settings.setValue(QStringLiteral("grayscale"), o.grayscale);
        settings.setValue(QStringLiteral("recompressSmallImages"), o.recompressSmallImages);
        settings.setValue(QStringLiteral("rasterizePages"), o.rasterizePages);
        settings.setValue(QStringLiteral("monochrome"), o.monochrome);
    }
    {
        QSettings settings;
        settings.beginGroup(QLatin1String(kSettingsGroup));
        settings.setValue(QStringLiteral("targetMb"), m_ui.target->value());
    }
    QPushButton *button = m_ui.saveDefaults;
    button->setText(ui("Дефолтные сохранены"));
    // The button is the context of the timer: if the window is gone within the 1.4 seconds, the
    // call is dropped and does not touch a deleted button.
    QTimer::singleShot(1400, button, [button] { button->setText(ui("Сохранить как дефолтные")); });
}

QString CompressionDialog::savedMessage(const QString &path, qint64 bytes, qint64 sourceBytes)
{
    QString message = ui("Сжатый PDF сохранён: %1").arg(QFileInfo(path).fileName());
    // The share needs both sizes; with one unknown the message names the file alone. Working in
    // double keeps the fraction: 2500000 of 10000000 bytes gives 25.0.
    if (sourceBytes > 0 && bytes > 0) {
        message += ui(" (%1, %2% от исходного)")
                       .arg(formatFileSize(bytes))
                       .arg(QString::number(double(bytes) * 100.0 / double(sourceBytes), 'f', 1));
    }
    return message;
}

void CompressionDialog::onSaveClicked()
{
    if (!m_document || isWorking())
        return;
    const QString title = ui("Сжатый PDF");
    QString path = m_ui.path->text().trimmed();
    if (path.isEmpty()) {
        m_prompts.info(this, title, ui("Укажите файл результата."));
        return;
    }
    // The name is completed before the check for an existing file, so the question concerns the
    // file that will be written, and the box shows that name too.
    path = withPdfExtension(path);
    m_ui.path->setText(path);
    if (QFileInfo::exists(path)
        && !m_prompts.question(this, title, ui("Файл уже существует. Перезаписать?"),
            ui("Перезаписать"), ui("Отмена")))
        return;

    // The options shown are the ones written; the slider and the forecast
    // play no part.
    const Options options = shownOptions();
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    beginWork(Work::Compress, ui("Сжатие PDF..."));
    auto *watcher = new QFutureWatcher<CompressResult>(this);
    // There are three ends: a stop shows its text in the forecast line, a failure opens a message,
    // and both leave the window open to try again; success closes it.
    connect(watcher, &QFutureWatcher<CompressResult>::finished, this, [this, watcher, path] {
        const CompressResult r = watcher->result();
        watcher->deleteLater();
        endWork();
        if (r.cancelled) {
            m_ui.forecast->setText(r.error);
            return;
        }
        if (!r.ok) {
            m_prompts.info(
                this, ui("Ошибка экспорта"), ui("Не удалось сжать PDF:\n%1").arg(r.error));
            return;
        }
        // Stored before accept, so path and size are in place when the window reports that it
        // closed. The size is read from the disk, not from the forecast.
        m_writtenPath = QFileInfo(path).absoluteFilePath();
        m_writtenBytes = QFileInfo(path).size();
        accept();
    });
    watcher->setFuture(QtConcurrent::run([document = m_document, cancel = m_cancel, options, path] {
        CompressResult r;
        r.ok = document->compressTo(path, options, cancel);
        // The flag counts only after a failure: a copy completed before the stop was noticed is
        // reported as saved.
        if (!r.ok) {
            r.error = document->lastError();
            r.cancelled = cancel->load();
        }
        return r;
    }));
}
