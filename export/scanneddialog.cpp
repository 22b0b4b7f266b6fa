/*
 * Builds the scan settings window and turns what its controls show into a ScannedPdfExportOptions.
 * The constructor fills every control from the starting options and only then connects the
 * signals, so filling them draws nothing. After that each change of an effect setting runs
 * refreshPreview, which collects the values through options() and hands them to the preview
 * function. storeDefaults uses the same options(), so preview, stored defaults and final result
 * agree. The small factories above the class set the range or list before the value, which is how
 * stored numbers outside it are corrected.
 */
#include "export/scanneddialog.h"

#include "app/dialogkit.h"
#include "app/filenames.h"
#include "app/prompts.h"
#include "app/translation.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// setValue clamps to the range set just before it, so a stored darkness of 70 on a slider with
// maximum 50 shows 50, and options() then returns 50.
QSlider *effectSlider(int maximum, int value)
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QStringLiteral("ScanSlider"));
    slider->setTickPosition(QSlider::NoTicks);
    slider->setRange(0, maximum);
    slider->setValue(value);
    return slider;
}

// Each item carries its number as item data, and selection goes by that number, not by the text. A
// wanted value missing from the list selects fallbackIndex: a stored 250 dpi is not offered,
// findData returns -1, and index 2 (200 dpi) is chosen.
QComboBox *numberCombo(const QList<QPair<QString, int>> &items, int wanted, int fallbackIndex)
{
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("ScanCombo"));
    for (const auto &item : items)
        combo->addItem(item.first, item.second);
    const int index = combo->findData(wanted);
    combo->setCurrentIndex(index >= 0 ? index : fallbackIndex);
    return combo;
}

// The value goes in last because setValue clamps to the range and rounds to the decimals in force:
// with maximum 12 and one decimal, a stored 15 becomes 12.0.
QDoubleSpinBox *spin(double maximum, int decimals, double step, const QString &suffix, double value)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(QStringLiteral("ScanSpin"));
    box->setRange(0, maximum);
    box->setDecimals(decimals);
    box->setSingleStep(step);
    box->setSuffix(suffix);
    box->setValue(value);
    return box;
}

QCheckBox *checkBox(const QString &text, bool checked)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(QStringLiteral("ScanCheckBox"));
    box->setChecked(checked);
    return box;
}

} // namespace

// Trims the name and adds ".pdf" unless it already ends so in either case: "scan" becomes
// "scan.pdf", while "scan.PDF" stays, before the marking word is applied. Empty input comes back
// empty instead of turning into a bare ".pdf". Only browse() calls it here; text typed into the
// field is merely trimmed by options().
QString scannedOutputPath(const QString &typed)
{
    QString path = typed.trimmed();
    if (path.isEmpty())
        return path;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    return withLocalizedPdfSuffix(path, QStringLiteral("scanned"));
}

