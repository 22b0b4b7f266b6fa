// The settings dialog: what each section shows, where every control's value
// comes from and goes to.

#include "mainwindow/dialogs/settingsdialog.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "app/updatecheck.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/settings.h"
#include "view/pdfview.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The number stored under `key`, else `fallback` (also for a stored word).
int storedInt(const QSettings &settings, const char *key, int fallback)
{
    bool ok = false;
    // A missing key yields the fallback, which converts cleanly. Stored text that is not a number
    // clears ok, and the fallback is returned instead of the 0 that toInt would give.
    const int value = settings.value(QString::fromLatin1(key), fallback).toInt(&ok);
    return ok ? value : fallback;
}

QString storedText(const QSettings &settings, const char *key, const char *fallback)
{
    // The fallback covers a missing key only. A stored empty string is returned as it is, and
    // callers that pass it to selectData end on that combo's fallback item.
    return settings.value(QString::fromLatin1(key), QString::fromLatin1(fallback)).toString();
}

bool storedBool(const QSettings &settings, const char *key, bool fallback)
{
    // A value read back as text follows Qt's conversion: an empty string, "0" and "false" are
    // false, any other text is true.
    return settings.value(QString::fromLatin1(key), fallback).toBool();
}

QComboBox *combo(const QList<QPair<const char *, QVariant>> &items)
{
    auto *box = new QComboBox;
    box->setObjectName(QStringLiteral("DialogCombo"));
    // Each item pairs a caption for the user with the value that goes to the settings, so a
    // caption can change or be translated without touching stored data.
    for (const auto &item : items)
        box->addItem(QString::fromUtf8(item.first), item.second);
    return box;
}

// The item whose data is `value`, else the item at `fallback`.
void selectData(QComboBox *box, const QVariant &value, int fallback = 0)
{
    // findData gives -1 for a value no item carries. Passing that on would leave the combo blank,
    // and apply would then store an empty value.
    const int index = box->findData(value);
    box->setCurrentIndex(index >= 0 ? index : fallback);
}

QCheckBox *checkBox(const char *text, bool checked)
{
    auto *box = new QCheckBox(QString::fromUtf8(text));
    box->setObjectName(QStringLiteral("DialogCheckBox"));
    box->setChecked(checked);
    return box;
}

QSpinBox *spinBox(int minimum, int maximum, int step, const char *suffix, int value)
{
    auto *spin = new QSpinBox;
    // The range has to be set before the value. A new spin box allows 0 to 99, so a value of 300
    // set first would be cut to 99.
    spin->setRange(minimum, maximum);
    spin->setSingleStep(step);
    spin->setSuffix(QString::fromUtf8(suffix));
    spin->setValue(value);
    return spin;
}

QWidget *page(const char *name, const char *hint, const QList<QWidget *> &groups)
{
    auto *widget = new QWidget;
    auto *layout = new QVBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    QLabel *title = label(QString::fromUtf8(name), QStringLiteral("DialogSubtitle"));
    title->setWordWrap(true);
    layout->addWidget(title);
    QLabel *note = label(QString::fromUtf8(hint), QStringLiteral("DialogHint"));
    note->setWordWrap(true);
    layout->addWidget(note);
    // The groups arrive without a parent; adding them to the layout makes this page their owner.
    // The stretch after them keeps them at the top.
    for (QWidget *group : groups)
        layout->addWidget(group);
    layout->addStretch(1);
    return widget;
}

// A group box with a grid of caption and control rows; a row without a
// caption spans both columns.
QGroupBox *gridGroup(const char *title, const QList<QPair<const char *, QWidget *>> &rows)
{
    auto *group = new QGroupBox(QString::fromUtf8(title));
    group->setObjectName(QStringLiteral("DialogGroupBox"));
    auto *grid = new QGridLayout(group);
    int row = 0;
    for (const auto &entry : rows) {
        if (entry.first) {
            grid->addWidget(label(QString::fromUtf8(entry.first)), row, 0);
            grid->addWidget(entry.second, row, 1);
        } else {
            grid->addWidget(entry.second, row, 0, 1, 2);
        }
        // Both kinds of row advance the counter, so a spanning row never shares a grid line with a
        // captioned one.
        ++row;
    }
    // Spare width goes to the control column, leaving the captions as narrow as their text.
    grid->setColumnStretch(1, 1);
    return group;
}

