/*
 * Builds the scan panel and runs each preview or scan on a thread. A click saves the settings,
 * copies them into a ScanParams and starts a ScanWorker; the worker waits out the delay, calls the
 * back-end, filters the picture and sends one outcome back through queued signals. m_busy is set
 * from the start of a run until that outcome arrives, and keeps the GUI thread's handlers off the
 * back-end. The panel owns the back-end and lends the worker a bare pointer, so the thread has to
 * end before the back-end goes. With a camera, a timer shows live frames.
 */
#include "scan/scantab.h"

#include "app/translation.h"
#include "scan/postprocess.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace {

// The thread sanitizer cannot see the toolkit's own synchronisation (its
// threads are detached and waited for through its own futex-based wait),
// so in a build with it the end of a run and the wait for it are marked
// here; elsewhere these are nothing.
void runEnds(QThread *thread)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_release(thread);
#else
    Q_UNUSED(thread);
#endif
}

void runWaitedFor(QThread *thread)
{
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(thread);
#else
    Q_UNUSED(thread);
#endif
}

// The source text is itself the key for the translation and has to be UTF-8.
QString t(const char *source)
{
    return uiTranslate(QString::fromUtf8(source));
}

// Made without a parent: the widget whose layout takes the label becomes its owner.
QLabel *scanLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setObjectName(QStringLiteral("ScanLabel"));
    return label;
}

// The settings keys of the eleven switches, in the order of ScanParams.
const char *const kSwitchKeys[] = {"geom_corr", "persp_corr", "skew", "structural", "noise_remove", "auto_bright",
                                   "auto_contrast", "white_balance", "denoise", "sharpen", "text_enhance"};
// Matched to kSwitchKeys by index and used by loadSettings when a key is not stored yet. On by
// default are skew, noise_remove, auto_bright, auto_contrast, denoise and text_enhance.
const bool kSwitchDefaults[] = {false, false, true, false, true, true, true, false, true, false, true};

// These ids are the data of the interface list and go into the settings, so they stay the same
// whatever the interface language.
const char kCameraInterface[] = "v4l2";
const char kScannerInterface[] = "sane";

}  // namespace

// The worker --------------------------------------------------------------

ScanWorker::ScanWorker(ScanBackend *backend, const ScanParams &params, bool preview,
                       std::shared_ptr<std::atomic<bool>> cancel)
    : m_backend(backend), m_params(params), m_preview(preview), m_cancel(std::move(cancel))
{
}

// Runs on the worker thread. Each path through it emits either error or finished, exactly once;
// that signal makes the panel leave its busy state and the thread quit, so a new early return has
// to emit one of them too.
void ScanWorker::run()
{
    // A destructor does the marking so that the early returns are covered as well as the normal
    // end.
    struct End {
        ~End() { runEnds(QThread::currentThread()); }
    } end;
    if (!m_backend) {
        emit error(QStringLiteral("No backend"));
        return;
    }
    emit progress(5);
    if (!m_backend->isDeviceOpen()) {
        emit error(t("Устройство не открыто"));
        return;
    }
    // The delay lets the user place the page; it ends early when cancelled.
    if (!m_preview && m_params.delayMs > 0) {
        // Sleeps in steps of 50 ms so that a cancel is noticed within about one step: a delay of
        // 5000 ms is up to 100 sleeps. A preview skips the wait.
        for (int waited = 0; waited < m_params.delayMs && !m_cancel->load(); waited += 50)
            QThread::msleep(50);
    }
    // Also catches a cancel that came before the delay or without one. From here on the flag is
    // not read again; a running scan is stopped through the back-end's cancelScan, which shows up
    // as a null picture.
    if (m_cancel->load()) {
        emit error(t("Сканирование отменено"));
        return;
    }
    emit progress(20);
    QImage image = m_preview ? m_backend->doPreview(m_params) : m_backend->doScan(m_params);
    emit progress(70);
    // A null picture skips the filters and goes straight to the error branch, where the back-end's
    // own reason is preferred to the general text.
    if (!image.isNull())
        image = applyPostProcess(image, m_params);
    emit progress(90);
    if (image.isNull()) {
        const QString why = m_backend->lastError();
        emit error(why.isEmpty() ? t("Сканирование не вернуло изображение") : why);
    } else {
        emit finished(image, m_preview);
    }
    emit progress(100);
}