// Keeps a copy of the starting options for two later uses: options() begins from it, and browse()
// falls back to its path when the field is empty.
ScannedExportDialog::ScannedExportDialog(const ScannedPdfExportOptions &start,
    PreviewMaker preview, Prompts &prompts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
    , m_preview(std::move(preview))
    , m_prompts(prompts)
    , m_start(start)
{
    setObjectName(QStringLiteral("AppDialog"));
    setWindowTitle(QStringLiteral("Сохранить как сканированный PDF"));
    resize(760, 560);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(20, 18, 20, 16);
    root->setSpacing(12);
    root->addWidget(label(QStringLiteral("Сканированный PDF"), QStringLiteral("DialogTitle")));
    QLabel *subtitle = label(QStringLiteral("Создайте растровую копию документа с эффектом "
                                            "сканирования: наклон, затемнение, шум и полосы сканера."),
        QStringLiteral("DialogSubtitle"));
    subtitle->setWordWrap(true);
    root->addWidget(subtitle);

    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    auto *settings = new QVBoxLayout;
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(10);
    settings->addWidget(label(QStringLiteral("Файл результата:"), QStringLiteral("DialogHint")));
    auto *pathRow = new QHBoxLayout;
    m_controls.path = dialogLineEdit(start.outputPath);
    m_controls.browse = dialogButton(QStringLiteral("Обзор..."), QStringLiteral("SecondaryDialogButton"));
    pathRow->addWidget(m_controls.path, 1);
    pathRow->addWidget(m_controls.browse);
    settings->addLayout(pathRow);

    // Stored values reach the run only through the controls, which keep
    // them in range.
    auto *pageGroup = new QGroupBox(QStringLiteral("Страница"));
    pageGroup->setObjectName(QStringLiteral("ScanGroupBox"));
    auto *pageForm = new QFormLayout(pageGroup);
    pageForm->setLabelAlignment(Qt::AlignLeft);
    QList<QPair<QString, int>> dpis;
    for (int dpi : { 100, 150, 200, 300, 400, 600 })
        dpis.append({ QStringLiteral("%1 dpi").arg(dpi), dpi });
    // Fallback index 2 is the 200 dpi entry; reordering or extending the list above means
    // adjusting it.
    m_controls.dpi = numberCombo(dpis, start.dpi, 2);
    // The data are clockwise degrees, as QTransform::rotate takes them later, so a quarter turn to
    // the left is stored as 270 and not as -90.
    m_controls.rotation = numberCombo({ { QStringLiteral("Без поворота"), 0 },
                                          { QStringLiteral("90° вправо"), 90 },
                                          { QStringLiteral("180°"), 180 }, // i18n-ignore
                                          { QStringLiteral("90° влево"), 270 } },
        start.rotation, 0);
    m_controls.margin = spin(12, 1, 0.2, QStringLiteral(" мм"), start.marginMm);
    m_controls.skew = spin(4, 2, 0.05, QStringLiteral("°"), start.maxSkewDegrees);
    // Unticked, scannedPdfTilt gives each page exactly the angle of the skew box, leaning the same
    // way; ticked, that angle is only the limit on either side.
    m_controls.randomize
        = checkBox(QStringLiteral("Случайный наклон для каждой страницы"), start.randomize);
    pageForm->addRow(QStringLiteral("Разрешение:"), m_controls.dpi);
    pageForm->addRow(QStringLiteral("Поворот:"), m_controls.rotation);
    pageForm->addRow(QStringLiteral("Белые поля:"), m_controls.margin);
    pageForm->addRow(QStringLiteral("Наклон ±:"), m_controls.skew);
    pageForm->addRow(m_controls.randomize);
    settings->addWidget(pageGroup);

    auto *effectGroup = new QGroupBox(QStringLiteral("Эффект сканирования"));
    effectGroup->setObjectName(QStringLiteral("ScanGroupBox"));
    auto *effectForm = new QFormLayout(effectGroup);
    effectForm->setLabelAlignment(Qt::AlignLeft);
    // The maxima differ per effect, and these sliders are where the strengths get their upper
    // limits: loadScannedPdfDefaults does not check ranges.
    m_controls.darkness = effectSlider(50, start.darkness);
    m_controls.contrast = effectSlider(60, start.contrast);
    m_controls.noise = effectSlider(40, start.noise);
    m_controls.stripes = effectSlider(80, start.stripes);
    m_controls.verticalStreaks = effectSlider(80, start.verticalStreaks);
    m_controls.edgeShadow = effectSlider(60, start.edgeShadow);
    m_controls.foldedCorner = effectSlider(80, start.foldedCorner);
    m_controls.grayscale = checkBox(QStringLiteral("Чёрно-белый/серый скан"), start.grayscale);
    effectForm->addRow(QStringLiteral("Затемнение:"), m_controls.darkness);
    effectForm->addRow(QStringLiteral("Контраст:"), m_controls.contrast);
    effectForm->addRow(QStringLiteral("Шум бумаги:"), m_controls.noise);
    effectForm->addRow(QStringLiteral("Горизонтальные полосы:"), m_controls.stripes);
    effectForm->addRow(QStringLiteral("Вертикальные полосы:"), m_controls.verticalStreaks);
    effectForm->addRow(QStringLiteral("Тень по краям:"), m_controls.edgeShadow);
    effectForm->addRow(QStringLiteral("Загнутый уголок:"), m_controls.foldedCorner);
    effectForm->addRow(m_controls.grayscale);
    settings->addWidget(effectGroup);
    settings->addStretch();
    body->addLayout(settings, 1);

    auto *card = new QFrame;
    card->setObjectName(QStringLiteral("PreviewCard"));
    // 344 is the 320 pixel preview label plus the 12 pixel margin on both sides; change the three
    // together.
    card->setFixedWidth(344);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(12, 12, 12, 12);
    cardLayout->setSpacing(8);
    cardLayout->addWidget(
        label(QStringLiteral("Предпросмотр текущей страницы"), QStringLiteral("DialogHint")));
    m_controls.preview = label(QString(), QStringLiteral("ScanPreview"));
    // refreshPreview scales to this size, so it must stay fixed: a label that grew with its pixmap
    // would change the target of the next drawing.
    m_controls.preview->setFixedSize(320, 455);
    m_controls.preview->setAlignment(Qt::AlignCenter);
    // The pixmap arrives already fitted; letting the label stretch it would lose the page's
    // proportions.
    m_controls.preview->setScaledContents(false);
    cardLayout->addWidget(m_controls.preview);
    body->addWidget(card);
    root->addLayout(body, 1);

    auto *buttons = new QHBoxLayout;
    m_controls.saveDefaults = dialogButton(
        QStringLiteral("Сохранить как дефолтные"), QStringLiteral("SecondaryDialogButton"));
    m_controls.cancel = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
    m_controls.save = dialogButton(QStringLiteral("Сохранить"), QStringLiteral("PrimaryDialogButton"));
    buttons->addWidget(m_controls.saveDefaults);
    buttons->addStretch();
    buttons->addWidget(m_controls.cancel);
    buttons->addWidget(m_controls.save);
    root->addLayout(buttons);

    connect(m_controls.cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Accepting only closes the dialog with a result code. The controls stay filled, so options()
    // can still be read afterwards.
    connect(m_controls.save, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_controls.browse, &QPushButton::clicked, this, &ScannedExportDialog::browse);
    connect(m_controls.saveDefaults, &QPushButton::clicked, this, &ScannedExportDialog::storeDefaults);
    // The path field is not among these connections, because the effect does not read outputPath
    // and typing a name would only repeat the same picture.
    for (QComboBox *combo : { m_controls.dpi, m_controls.rotation })
        connect(combo, &QComboBox::currentIndexChanged, this, &ScannedExportDialog::refreshPreview);
    for (QDoubleSpinBox *box : { m_controls.margin, m_controls.skew })
        connect(box, &QDoubleSpinBox::valueChanged, this, &ScannedExportDialog::refreshPreview);
    for (QSlider *slider : { m_controls.darkness, m_controls.contrast, m_controls.noise,
             m_controls.stripes, m_controls.verticalStreaks, m_controls.edgeShadow,
             m_controls.foldedCorner })
        connect(slider, &QSlider::valueChanged, this, &ScannedExportDialog::refreshPreview);
    for (QCheckBox *box : { m_controls.randomize, m_controls.grayscale })
        connect(box, &QCheckBox::toggled, this, &ScannedExportDialog::refreshPreview);
    // Puts the first preview off until the event loop runs, so the constructor returns without
    // waiting for it. With this as the context object, the call is dropped if the dialog is
    // destroyed first.
    QTimer::singleShot(0, this, &ScannedExportDialog::refreshPreview);
}

// Starts from m_start, so an option that has no control would pass through unchanged. A new
// control needs its line here as well, or its setting reaches neither the preview nor the stored
// defaults.
ScannedPdfExportOptions ScannedExportDialog::options() const
{
    ScannedPdfExportOptions o = m_start;
    o.outputPath = m_controls.path->text().trimmed();
    // Reads the number attached to the item; currentIndex() would give the position in the list, 2
    // instead of 200.
    o.dpi = m_controls.dpi->currentData().toInt();
    o.rotation = m_controls.rotation->currentData().toInt();
    o.marginMm = m_controls.margin->value();
    o.maxSkewDegrees = m_controls.skew->value();
    o.randomize = m_controls.randomize->isChecked();
    o.darkness = m_controls.darkness->value();
    o.contrast = m_controls.contrast->value();
    o.noise = m_controls.noise->value();
    o.stripes = m_controls.stripes->value();
    o.verticalStreaks = m_controls.verticalStreaks->value();
    o.edgeShadow = m_controls.edgeShadow->value();
    o.foldedCorner = m_controls.foldedCorner->value();
    o.grayscale = m_controls.grayscale->isChecked();
    return o;
}

// Runs the preview function synchronously, so a slider being dragged waits for each picture. The
// counter rises for each call of that function, even when it returns a null picture; without a
// function nothing is counted.
void ScannedExportDialog::refreshPreview()
{
    if (!m_preview)
        return;
    const QImage picture = m_preview(options());
    ++m_previews;
    if (picture.isNull()) {
        // Clearing removes the previous picture, which would otherwise stay and no longer match
        // the settings.
        m_controls.preview->clear();
        return;
    }
    // Fits the picture inside the label without distorting it: 1654 x 2339 comes out 320 wide and
    // about 452 high, a landscape 2339 x 1654 about 320 x 226. Smaller pictures are enlarged in
    // the same way.
    m_controls.preview->setPixmap(QPixmap::fromImage(picture.scaled(
        m_controls.preview->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void ScannedExportDialog::browse()
{
    QString proposal = m_controls.path->text().trimmed();
    // An emptied field still gives the file prompt a starting name, the one the dialog was opened
    // with.
    if (proposal.isEmpty())
        proposal = m_start.outputPath;
    QString chosen = m_prompts.saveFileName(this, QStringLiteral("Сохранить сканированный PDF"),
        proposal, QStringLiteral("PDF файлы (*.pdf)"));
    // An empty answer means no file was chosen, and the field keeps its text.
    if (chosen.isEmpty())
        return;
    m_controls.path->setText(scannedOutputPath(chosen));
}

// Stores the current settings at once and leaves the dialog open, so cancelling afterwards does
// not undo it. The output path is not part of what is saved.
void ScannedExportDialog::storeDefaults()
{
    saveScannedPdfDefaults(options());
    m_controls.saveDefaults->setText(uiTranslate(QStringLiteral("Дефолтные сохранены")));
    QPointer<QPushButton> button = m_controls.saveDefaults;
    // The button shows the confirmation for 1.4 seconds. The dialog may close in that time: the
    // button as context object cancels the call when it is destroyed, and the QPointer check
    // inside guards the same case.
    QTimer::singleShot(1400, button, [button] {
        if (button)
            button->setText(uiTranslate(QStringLiteral("Сохранить как дефолтные")));
    });
}