QLabel *wrappedLabel(const char *text, const char *objectName)
{
    QLabel *note = label(QString::fromUtf8(text), QString::fromLatin1(objectName));
    note->setWordWrap(true);
    return note;
}

} // namespace

void MainWindow::showSettingsDialog()
{
    // Built anew on each call, so the controls start from the values stored at that moment. It is
    // shown without blocking, and closing deletes it.
    auto *dialog = new SettingsDialog(this);
    const QPoint centre = frameGeometry().center();
    // The constructor has already resized the dialog, so these halves are those of its real size:
    // 820 by 560 moves the corner 410 left of and 280 above the window's centre.
    dialog->move(centre.x() - dialog->width() / 2, centre.y() - dialog->height() / 2);
    dialog->show();
}

SettingsDialog::SettingsDialog(MainWindow *window)
    : QDialog(window)
    , m_window(window)
{
    setObjectName(QStringLiteral("AppDialog"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Настройки"));
    resize(820, 560);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(14);
    sections = new QListWidget(this);
    sections->setObjectName(QStringLiteral("SettingsSections"));
    sections->setFixedWidth(160);
    // The order of these names must match the order in which the pages are added to the stack
    // below; the row number is used directly as the page index.
    for (const char *name :
        { "Интерфейс", "Документы", "OCR", "Печать", "Подпись", "Обслуживание" })
        sections->addItem(QString::fromUtf8(name));
    layout->addWidget(sections, 0);

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(10);
    right->addWidget(label(QStringLiteral("Настройки приложения"), QStringLiteral("DialogTitle")));
    stack = new QStackedWidget(this);
    stack->setObjectName(QStringLiteral("SettingsStack"));
    // All six pages are built up front, not when first visited. apply reads controls from each of
    // them, so a page created lazily would leave null pointers there.
    stack->addWidget(interfacePage());
    stack->addWidget(documentsPage());
    stack->addWidget(ocrPage());
    stack->addWidget(printPage());
    stack->addWidget(signingPage());
    stack->addWidget(maintenancePage());
    right->addWidget(stack, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancelButton = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
    applyButton = dialogButton(QStringLiteral("Применить"), QStringLiteral("PrimaryDialogButton"));
    buttons->addWidget(cancelButton);
    buttons->addWidget(applyButton);
    right->addLayout(buttons);
    layout->addLayout(right, 1);

    // Row 2, "OCR", shows the stack's page 2, which is ocrPage. A section inserted in one place
    // only would shift every page after it.
    connect(sections, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    sections->setCurrentRow(0);
    // Cancelling only closes. The value controls write nothing until apply, so there is nothing to
    // undo; the clear and reset buttons have already acted when clicked and stay in effect.
    connect(cancelButton, &QPushButton::clicked, this, &QDialog::close);
    connect(applyButton, &QPushButton::clicked, this, &SettingsDialog::apply);
}

QWidget *SettingsDialog::interfacePage()
{
    const QSettings settings;
    // The position is what counts here: the stored density is used as the index and apply writes
    // the index back, so reordering these items would change the meaning of saved values.
    densityCombo = combo({ { "Компактный", 0 }, { "Обычный", 1 }, { "Крупный", 2 } });
    // A density out of range reads as the nearest one, so applying never
    // stores a value the window does not know.
    densityCombo->setCurrentIndex(StoredSettings::density(settings));
    themeCombo
        = combo({ { "Светлая", QStringLiteral("light") }, { "Тёмная", QStringLiteral("dark") } });
    // A theme other than the two listed falls back to the first item, the light one.
    selectData(themeCombo, storedText(settings, "ui/theme", "light"));
    languageCombo = new QComboBox;
    languageCombo->setObjectName(QStringLiteral("DialogCombo"));
    // Each pair holds the stored value first and the caption second, the reverse of addItem's
    // argument order.
    for (const auto &language : uiLanguageList())
        languageCombo->addItem(language.second, language.first);
    languageCombo->setProperty("_qorl_i18n_skip_items", true);
    selectData(languageCombo, storedText(settings, "ui/language", "ru"));
    floatingBarCheck
        = checkBox("Показывать плавающую панель", storedBool(settings, "ui/floatingBar", true));
    rememberTabCheck = checkBox(
        "Запоминать последнюю вкладку ленты", storedBool(settings, "ui/rememberTab", false));
    QWidget *group = gridGroup("Интерфейс",
        { { "Плотность:", densityCombo }, { "Тема:", themeCombo }, { "Язык:", languageCombo },
            { nullptr,
                wrappedLabel("Переводы подключаются из JSON. Изменение языка применяется сразу.",
                    "DialogSubtitle") },
            { nullptr, floatingBarCheck }, { nullptr, rememberTabCheck } });
    return page(
        "Интерфейс", "Эти параметры применяются сразу после нажатия «Применить».", { group });
}

QWidget *SettingsDialog::documentsPage()
{
    const QSettings settings;
    rememberRecentCheck = checkBox(
        "Вести список недавних файлов", storedBool(settings, "doc/rememberRecent", true));
    restoreLastCheck = checkBox("Открывать последний документ при запуске",
        storedBool(settings, "doc/restoreLastDocument", false));
    // The auto-save pair is read through StoredSettings, not through the helpers above. The spin
    // box still limits the minutes to 1 to 120.
    autoSaveCheck = checkBox("Автосохранение", StoredSettings::autoSave(settings));
    autoSaveMinutesSpin = spinBox(1, 120, 1, " мин", StoredSettings::autoSaveMinutes(settings));
    // Set once by hand because toggled fires only on a change; without this line the minutes would
    // stay editable when auto-save starts out off.
    autoSaveMinutesSpin->setEnabled(autoSaveCheck->isChecked());
    connect(autoSaveCheck, &QCheckBox::toggled, autoSaveMinutesSpin, &QWidget::setEnabled);
    clearRecentButton = dialogButton(
        QStringLiteral("Очистить недавние файлы"), QStringLiteral("SecondaryDialogButton"));
    // Takes effect on the click, without waiting for apply, and cancelling the dialog does not
    // bring the list back.
    connect(clearRecentButton, &QPushButton::clicked, this, [this] {
        QSettings().remove(QStringLiteral("recentFiles"));
        // The window may have no status label, so each message from this dialog tests for it
        // first.
        if (m_window->chrome().statusLabel)
            m_window->chrome().statusLabel->setText(
                uiTranslate(QStringLiteral("Список недавних файлов очищен")));
    });

    auto *group = new QGroupBox(QStringLiteral("Документы"));
    group->setObjectName(QStringLiteral("DialogGroupBox"));
    auto *grid = new QGridLayout(group);
    grid->addWidget(rememberRecentCheck, 0, 0, 1, 2);
    grid->addWidget(restoreLastCheck, 1, 0, 1, 2);
    grid->addWidget(autoSaveCheck, 2, 0);
    grid->addWidget(autoSaveMinutesSpin, 2, 1);
    grid->addWidget(clearRecentButton, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return page(
        "Документы", "Настройки открытия, списка недавних файлов и автосохранения.", { group });
}

QWidget *SettingsDialog::ocrPage()
{
    const QSettings settings;
    ocrLanguagesCombo = combo({ { "Русский + English", QStringLiteral("rus+eng") },
        { "Русский", QStringLiteral("rus") }, { "English", QStringLiteral("eng") } });
    selectData(ocrLanguagesCombo, storedText(settings, "ocr/languages", "rus+eng"));
    // The data is a zoom over the PDF's 72 units per inch: 1.5 gives 108 dpi, 2.0 gives 144, and
    // 4.1667 gives 300. Zero stands for the automatic choice.
    ocrQualityCombo = combo(
        { { "Авто (до 300 dpi)", 0.0 }, { "Быстро (108 dpi)", 1.5 }, { "Стандарт (144 dpi)", 2.0 },
            { "Повышенное (216 dpi)", 3.0 }, { "Точно (300 dpi)", 4.166666666666667 } });
    // Zooms are compared with a tolerance: a value written back after
    // arithmetic still finds its item. One is added so that 0 compares too.
    const double zoom = settings.value(QStringLiteral("ocr/renderZoom"), 0.0).toDouble();
    // Automatic is the answer when nothing matches. A stored 2.5 compares as 3.5 against 3.0 and
    // 4.0, finds no item, and applying then replaces it with 0.
    ocrQualityCombo->setCurrentIndex(0);
    for (int i = 0; i < ocrQualityCombo->count(); ++i) {
        if (qFuzzyCompare(ocrQualityCombo->itemData(i).toDouble() + 1.0, zoom + 1.0)) {
            ocrQualityCombo->setCurrentIndex(i);
            break;
        }
    }
    // A stored value outside the range is pulled to the nearest bound, so -1 becomes 0 and 40
    // becomes 32.
    ocrWorkersSpin = spinBox(0, 32, 1, "", storedInt(settings, "ocr/maxWorkers", 0));
    // Qt shows this text in place of the number when the spin box is at its minimum, so 0 reads as
    // automatic. Raising the minimum would attach the text to another value.
    ocrWorkersSpin->setSpecialValueText(QStringLiteral("Автоматически"));
    ocrWorkersSpin->setToolTip(
        QStringLiteral("Максимум страниц, распознаваемых одновременно. "
                       "Фактическое число ограничено процессором и свободной памятью."));
    nativeLayerCheck = checkBox("Использовать готовый текстовый слой PDF без OCR",
        storedBool(settings, "ocr/preferNativeTextLayer", true));
    regionOnlyCheck = checkBox("Если выделена область, распознавать только её",
        storedBool(settings, "ocr/selectedRegionOnly", true));
    // What the view shows now, which the View page's button may have changed.
    fontLabelsCheck = checkBox("Показывать подписи шрифтов над блоками",
        m_window->view && m_window->view->ocrDebugLabelsShown());
    QWidget *group = gridGroup("Распознавание",
        { { "Языки:", ocrLanguagesCombo }, { "Качество:", ocrQualityCombo },
            { "Параллельные страницы:", ocrWorkersSpin }, { nullptr, nativeLayerCheck },
            { nullptr, regionOnlyCheck }, { nullptr, fontLabelsCheck } });
    return page(
        "OCR", "Эти настройки используются при следующем запуске распознавания.", { group });
}

QWidget *SettingsDialog::printPage()
{
    const QSettings settings;
    // These items carry no data: the paper's name is both the caption and the stored value. That
    // is why it is looked up with findText and saved with currentText.
    paperCombo = combo({ { "A4", QVariant() }, { "A5", QVariant() }, { "Letter", QVariant() },
        { "Legal", QVariant() } });
    const int paper = paperCombo->findText(storedText(settings, "print/paper", "A4"));
    // An unknown name gives -1, which becomes 0, so the choice falls back to A4.
    paperCombo->setCurrentIndex(std::max(paper, 0));
    orientationCombo = combo({ { "Книжная", QStringLiteral("portrait") },
        { "Альбомная", QStringLiteral("landscape") } });
    // Earlier versions stored the caption itself.
    QString orientation = storedText(settings, "print/orientation", "portrait");
    // A stored "Альбомная" is found as a caption and becomes "landscape". A stored "landscape" is
    // no caption, gives -1 and passes through unchanged.
    const int byCaption = orientationCombo->findText(orientation);
    if (byCaption >= 0)
        orientation = orientationCombo->itemData(byCaption).toString();
    selectData(orientationCombo, orientation);
    // The step of 50 applies to the arrows only; any whole number from 72 to 1200 can be typed,
    // and a stored one is kept as it is.
    dpiSpin = spinBox(72, 1200, 50, " dpi", storedInt(settings, "print/dpi", 300));
    copiesSpin = spinBox(1, 99, 1, "", storedInt(settings, "print/copies", 1));
    scaleCombo = combo(
        { { "По размеру страницы", QStringLiteral("fit") }, { "100%", QStringLiteral("100") },
            { "125%", QStringLiteral("125") }, { "По ширине", QStringLiteral("width") } });
    // A stored caption for fitting the page or its width is turned into its code before the
    // lookup, because the items are searched by data. Applying then saves the code.
    QString scale = storedText(settings, "print/scale", "fit");
    if (scale == QString::fromUtf8("По размеру страницы"))
        scale = QStringLiteral("fit");
    else if (scale == QString::fromUtf8("По ширине"))
        scale = QStringLiteral("width");
    selectData(scaleCombo, scale);
    QWidget *group = gridGroup("Печать",
        { { "Бумага:", paperCombo }, { "Ориентация:", orientationCombo },
            { "Разрешение:", dpiSpin }, { "Копии:", copiesSpin }, { "Масштаб:", scaleCombo } });
    return page("Печать",
        "Эти значения подставляются по умолчанию в окно печати и системный диалог.", { group });
}

QWidget *SettingsDialog::signingPage()
{
    const QSettings settings;
    revocationCombo = combo(
        { { "Проверять при поиске сертификатов (экспериментально)", QStringLiteral("search") },
            { "Проверять при подписании документа", QStringLiteral("sign") },
            { "Не проверять", QStringLiteral("never") } });
    // The fallback index 1 is the "sign" item, so an unrecognised mode behaves like a missing key
    // instead of turning to the slower check during search, which is listed first.
    selectData(revocationCombo, storedText(settings, "signing/revocationMode", "sign"), 1);
    // Out-of-range timeouts are clamped on reading, and applying stores the clamped number: a
    // saved 10 shows as 30 and is written back as 30.
    searchTimeoutSpin
        = spinBox(30, 900, 1, " сек", storedInt(settings, "signing/searchTimeoutSec", 120));
    revocationSearchTimeoutSpin = spinBox(
        60, 3600, 60, " сек", storedInt(settings, "signing/searchWithRevocationTimeoutSec", 900));
    certificateTimeoutSpin
        = spinBox(20, 600, 10, " сек", storedInt(settings, "signing/revocationTimeoutSec", 90));
    for (QSpinBox *spin :
        { searchTimeoutSpin, revocationSearchTimeoutSpin, certificateTimeoutSpin })
        spin->setObjectName(QStringLiteral("ScanSpin"));
    QWidget *group = gridGroup("Сертификаты",
        { { "Проверка отзыва:", revocationCombo },
            { nullptr,
                wrappedLabel("Если проверять отзыв при поиске, список сертификатов будет точнее, "
                             "но открытие окна подписи может занимать больше времени. Режим «при "
                             "подписании» быстрее показывает список и проверяет выбранный "
                             "сертификат только перед созданием подписи.",
                    "DialogHint") },
            { "Таймаут поиска:", searchTimeoutSpin },
            { "Таймаут поиска с отзывами:", revocationSearchTimeoutSpin },
            { "Таймаут проверки одного сертификата:", certificateTimeoutSpin } });
    return page("Подпись", "Настройки проверки сертификатов и электронной подписи.", { group });
}

QWidget *SettingsDialog::maintenancePage()
{
    const QSettings settings;
    auto *service = new QGroupBox(QStringLiteral("Сервис"));
    service->setObjectName(QStringLiteral("DialogGroupBox"));
    auto *serviceLayout = new QVBoxLayout(service);
    resetWindowButton = dialogButton(
        QStringLiteral("Сбросить положение окна"), QStringLiteral("SecondaryDialogButton"));
    resetTabButton = dialogButton(QStringLiteral("Сбросить последнюю вкладку ленты"),
        QStringLiteral("SecondaryDialogButton"));
    serviceLayout->addWidget(resetWindowButton);
    serviceLayout->addWidget(resetTabButton);
    serviceLayout->addStretch(1);
    connect(resetWindowButton, &QPushButton::clicked, this, [this] {
        // A settings object of its own is needed: the page's is const and no longer exists when
        // the button is clicked.
        QSettings settings;
        settings.remove(QStringLiteral("window/normalGeometry"));
        settings.remove(QStringLiteral("window/maximized"));
        settings.remove(QStringLiteral("window/fullscreen"));
        // The live window is changed along with the stored keys, and showNormal takes it out of
        // the maximised or full-screen state. This happens on the click, independent of apply.
        m_window->resize(1500, 920);
        m_window->showNormal();
        if (m_window->chrome().statusLabel)
            m_window->chrome().statusLabel->setText(uiTranslate(QStringLiteral("Положение окна сброшено")));
    });
    connect(resetTabButton, &QPushButton::clicked, this, [this] {
        // The first tab is shown before the key goes, or remembering the
        // tab would write it again.
        if (m_window->chrome().ribbon)
            m_window->chrome().ribbon->setCurrentIndex(0);
        QSettings().remove(QStringLiteral("ui/lastRibbonTab"));
    });

    // The default address appears only while the key is missing. Once apply has stored an emptied
    // field, the field stays empty on the next opening.
    manifestEdit = dialogLineEdit(
        settings.value(QStringLiteral("updates/manifestUrl"), defaultUpdateManifestUrl())
            .toString());
    channelCombo
        = combo({ { "stable", QStringLiteral("stable") }, { "beta", QStringLiteral("beta") } });
    selectData(channelCombo, storedText(settings, "updates/channel", "stable"));
    checkUpdatesButton = dialogButton(
        QStringLiteral("Проверить обновления"), QStringLiteral("SecondaryDialogButton"));
    // Runs the window's own command, so no update logic lives here. The result of command() is
    // used without a test, so the id must exist in the command table. Edits to the address or
    // channel are not stored by this click.
    connect(checkUpdatesButton, &QPushButton::clicked, this,
        [this] { m_window->commands().command(QStringLiteral("check-updates"))->trigger(); });
    checkOnStartupCheck = checkBox(
        "Проверять обновления при запуске", storedBool(settings, "updates/checkOnStartup", true));
    auto *updates = new QGroupBox(QStringLiteral("Обновления"));
    updates->setObjectName(QStringLiteral("DialogGroupBox"));
    auto *grid = new QGridLayout(updates);
    grid->addWidget(label(QStringLiteral("Manifest URL:")), 0, 0);
    grid->addWidget(manifestEdit, 0, 1);
    grid->addWidget(label(QStringLiteral("Канал:")), 1, 0);
    grid->addWidget(channelCombo, 1, 1);
    grid->addWidget(checkUpdatesButton, 2, 1);
    grid->addWidget(checkOnStartupCheck, 3, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    return page(
        "Обслуживание", "Быстрые действия для очистки состояния приложения.", { service, updates });
}

void SettingsDialog::apply()
{
    QSettings settings;
    // A combo with no selection reports -1, which is stored as 0, the compact density.
    settings.setValue(QStringLiteral("ui/density"), std::max(densityCombo->currentIndex(), 0));
    const QString language = languageCombo->currentData().toString();
    settings.setValue(QStringLiteral("ui/language"), language);
    // The running application gets the new language here, before the theme command and
    // applyStoredSettings run at the end.
    qApp->setProperty("uiLanguage", language);
    settings.setValue(QStringLiteral("ui/floatingBar"), floatingBarCheck->isChecked());
    settings.setValue(QStringLiteral("ui/rememberTab"), rememberTabCheck->isChecked());
    // The tab open now is saved as the one to remember. With the option off, or with no ribbon,
    // the key is removed so that no old tab number lingers.
    if (rememberTabCheck->isChecked() && m_window->chrome().ribbon)
        settings.setValue(QStringLiteral("ui/lastRibbonTab"), m_window->chrome().ribbon->currentIndex());
    else
        settings.remove(QStringLiteral("ui/lastRibbonTab"));

    settings.setValue(QStringLiteral("doc/rememberRecent"), rememberRecentCheck->isChecked());
    settings.setValue(QStringLiteral("doc/restoreLastDocument"), restoreLastCheck->isChecked());
    settings.setValue(QStringLiteral("doc/autoSave"), autoSaveCheck->isChecked());
    settings.setValue(QStringLiteral("doc/autoSaveMinutes"), autoSaveMinutesSpin->value());

    settings.setValue(QStringLiteral("ocr/languages"), ocrLanguagesCombo->currentData().toString());
    // Writes the item's exact number, so a zoom matched within the tolerance is brought back to
    // the listed value.
    settings.setValue(QStringLiteral("ocr/renderZoom"), ocrQualityCombo->currentData().toDouble());
    settings.setValue(QStringLiteral("ocr/maxWorkers"), ocrWorkersSpin->value());
    settings.setValue(QStringLiteral("ocr/preferNativeTextLayer"), nativeLayerCheck->isChecked());
    settings.setValue(QStringLiteral("ocr/selectedRegionOnly"), regionOnlyCheck->isChecked());
    // The box started from what the view was showing, so applying saves that state even if the
    // user never touched it and the key said otherwise.
    settings.setValue(QStringLiteral("ocr/showFontLabels"), fontLabelsCheck->isChecked());

    // The caption is stored because the paper items have no data; currentData would give an empty
    // string here.
    settings.setValue(QStringLiteral("print/paper"), paperCombo->currentText());
    settings.setValue(
        QStringLiteral("print/orientation"), orientationCombo->currentData().toString());
    settings.setValue(QStringLiteral("print/scale"), scaleCombo->currentData().toString());
    settings.setValue(QStringLiteral("print/dpi"), dpiSpin->value());
    settings.setValue(QStringLiteral("print/copies"), copiesSpin->value());

    settings.setValue(
        QStringLiteral("signing/revocationMode"), revocationCombo->currentData().toString());
    settings.setValue(QStringLiteral("signing/searchTimeoutSec"), searchTimeoutSpin->value());
    settings.setValue(QStringLiteral("signing/searchWithRevocationTimeoutSec"),
        revocationSearchTimeoutSpin->value());
    settings.setValue(
        QStringLiteral("signing/revocationTimeoutSec"), certificateTimeoutSpin->value());

    // Spaces and line ends picked up when pasting are cut off. The text is not checked any
    // further.
    settings.setValue(QStringLiteral("updates/manifestUrl"), manifestEdit->text().trimmed());
    settings.setValue(QStringLiteral("updates/channel"), channelCombo->currentData().toString());
    settings.setValue(QStringLiteral("updates/checkOnStartup"), checkOnStartupCheck->isChecked());
    // Everything is flushed before the follow-up steps, so whatever reads the stored settings from
    // here on finds the complete new set.
    settings.sync();

    // The chosen theme is not written by this function; it is handed to the window's theme
    // command, the only place in apply where the theme combo is used.
    if (themeCombo->currentData().toString() == QLatin1String("dark"))
        m_window->commands().command(QStringLiteral("theme-dark"))->trigger();
    else
        m_window->commands().command(QStringLiteral("theme-light"))->trigger();
    // Has to come after the writes above: it works from the stored settings, so an earlier call
    // would apply the previous values.
    m_window->applyStoredSettings();
    if (m_window->chrome().statusLabel)
        m_window->chrome().statusLabel->setText(uiTranslate(QStringLiteral("Настройки применены")));
    // Last, because closing schedules the dialog's deletion. Qt deletes it once control is back in
    // the event loop, so returning from here through the button's signal is still valid.
    close();
}