// The panel ---------------------------------------------------------------

ScanTab::ScanTab(QWidget *parent) : QWidget(parent), m_backend(createScanBackend())
{
    // The order matters: loadSettings needs the widgets, and the refresh opens the first device
    // and rebuilds the resolution list around the choice that loadSettings has just restored.
    buildUi();
    loadSettings();
    onRefreshDevices();
}

ScanTab::~ScanTab()
{
    if (m_poll) {
        m_poll->stop();
        m_poll->deleteLater();
        m_poll = nullptr;
    }
    // A run still going is cancelled and waited for: the worker uses the
    // back-end, which goes with the panel.
    if (m_thread) {
        // This flag ends the delay or stops the worker before it calls the device; cancelScan
        // below is for a call already under way.
        if (m_cancel)
            m_cancel->store(true);
        // The quit connected to the worker's signals is delivered by this thread's event loop,
        // which does not turn while the destructor waits, so it is asked for directly.
        m_thread->quit();
        // Asked again until it ends: a run that was just entering the
        // device when first asked clears the device's flag as it starts.
        do
            m_backend->cancelScan();
        while (!m_thread->wait(100));
        runWaitedFor(m_thread);
    }
    // The worker has ended by now, so the back-end can be stopped, cleaned up and released. The
    // thread object itself is a child of the panel and is deleted with it.
    if (m_backend)
        m_backend->stopLivePreview();
    saveSettings();
    if (m_backend)
        m_backend->cleanup();
    m_backend.reset();
}

// The state is set before the caller connects the box, so this does not trigger a save. A missing
// key reads as false here; loadSettings later applies the switch's real default.
QCheckBox *ScanTab::persistCheckBox(const QString &text, const QString &key)
{
    auto *box = new QCheckBox(text);
    box->setChecked(QSettings().value(QStringLiteral("scan/") + key, false).toBool());
    return box;
}

