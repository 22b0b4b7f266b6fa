#pragma once
// The scan panel: the device and its clean-up switches on the left, the scan
// parameters, preview and progress on the right. Every preview and scan runs
// on a thread of its own through a ScanWorker; a camera's live picture is
// polled every 100 ms. Choices are kept under "scan/" in the settings.

#include "scan/scanbackend.h"

#include <QImage>
#include <QObject>
#include <QWidget>
#include <atomic>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QThread;
class QTimer;
class QToolButton;

class ScanWorker : public QObject {
    Q_OBJECT
public:
    ScanWorker(ScanBackend *backend, const ScanParams &params, bool preview,
               std::shared_ptr<std::atomic<bool>> cancel);

signals:
    void finished(QImage image, bool isPreview);
    void error(QString message);
    void progress(int percent);

public slots:
    void run();

private:
    ScanBackend *m_backend;
    ScanParams m_params;
    bool m_preview;
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

class ScanTab : public QWidget {
    Q_OBJECT
public:
    explicit ScanTab(QWidget *parent = nullptr);
    ~ScanTab() override;

    ScanParams currentParams() const;
    bool isBusy() const { return m_busy; }
    QString statusText() const;

signals:
    void pageScanned(QImage image);

public slots:
    void onRefreshDevices();
    void onDeviceSelected(int index);
    void onInterfaceChanged(int index);
    void onPreviewClicked();
    void onScanClicked();
    void onWorkerFinished(QImage result, bool isPreview);
    void onWorkerError(QString message);
    void onScanProgress(int percent);

private:
    void buildUi();
    void loadSettings();
    void saveSettings();
    void populateResolutions(const QList<int> &values);
    void setControlsEnabled(bool enabled);
    void stopLivePreview();
    void startLivePreview();
    void pollLiveFrame();
    void setPreviewImage(const QImage &image);
    void startWorker(bool preview);
    void finishRun();
    void applyCapabilities();
    QCheckBox *persistCheckBox(const QString &text, const QString &key);

    std::unique_ptr<ScanBackend> m_backend;
    QComboBox *m_device = nullptr;
    QToolButton *m_refresh = nullptr;
    QComboBox *m_interface = nullptr;
    QList<QCheckBox *> m_switches;  // in the order of ScanParams
    QComboBox *m_resolution = nullptr;
    QComboBox *m_mode = nullptr;
    QSlider *m_brightness = nullptr;
    QLabel *m_brightnessValue = nullptr;
    QComboBox *m_format = nullptr;
    QComboBox *m_orientation = nullptr;
    QCheckBox *m_adf = nullptr;
    QCheckBox *m_duplex = nullptr;
    QSpinBox *m_delay = nullptr;
    QLabel *m_preview = nullptr;
    QPushButton *m_previewButton = nullptr;
    QPushButton *m_scanButton = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_status = nullptr;
    QThread *m_thread = nullptr;
    std::shared_ptr<std::atomic<bool>> m_cancel;
    bool m_busy = false;
    QTimer *m_poll = nullptr;
};
