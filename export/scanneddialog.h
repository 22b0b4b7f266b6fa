#pragma once
// The window in which the user tunes the scanned look of a copy: the output
// file, resolution and quarter turn, margin and tilt, the seven strengths
// of the effect and grey or colour, with a live preview of one page. It
// only chooses; the part that opened it writes the copy.

#include "export/scannedeffect.h"

#include <QDialog>

#include <functional>

class Prompts;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;

class ScannedExportDialog : public QDialog
{
    Q_OBJECT
public:
    // `preview` returns the effect applied to the preview page for the
    // given options (a null picture when there is nothing to show).
    using PreviewMaker = std::function<QImage(const ScannedPdfExportOptions &)>;
    ScannedExportDialog(const ScannedPdfExportOptions &start, PreviewMaker preview,
        Prompts &prompts, QWidget *parent = nullptr);

    // The options the controls show now.
    ScannedPdfExportOptions options() const;

    struct Controls {
        QLineEdit *path = nullptr;
        QPushButton *browse = nullptr;
        QComboBox *dpi = nullptr;
        QComboBox *rotation = nullptr;
        QDoubleSpinBox *margin = nullptr;
        QDoubleSpinBox *skew = nullptr;
        QCheckBox *randomize = nullptr;
        QSlider *darkness = nullptr;
        QSlider *contrast = nullptr;
        QSlider *noise = nullptr;
        QSlider *stripes = nullptr;
        QSlider *verticalStreaks = nullptr;
        QSlider *edgeShadow = nullptr;
        QSlider *foldedCorner = nullptr;
        QCheckBox *grayscale = nullptr;
        QLabel *preview = nullptr;
        QPushButton *saveDefaults = nullptr;
        QPushButton *save = nullptr;
        QPushButton *cancel = nullptr;
    };
    const Controls &controls() const { return m_controls; }
    // How many times the preview was drawn (it follows every change).
    int previewCount() const { return m_previews; }

private:
    void refreshPreview();
    void browse();
    void storeDefaults();

    Controls m_controls;
    PreviewMaker m_preview;
    Prompts &m_prompts;
    ScannedPdfExportOptions m_start;
    int m_previews = 0;
};

// The chosen name with ".pdf" and the marking word of a scanned copy.
QString scannedOutputPath(const QString &typed);