void ScanTab::buildUi()
{
    setObjectName(QStringLiteral("ScanTabContent"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(6, 4, 6, 4);
    root->setSpacing(8);

    auto *settings = new QFrame;
    settings->setObjectName(QStringLiteral("ScanSettingsFrame"));
    settings->setFrameShape(QFrame::StyledPanel);
    settings->setMinimumWidth(210);
    settings->setMaximumWidth(270);
    auto *left = new QVBoxLayout(settings);
    left->setContentsMargins(6, 4, 6, 4);
    left->setSpacing(4);

    auto *deviceRow = new QHBoxLayout;
    deviceRow->setSpacing(4);
    deviceRow->addWidget(scanLabel(t("Устройство:")));
    m_device = new QComboBox;
    m_device->setObjectName(QStringLiteral("ScanCombo"));
    m_device->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    deviceRow->addWidget(m_device, 1);
    m_refresh = new QToolButton;
    m_refresh->setObjectName(QStringLiteral("ScanRefreshButton"));
    m_refresh->setText(QStringLiteral("↻"));
    m_refresh->setToolTip(t("Обновить список устройств"));
    m_refresh->setFixedSize(24, 22);
    deviceRow->addWidget(m_refresh);
    left->addLayout(deviceRow);

    auto *interfaceRow = new QHBoxLayout;
    interfaceRow->setSpacing(4);
    interfaceRow->addWidget(scanLabel(t("Интерфейс:")));
    m_interface = new QComboBox;
    m_interface->setObjectName(QStringLiteral("ScanCombo"));
    interfaceRow->addWidget(m_interface, 1);
    left->addLayout(interfaceRow);

    const QString switchTexts[] = {t("Геометрическая коррекция"), t("Перспективная коррекция"),
                                   t("Обнаружение перекоса"), t("Структурный анализ"), t("Удаление шума"),
                                   t("Авто яркость"), t("Авто контраст"), t("Баланс белого"),
                                   t("Шумоподавление"), t("Резкость"), t("Улучшение текста")};
    // Makes the switches from index from up to but not including to. They are appended to
    // m_switches, whose index is then used for kSwitchKeys, kSwitchDefaults and the flags in
    // currentParams.
    auto group = [&](const QString &title, int from, int to) {
        auto *box = new QGroupBox(title);
        box->setObjectName(QStringLiteral("ScanGroupBox"));
        auto *layout = new QVBoxLayout(box);
        layout->setContentsMargins(4, 4, 4, 2);
        layout->setSpacing(1);
        for (int i = from; i < to; ++i) {
            QCheckBox *sw = persistCheckBox(switchTexts[i], QString::fromLatin1(kSwitchKeys[i]));
            sw->setObjectName(QStringLiteral("ScanCheckBox"));
            connect(sw, &QCheckBox::toggled, this, [this] { saveSettings(); });
            layout->addWidget(sw);
            m_switches.append(sw);
        }
        left->addWidget(box);
    };
    // The two ranges, 0 to 4 and 5 to 10, have to stay adjacent and in this order, or a box would
    // be saved under another switch's key.
    group(t("Геометрия и структура"), 0, 5);
    group(t("Улучшение изображения"), 5, 11);
    left->addStretch();

    auto *separator = new QFrame;
    separator->setObjectName(QStringLiteral("ScanSeparator"));
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto *scanFrame = new QFrame;
    scanFrame->setObjectName(QStringLiteral("ScanScanFrame"));
    auto *right = new QVBoxLayout(scanFrame);
    right->setContentsMargins(4, 4, 4, 4);
    right->setSpacing(4);

    auto *strip = new QWidget;
    auto *columns = new QHBoxLayout(strip);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(10);
    auto *col1 = new QVBoxLayout;
    auto *col2 = new QVBoxLayout;
    col1->setSpacing(3);
    col2->setSpacing(3);
    // Returns the line so that a caller can put more into it, as the brightness row does.
    auto row = [](QVBoxLayout *column, QLabel *label, QWidget *widget) {
        auto *line = new QHBoxLayout;
        line->setSpacing(4);
        line->addWidget(label);
        line->addWidget(widget);
        line->addStretch();
        column->addLayout(line);
        return line;
    };
    m_resolution = new QComboBox;
    m_resolution->setObjectName(QStringLiteral("ScanCombo"));
    m_resolution->setFixedWidth(90);
    // A starting list for the time before a device is open, so that loadSettings has entries to
    // match the stored text against. With nothing chosen earlier, 300 dpi is selected.
    populateResolutions({75, 100, 150, 200, 300, 400, 600, 1200});
    row(col1, scanLabel(t("Разреш.:")), m_resolution);
    m_mode = new QComboBox;
    m_mode->setObjectName(QStringLiteral("ScanCombo"));
    m_mode->setFixedWidth(90);
    // The position is the value of ScanParams::colorMode: 0 colour, 1 greyscale, 2 black and
    // white. Reordering the entries would change the meaning of stored settings.
    m_mode->addItems({t("Цветной"), t("Полутон"), t("Ч/Б")});
    row(col1, scanLabel(t("Режим:")), m_mode);
    m_brightness = new QSlider(Qt::Horizontal);
    m_brightness->setObjectName(QStringLiteral("ScanSlider"));
    m_brightness->setRange(-100, 100);
    m_brightness->setFixedWidth(100);
    m_brightnessValue = new QLabel(QStringLiteral("0"));
    m_brightnessValue->setFixedWidth(28);
    m_brightnessValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(m_brightness, &QSlider::valueChanged, m_brightnessValue,
            [this](int v) { m_brightnessValue->setText(QString::number(v)); });
    QHBoxLayout *brightnessRow = row(col1, scanLabel(t("Яркость:")), m_brightness);
    // The row holds the label at 0, the slider at 1 and the stretch at 2, so inserting at 2 puts
    // the number right beside the slider and pushes the stretch to the end.
    brightnessRow->insertWidget(2, m_brightnessValue);
    auto *feedRow = new QHBoxLayout;
    feedRow->setSpacing(8);
    m_adf = new QCheckBox(t("АПД"));
    m_adf->setObjectName(QStringLiteral("ScanCheckBox"));
    m_duplex = new QCheckBox(t("Дуплекс"));
    m_duplex->setObjectName(QStringLiteral("ScanCheckBox"));
    feedRow->addWidget(m_adf);
    feedRow->addWidget(m_duplex);
    feedRow->addStretch();
    col1->addLayout(feedRow);
    col1->addStretch();

    m_format = new QComboBox;
    m_format->setObjectName(QStringLiteral("ScanCombo"));
    m_format->setFixedWidth(110);
    // The settings keep the position in this list, while ScanParams gets the text.
    m_format->addItems({QStringLiteral("A4"), QStringLiteral("A3"), QStringLiteral("Letter"),
                        QStringLiteral("Legal"), t("Произвольный")});
    row(col2, scanLabel(t("Формат:")), m_format);
    m_orientation = new QComboBox;
    m_orientation->setObjectName(QStringLiteral("ScanCombo"));
    m_orientation->setFixedWidth(110);
    // currentParams takes position 1 as landscape.
    m_orientation->addItems({t("Книжная"), t("Альбомная")});
    row(col2, scanLabel(t("Ориент.:")), m_orientation);
    m_delay = new QSpinBox;
    m_delay->setObjectName(QStringLiteral("ScanSpin"));
    m_delay->setRange(0, 60);
    m_delay->setSuffix(t(" сек"));
    m_delay->setFixedWidth(78);
    row(col2, scanLabel(t("Задержка:")), m_delay);
    col2->addStretch();
    columns->addLayout(col1, 1);
    columns->addLayout(col2, 1);
    right->addWidget(strip);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("ScanPreviewScroll"));
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(140);
    scroll->setAlignment(Qt::AlignCenter);
    m_preview = new QLabel(t("Нажмите «Предпросмотр»"));
    m_preview->setObjectName(QStringLiteral("ScanPreviewLabel"));
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumSize(100, 120);
    // The scroll area takes the label over and makes its viewport the parent; setPreviewImage uses
    // that parent's size as the room for the picture.
    scroll->setWidget(m_preview);
    right->addWidget(scroll, 1);

    m_progress = new QProgressBar;
    m_progress->setObjectName(QStringLiteral("ScanProgressBar"));
    m_progress->setRange(0, 100);
    m_progress->setMaximumHeight(8);
    m_progress->setTextVisible(false);
    m_progress->hide();
    right->addWidget(m_progress);

    auto *bottom = new QHBoxLayout;
    bottom->setSpacing(6);
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("ScanStatusLabel"));
    m_status->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bottom->addWidget(m_status, 1);
    m_previewButton = new QPushButton(t("Предпросмотр"));
    m_previewButton->setObjectName(QStringLiteral("ScanPreviewButton"));
    m_previewButton->setFixedHeight(26);
    m_scanButton = new QPushButton(t("Сканировать"));
    m_scanButton->setObjectName(QStringLiteral("ScanScanButton"));
    m_scanButton->setFixedHeight(26);
    bottom->addWidget(m_previewButton);
    bottom->addWidget(m_scanButton);
    right->addLayout(bottom);

    root->addWidget(settings);
    root->addWidget(separator);
    root->addWidget(scanFrame, 1);

    connect(m_refresh, &QToolButton::clicked, this, &ScanTab::onRefreshDevices);
    connect(m_device, &QComboBox::currentIndexChanged, this, &ScanTab::onDeviceSelected);
    connect(m_interface, &QComboBox::currentIndexChanged, this, &ScanTab::onInterfaceChanged);
    connect(m_previewButton, &QPushButton::clicked, this, &ScanTab::onPreviewClicked);
    connect(m_scanButton, &QPushButton::clicked, this, &ScanTab::onScanClicked);
}

