#pragma once
// Every preference of the program in one modeless dialog: six sections
// listed on the left, a page for each on the right. The controls start from
// the stored values; "Применить" writes all of them and applies the
// interface at once, "Отмена" writes nothing. Clearing the recent files and
// resetting the window position or the remembered ribbon tab act at once.

#include <QDialog>

class MainWindow;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;

class SettingsDialog : public QDialog
{
    Q_OBJECT
public:
    explicit SettingsDialog(MainWindow *window);

    // Writes every control into the settings, applies the interface
    // settings to the window and closes.
    void apply();

    // The controls, for the window's tests.
    QListWidget *sections = nullptr;
    QStackedWidget *stack = nullptr;
    QComboBox *densityCombo = nullptr;
    QComboBox *themeCombo = nullptr;
    QComboBox *languageCombo = nullptr;
    QCheckBox *floatingBarCheck = nullptr;
    QCheckBox *rememberTabCheck = nullptr;
    QCheckBox *rememberRecentCheck = nullptr;
    QCheckBox *restoreLastCheck = nullptr;
    QCheckBox *autoSaveCheck = nullptr;
    QSpinBox *autoSaveMinutesSpin = nullptr;
    QPushButton *clearRecentButton = nullptr;
    QComboBox *ocrLanguagesCombo = nullptr;
    QComboBox *ocrQualityCombo = nullptr;
    QSpinBox *ocrWorkersSpin = nullptr;
    QCheckBox *nativeLayerCheck = nullptr;
    QCheckBox *regionOnlyCheck = nullptr;
    QCheckBox *fontLabelsCheck = nullptr;
    QComboBox *paperCombo = nullptr;
    QComboBox *orientationCombo = nullptr;
    QSpinBox *dpiSpin = nullptr;
    QSpinBox *copiesSpin = nullptr;
    QComboBox *scaleCombo = nullptr;
    QComboBox *revocationCombo = nullptr;
    QSpinBox *searchTimeoutSpin = nullptr;
    QSpinBox *revocationSearchTimeoutSpin = nullptr;
    QSpinBox *certificateTimeoutSpin = nullptr;
    QPushButton *resetWindowButton = nullptr;
    QPushButton *resetTabButton = nullptr;
    QLineEdit *manifestEdit = nullptr;
    QComboBox *channelCombo = nullptr;
    QPushButton *checkUpdatesButton = nullptr;
    QCheckBox *checkOnStartupCheck = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *applyButton = nullptr;

private:
    QWidget *interfacePage();
    QWidget *documentsPage();
    QWidget *ocrPage();
    QWidget *printPage();
    QWidget *signingPage();
    QWidget *maintenancePage();

    MainWindow *m_window;
};