void ScanTab::loadSettings()
{
    QSettings s;
    for (int i = 0; i < m_switches.size(); ++i) {
        // The toggled signal saves all settings. Unblocked, the first switch to change would write
        // the still unloaded controls over their stored values.
        QSignalBlocker block(m_switches[i]);
        m_switches[i]->setChecked(
            s.value(QStringLiteral("scan/") + QLatin1String(kSwitchKeys[i]), kSwitchDefaults[i]).toBool());
    }
    // Matched by text. A stored value that the list lacks, such as 720p from a camera, gives -1
    // and leaves the current choice alone.
    const int resolution = m_resolution->findText(s.value(QStringLiteral("scan/resolution"),
                                                          QStringLiteral("300 dpi")).toString(),
                                                  Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (resolution >= 0)
        m_resolution->setCurrentIndex(resolution);
    // Clamped because a stored number may lie outside the list: 7 becomes 2 and -1 becomes 0.
    // Brightness and delay need no clamp, since the slider and the spin box hold values to their
    // own ranges.
    m_mode->setCurrentIndex(std::clamp(s.value(QStringLiteral("scan/color_mode"), 0).toInt(), 0, 2));
    m_brightness->setValue(s.value(QStringLiteral("scan/brightness"), 0).toInt());
    m_format->setCurrentIndex(std::clamp(s.value(QStringLiteral("scan/page_size"), 0).toInt(), 0, 4));
    m_orientation->setCurrentIndex(std::clamp(s.value(QStringLiteral("scan/orientation"), 0).toInt(), 0, 1));
    m_adf->setChecked(s.value(QStringLiteral("scan/adf"), false).toBool());
    m_duplex->setChecked(s.value(QStringLiteral("scan/duplex"), false).toBool());
    m_delay->setValue(s.value(QStringLiteral("scan/delay"), 0).toInt());
}

// Writes every control at once, so it must not run before loadSettings has finished. Switches and
// the interface list call it on change; the other controls are saved at a preview or scan click
// and when the panel is destroyed.
void ScanTab::saveSettings()
{
    QSettings s;
    // The interface list stays empty until a device has been opened; the id stored earlier is kept
    // in that case.
    if (m_interface->currentIndex() >= 0)
        s.setValue(QStringLiteral("scan/interface_id"), m_interface->currentData().toString());
    for (int i = 0; i < m_switches.size(); ++i)
        s.setValue(QStringLiteral("scan/") + QLatin1String(kSwitchKeys[i]), m_switches[i]->isChecked());
    s.setValue(QStringLiteral("scan/resolution"), m_resolution->currentText());
    s.setValue(QStringLiteral("scan/color_mode"), m_mode->currentIndex());
    s.setValue(QStringLiteral("scan/brightness"), m_brightness->value());
    s.setValue(QStringLiteral("scan/page_size"), m_format->currentIndex());
    s.setValue(QStringLiteral("scan/orientation"), m_orientation->currentIndex());
    s.setValue(QStringLiteral("scan/adf"), m_adf->isChecked());
    s.setValue(QStringLiteral("scan/duplex"), m_duplex->isChecked());
    s.setValue(QStringLiteral("scan/delay"), m_delay->value());
}

ScanParams ScanTab::currentParams() const
{
    ScanParams p;
    // The number comes from the item's data, not its label: for a camera's 720p entry it is 720.
    // An empty list has no data, which reads as 0 and becomes 300.
    p.dpi = m_resolution->currentData().toInt();
    if (p.dpi <= 0)
        p.dpi = 300;
    p.colorMode = m_mode->currentIndex();
    p.brightness = m_brightness->value();
    p.contrast = 0;
    p.pageSize = m_format->currentText();
    p.landscape = m_orientation->currentIndex() == 1;
    // A tick restored from the settings counts only while the open device offers the control, so a
    // flatbed is not asked for its feeder because of an earlier device.
    p.adf = m_adf->isEnabled() && m_adf->isChecked();
    p.duplex = m_duplex->isEnabled() && m_duplex->isChecked();
    // The spin box counts seconds and the worker milliseconds: 5 becomes 5000.
    p.delayMs = m_delay->value() * 1000;
    // Has to follow the order of kSwitchKeys, since the same index picks the box and the flag.
    bool *flags[] = {&p.geom_corr, &p.persp_corr, &p.skew, &p.structural, &p.noise_remove, &p.auto_bright,
                     &p.auto_contrast, &p.white_balance, &p.denoise, &p.sharpen, &p.text_enhance};
    for (int i = 0; i < m_switches.size(); ++i)
        *flags[i] = m_switches[i]->isChecked();
    return p;
}

QString ScanTab::statusText() const
{
    return m_status->text();
}

// Rebuilds the list while keeping the chosen text where the new list has it. Going from a scanner
// at 300 dpi to a camera finds no such text, so 720p is tried and then the first entry. The device
// has to be open beforehand, because the back-end's kind decides between the two label forms.
void ScanTab::populateResolutions(const QList<int> &values)
{
    const QString remembered = m_resolution->currentText();
    const bool camera = m_backend && m_backend->isCameraDevice();
    QSignalBlocker block(m_resolution);
    m_resolution->clear();
    for (int v : values)
        m_resolution->addItem(camera ? QStringLiteral("%1p").arg(v) : QStringLiteral("%1 dpi").arg(v), v);
    int index = m_resolution->findText(remembered, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
        index = m_resolution->findText(camera ? QStringLiteral("720p") : QStringLiteral("300 dpi"),
                                       Qt::MatchExactly | Qt::MatchCaseSensitive);
    m_resolution->setCurrentIndex(std::max(0, index));
}

// The feeder, duplex, format, orientation and delay controls are left out: applyCapabilities
// decides their state. startWorker also calls currentParams after disabling these controls, so
// adding the feeder or duplex box here would make a scan lose that option.
void ScanTab::setControlsEnabled(bool enabled)
{
    // The device list and its refresh too: a device change while a worker
    // uses the back-end would pull the device from under it.
    for (QWidget *w : std::initializer_list<QWidget *>{m_previewButton, m_scanButton, m_device, m_resolution,
                                                       m_mode, m_brightness, m_refresh, m_interface})
        w->setEnabled(enabled);
    // A single entry without an id is the placeholder for an empty device list and stays disabled.
    if (enabled && m_device->count() == 1 && m_device->itemData(0).toString().isEmpty())
        m_device->setEnabled(false);
}

// May be called when nothing is running. The timer is stopped at once but deleted later, and the
// pointer is cleared so that a second call does not touch it.
void ScanTab::stopLivePreview()
{
    if (m_poll) {
        m_poll->stop();
        m_poll->deleteLater();
        m_poll = nullptr;
    }
    if (m_backend)
        m_backend->stopLivePreview();
}

void ScanTab::onRefreshDevices()
{
    if (m_busy)
        return;
    stopLivePreview();
    {
        // Clearing and filling the list would otherwise call onDeviceSelected for index changes
        // along the way; it is called once, after the list is complete.
        QSignalBlocker block(m_device);
        m_device->clear();
        if (!m_backend)
            return;
        for (const ScanDevice &d : m_backend->enumerateDevices())
            m_device->addItem(d.displayName(), d.id);
        m_device->setEnabled(true);
        if (m_device->count() == 0) {
            m_device->addItem(t("Нет доступных устройств"));
            m_device->setEnabled(false);
            m_status->setText(t("Сканер не обнаружен"));
        }
    }
    // The first entry is already current, so no signal would come for it later and the device is
    // opened by hand. For the placeholder the call returns early, which leaves the status text
    // above in place.
    onDeviceSelected(0);
}

// The back-end is used unchecked and has to exist with its device open; onDeviceSelected sees to
// both.
void ScanTab::applyCapabilities()
{
    const bool camera = m_backend->isCameraDevice();
    const ScanCapabilities caps = m_backend->capabilities();
    // Only what the device can do is offered; the rest would be a control
    // that does nothing.
    m_adf->setEnabled(!camera && caps.feeder);
    m_duplex->setEnabled(!camera && caps.duplex);
    m_format->setEnabled(!camera);
    m_orientation->setEnabled(!camera);
    m_delay->setEnabled(caps.delay);
}

// Opens the device first, as the resolutions, the capabilities and the camera question are all
// asked of the open device. A failed open leaves the lists as they were and shows the back-end's
// reason.
void ScanTab::onDeviceSelected(int index)
{
    if (m_busy)
        return;
    stopLivePreview();
    if (!m_backend || index < 0 || m_device->count() == 0 || m_device->itemData(index).toString().isEmpty())
        return;
    if (!m_backend->openDevice(m_device->itemData(index).toString())) {
        m_status->setText(t("Ошибка открытия: %1").arg(m_backend->lastError()));
        return;
    }
    populateResolutions(m_backend->supportedResolutions());
    applyCapabilities();
    {
        // Without the block, filling the list would call onInterfaceChanged and store the new id.
        QSignalBlocker block(m_interface);
        const QString stored = QSettings().value(QStringLiteral("scan/interface_id"),
                                                 QLatin1String(kScannerInterface)).toString();
        m_interface->clear();
        if (m_backend->isCameraDevice())
            m_interface->addItem(t("Камера (V4L2)"), QLatin1String(kCameraInterface));
        else
            m_interface->addItem(QStringLiteral("SANE"), QLatin1String(kScannerInterface));
        // A stored id of the other kind is not found, and -1 becomes 0, the one entry there is.
        m_interface->setCurrentIndex(std::max(0, m_interface->findData(stored)));
    }
    m_status->setText(t("Устройство: %1").arg(m_device->currentText()));
    if (m_backend->hasLivePreview())
        startLivePreview();
}

void ScanTab::onInterfaceChanged(int)
{
    saveSettings();
}

void ScanTab::startLivePreview()
{
    // Drops an earlier timer first, so that at most one polls the camera.
    stopLivePreview();
    if (!m_backend || !m_backend->hasLivePreview())
        return;
    if (!m_backend->startLivePreview()) {
        m_preview->setPixmap(QPixmap());
        m_preview->setText(t("Не удалось запустить камеру"));
        return;
    }
    m_preview->setText(t("Инициализация камеры..."));
    m_poll = new QTimer(this);
    // Asks for a frame about ten times a second.
    m_poll->setInterval(100);
    connect(m_poll, &QTimer::timeout, this, &ScanTab::pollLiveFrame);
    m_poll->start();
}

void ScanTab::pollLiveFrame()
{
    // The timer keeps ticking during a run, but its ticks do nothing then, as the worker is using
    // the back-end.
    if (m_busy || !m_backend)
        return;
    const QImage frame = m_backend->grabLiveFrame();
    // The controls are read again for each frame, so a change of mode or brightness shows in the
    // next one. When there is no new frame the last picture stays.
    if (!frame.isNull())
        setPreviewImage(applyCameraParams(frame, currentParams()));
}

void ScanTab::setPreviewImage(const QImage &image)
{
    if (image.isNull()) {
        m_preview->setPixmap(QPixmap());
        m_preview->setText(t("Ошибка предпросмотра"));
        return;
    }
    const QWidget *holder = m_preview->parentWidget();
    const QSize area = holder ? holder->size() : QSize(300, 180);
    // Fits the picture into the viewport and keeps its proportions: 2400 x 3200 in a room of 600 x
    // 400 becomes 300 x 400. A picture smaller than the room is enlarged.
    const QPixmap pixmap = QPixmap::fromImage(image.scaled(area, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_preview->setPixmap(pixmap);
    m_preview->resize(pixmap.size());
}

void ScanTab::onPreviewClicked()
{
    if (m_busy || !m_backend)
        return;
    if (!m_backend->isDeviceOpen()) {
        m_status->setText(t("Выберите устройство"));
        return;
    }
    // Most controls do not save on change, so the choices are stored here before the run uses
    // them.
    saveSettings();
    startWorker(true);
}

void ScanTab::onScanClicked()
{
    if (m_busy || !m_backend)
        return;
    if (!m_backend->isDeviceOpen()) {
        m_status->setText(t("Выберите устройство"));
        return;
    }
    saveSettings();
    startWorker(false);
}

// The callers have checked that no run is going and that a device is open. Settings are copied
// from the widgets here on the GUI thread, so the worker does not touch any widget.
void ScanTab::startWorker(bool preview)
{
    // The thread of the previous run is kept until now. Its result has arrived, but the queued
    // quit may still be waiting in this thread's event loop, hence the direct quit before the
    // wait.
    if (m_thread) {
        m_thread->quit();
        m_thread->wait();
        runWaitedFor(m_thread);
        delete m_thread;
        m_thread = nullptr;
    }
    m_busy = true;
    m_progress->setValue(0);
    m_progress->show();
    setControlsEnabled(false);
    m_status->setText(preview ? t("Предпросмотр...") : t("Сканирование..."));
    // A new flag for each run, shared with the worker, so a cancel meant for an earlier run cannot
    // reach this one.
    m_cancel = std::make_shared<std::atomic<bool>>(false);
    // Has no parent, because an object with one cannot be moved to another thread.
    auto *worker = new ScanWorker(m_backend.get(), currentParams(), preview, m_cancel);
    m_thread = new QThread(this);
    worker->moveToThread(m_thread);
    connect(m_thread, &QThread::started, worker, &ScanWorker::run);
    // Queued, so that the panel's slots run on the GUI thread, where widgets may be used.
    connect(worker, &ScanWorker::finished, this, &ScanTab::onWorkerFinished, Qt::QueuedConnection);
    connect(worker, &ScanWorker::error, this, &ScanTab::onWorkerError, Qt::QueuedConnection);
    connect(worker, &ScanWorker::progress, this, &ScanTab::onScanProgress, Qt::QueuedConnection);
    connect(worker, &ScanWorker::finished, m_thread, &QThread::quit);
    connect(worker, &ScanWorker::error, m_thread, &QThread::quit);
    // Qt still carries out deferred deletion after a thread's event loop has ended, so the worker
    // is deleted on its own thread.
    connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
    m_thread->start();
}

void ScanTab::finishRun()
{
    m_busy = false;
    m_progress->hide();
    setControlsEnabled(true);
}

void ScanTab::onWorkerFinished(QImage result, bool isPreview)
{
    // Comes before pageScanned, so a slot called directly by that signal finds the panel ready for
    // another run.
    finishRun();
    setPreviewImage(result);
    if (isPreview) {
        m_status->setText(t("Предпросмотр готов"));
    } else {
        m_status->setText(t("Сканирование завершено"));
        // Hands on the full-size picture; the label has just a scaled copy. A preview is not
        // passed on.
        emit pageScanned(result);
    }
}

// Cancelled runs end here too, as the worker reports them through error. The picture shown before
// is left in place.
void ScanTab::onWorkerError(QString message)
{
    finishRun();
    m_status->setText(t("Ошибка: %1").arg(message));
}

// A full run sends 5, 20, 70, 90 and 100, with its outcome emitted between the last two; one that
// ends early stops at 5 or sends nothing.
void ScanTab::onScanProgress(int percent)
{
    m_progress->setValue(percent);
}
