// Stored settings and styles: the theme read from the settings file and
// switched at run time, damaged values read as sound ones, the auto-save
// timer saving a real file, the last document reopened at start, and the
// settings dialog writing, cancelling and applying at once.

#include "mainwindow/dialogs/settingsdialog.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/pageoperationspart.h"
#include "mainwindow/parts/savingpart.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// The settings file as the program writes it, read back as text.
QString settingsFileText()
{
    // Setting values are cached, so without this sync the text could lag behind what the window
    // has just stored.
    QSettings().sync();
    QFile file(QSettings().fileName());
    // A file that cannot be opened reads as empty text, so a following check for a key in it
    // fails.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// Writes raw bytes past QSettings, which lets a test store values the program itself would not
// write. It has to run before the window is built, because the window reads its settings in the
// constructor. The function returns void because QVERIFY leaves by a plain return.
void writeSettingsFile(const QByteArray &text)
{
    const QString path = QSettings().fileName();
    // QFile creates a file but not its folder, and the settings folder may not exist yet.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// Weighted brightness from 0 to 255: green counts most and blue least, and the weights add up to
// 10000. For example #A6AFBA gives 1738808 / 10000 = 173 and #181A1D gives 257914 / 10000 = 25, so
// the limits of 140 and 120 used below tell light text from dark.
int luminance(const QColor &colour)
{
    return (colour.red() * 2126 + colour.green() * 7152 + colour.blue() * 722) / 10000;
}

// The widgets of the window a user sees now.
QList<QWidget *> visibleWidgets(QWidget &window)
{
    QList<QWidget *> out;
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        // findChildren also goes down into dialogs and other top-level windows owned by this one;
        // comparing window() leaves those out.
        if (widget->isVisible() && widget->window() == &window)
            out << widget;
    }
    return out;
}

// Opens the dialog the way a user does, through the command, and gives null when none appeared.
// The last child is taken because an earlier dialog that was closed but not yet deleted may still
// be in the list.
SettingsDialog *openSettings(MainWindow &window)
{
    window.commands().command("settings")->trigger();
    const QList<SettingsDialog *> dialogs = window.findChildren<SettingsDialog *>();
    return dialogs.isEmpty() ? nullptr : dialogs.last();
}

} // namespace

// Each test starts from empty settings and usually stores its values first, then builds a
// MainWindow, since the constructor is where stored values are read and corrected. QSettings
// objects made on the spot all refer to the same store, so a test sees at once what the window or
// the dialog wrote.
class TestSettings : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests of the class and removed at the end, so each test that copies a file
    // here uses a name of its own.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void init()
    {
        // Runs before every test and every data row. Settings, style sheet and language belong to
        // the whole process, so anything left by one test would change the next.
        QSettings().clear();
        QSettings().sync();
        qApp->setStyleSheet(QString());
        // The expected texts are Russian, and languageAppliesAtOnce leaves English behind.
        qApp->setProperty("uiLanguage", "ru");
    }

    // The dark theme from the settings file: the empty canvas is the dark
    // colour with the placeholder drawn in its own colour, exactly as the
    // text painted by hand.
    void darkThemeFromTheSettingsFile()
    {
        writeSettingsFile("[ui]\ntheme=dark\n");
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget *canvas = window.view->viewport();
        QCOMPARE(canvas->objectName(), QStringLiteral("DocumentCanvas"));
        // Images of different formats never compare equal, so the shot gets the same format as the
        // picture painted below.
        const QImage shot = canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        // A point near the corner, clear of the centred placeholder text.
        QCOMPARE(QColor(shot.pixel(2, 2)), QColor("#181A1D"));

        QImage expected(shot.size(), QImage::Format_RGB32);
        // The shot's size is in device pixels while the canvas rectangle is in logical ones. With
        // the ratio set, the painter scales the text as the screen does; on a display with ratio 2
        // it would otherwise come out at half size in the wrong place.
        expected.setDevicePixelRatio(shot.devicePixelRatio());
        expected.fill(QColor("#181A1D"));
        QPainter painter(&expected);
        // The canvas's own font is needed for the glyphs to match pixel by pixel.
        painter.setFont(canvas->font());
        painter.setPen(QColor("#A6AFBA"));
        painter.drawText(canvas->rect(), Qt::AlignCenter, QStringLiteral("Откройте PDF файл"));
        painter.end();
        QCOMPARE(shot, expected);
        QVERIFY(qApp->styleSheet().contains("#181A1D"));
        QCOMPARE(QSettings().value("ui/theme").toString(), QStringLiteral("dark"));
    }

    // Switching the theme restyles every widget on screen: all text turns
    // light on dark, then dark on light.
    void switchingThemeRestylesEveryVisibleWidget()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // With no theme stored the window starts light; this colour marks the light sheet.
        QVERIFY(qApp->styleSheet().contains("#EEF1F4"));
        // Taken once, before the switch, so that the same widgets are checked under both themes.
        const QList<QWidget *> widgets = visibleWidgets(window);
        // Guards the loops below, which would pass without checking anything if the list were
        // empty.
        QVERIFY(widgets.size() > 50);

        window.commands().command("theme-dark")->trigger();
        QCOMPARE(QSettings().value("ui/theme").toString(), QStringLiteral("dark"));
        for (QWidget *widget : widgets) {
            // The palette is read rather than pixels, so widgets without any text are covered too.
            // The message names the widget that kept its old colour.
            QVERIFY2(luminance(widget->palette().color(QPalette::WindowText)) > 140,
                qPrintable(widget->objectName() + " " + widget->metaObject()->className()));
        }
        QCOMPARE(QColor(window.view->viewport()->grab().toImage().pixel(2, 2)), QColor("#181A1D"));
        // A point three pixels in from the bottom right corner shows that the window's own surface
        // went dark, not just the canvas.
        QCOMPARE(QColor(window.grab().toImage().pixel(window.width() - 3, window.height() - 3))
                     .lightness()
                < 60,
            true);

        window.commands().command("theme-light")->trigger();
        QCOMPARE(QSettings().value("ui/theme").toString(), QStringLiteral("light"));
        for (QWidget *widget : widgets) {
            QVERIFY2(luminance(widget->palette().color(QPalette::WindowText)) < 120,
                qPrintable(widget->objectName() + " " + widget->metaObject()->className()));
        }
        QVERIFY(QColor(window.view->viewport()->grab().toImage().pixel(2, 2)).lightness() > 200);
    }

    // Both sheets style every object name the widgets carry.
    void sheetsAddressEveryObjectName()
    {
        const QStringList names = QStringLiteral(
            "AboutText AppDialog AppName AppSubtitle CertificateProperties CertificateValue "
            "CompactTextButton DialogCheckBox DialogCombo DialogGroupBox DialogHint "
            "DialogRadioButton DialogSubtitle DialogTabs DialogTitle DocumentCanvas DocumentPage "
            "DocumentScroll DocumentTabs DocumentTitle FindDialog FindDialogButton FloatingBar "
            "FloatingSeparator GlobalSearch IconOnlyButton InlineEditorCancel InlineEditorConfirm "
            "InlineEditorFrame InlineTextEditor LeftPanel LeftPanelTabs OcrLog OcrProgress "
            "OcrStage "
            "OutlineTree PageCounter PanelHeader PanelMeta PanelTitle PreviewCard "
            "PrimaryDialogButton PrintDialog PrintPreviewCaption PrintPreviewPage "
            "PrintPreviewPanel "
            "RecentFilesList Ribbon RibbonGroup RibbonGroupTitle RibbonPage RibbonToolButton "
            "ScanCheckBox ScanCombo ScanGroupBox ScanLabel ScanPreview ScanPreviewButton "
            "ScanPreviewLabel ScanPreviewScroll ScanProgressBar ScanRefreshButton ScanScanButton "
            "ScanScanFrame ScanSeparator ScanSettingsFrame ScanSlider ScanSpin ScanStatusLabel "
            "ScanTabContent SecondaryDialogButton SettingsSections SignatureStatus StatusBar "
            "SymbolButton SymbolPage SymbolScroll SymbolTabs TableCellText TableCells "
            "TableFontSize ThemePrimitiveButton ThumbCard ThumbInner ThumbNumber ThumbPage "
            "ThumbScroll ThumbViewport TitleBar ViewCertificateButton ViewportHeader ViewportTitle "
            "Workspace")
                                      .split(' ');
        for (const QString sheet :
            { ":/resources/styles/light.qss", ":/resources/styles/dark.qss" }) {
            QFile file(sheet);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(sheet));
            const QString text = QString::fromUtf8(file.readAll());
            for (const QString &name : names) {
                // The word boundary keeps a longer name from standing in for a shorter one:
                // "#ScanPreviewButton" does not count as a rule for ScanPreview.
                QVERIFY2(QRegularExpression("#" + name + "\\b").match(text).hasMatch(),
                    qPrintable(sheet + ": " + name));
            }
        }
    }

    // Damaged or strange stored values read as sound ones, and what the
    // window writes back is sound.
    void storedValuesOutOfRange_data()
    {
        // The first column is the raw settings file; the other three are the values expected once
        // the window has read it.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("theme");
        QTest::addColumn<int>("density");
        QTest::addColumn<int>("autoSaveMinutes");
        // An empty file gives the defaults that the other rows fall back to: light theme, density
        // 1, five minutes.
        QTest::newRow("defaults") << QByteArray() << "light" << 1 << 5;
        // Theme names are case-sensitive, so "Dark" falls back to light, while numbers above the
        // range are pulled to its top: 7 becomes 2 and 500 becomes 120.
        QTest::newRow("capital Dark, big numbers") << QByteArray(
            "[ui]\ntheme=Dark\ndensity=7\n[doc]\nautoSave=true\nautoSaveMinutes=500\n")
                                                   << "light" << 2 << 120;
        // Numbers below the range go to its bottom, not to the default: -1 becomes 0 and -3
        // becomes 1.
        QTest::newRow("words and negatives") << QByteArray(
            "[ui]\ntheme=blue\ndensity=-1\n[doc]\nautoSave=true\nautoSaveMinutes=-3\n")
                                             << "light" << 0 << 1;
        // Words in place of numbers give the defaults 1 and 5. Read as zero and then limited, they
        // would have given 0 and 1 instead.
        QTest::newRow("not numbers") << QByteArray(
            "[ui]\ntheme=dark\ndensity=big\n[doc]\nautoSave=true\nautoSaveMinutes=soon\n")
                                     << "dark" << 1 << 5;
        // Zero minutes is raised to 1, which keeps the timer from firing without pause.
        QTest::newRow("zero minutes")
            << QByteArray("[doc]\nautoSave=true\nautoSaveMinutes=0\n") << "light" << 1 << 1;
    }

    void storedValuesOutOfRange()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, theme);
        QFETCH(int, density);
        QFETCH(int, autoSaveMinutes);
        writeSettingsFile(file);
        MainWindow window;
        QSettings settings;
        // These two keys are corrected in the store by building the window alone, before any
        // dialog is opened.
        QCOMPARE(settings.value("ui/theme").toString(), theme);
        QCOMPARE(settings.value("ui/density").toString(), QString::number(density));
        // Indexed by density: compact, normal and large.
        const int heights[] = { 132, 144, 158 };
        QCOMPARE(window.chrome().ribbon->maximumHeight(), heights[density]);
        // The "defaults" row stores no auto-save flag, so it skips the timer.
        if (settings.value("doc/autoSave").toBool()) {
            QVERIFY(window.saving()->autoSaveTimer()->isActive());
            // The interval is in milliseconds: 120 minutes make 7200000.
            QCOMPARE(window.saving()->autoSaveTimer()->interval(), autoSaveMinutes * 60 * 1000);
        }
        // The dialog shows the same sound values and applies them as such.
        SettingsDialog *dialog = openSettings(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->densityCombo->currentIndex(), density);
        QCOMPARE(dialog->autoSaveMinutesSpin->value(), autoSaveMinutes);
        // Applying without touching a control must store the corrected numbers, so 500 minutes in
        // the file ends up as 120.
        dialog->applyButton->click();
        QCOMPARE(QSettings().value("ui/density").toInt(), density);
        QCOMPARE(QSettings().value("doc/autoSaveMinutes").toInt(), autoSaveMinutes);
    }

    // Bytes that are no window geometry are dropped at start.
    void corruptGeometryIsDropped()
    {
        QSettings().setValue("window/normalGeometry", QByteArray("not a geometry"));
        MainWindow window;
        // The size used when there is no usable stored geometry.
        QCOMPARE(window.size(), QSize(1500, 920));
        QVERIFY(!QSettings().contains("window/normalGeometry"));
    }

    // One minute set, a modified document: the timer saves it (the file
    // gains the page); a file that cannot be written any more is told once.
    void autoSaveByTheTimer()
    {
        // A folder of its own, because the test deletes it whole later on.
        const QString folder = m_dir.filePath("auto");
        QVERIFY(QDir().mkpath(folder));
        const QString path = testsupport::copyFixture("text.pdf", folder + "/auto.pdf");
        QVERIFY(!path.isEmpty());
        // Both keys are set before the window is built, which then has its timer ready without the
        // settings dialog.
        QSettings().setValue("doc/autoSave", true);
        QSettings().setValue("doc/autoSaveMinutes", 1);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        window.show();
        QVERIFY(window.openFile(path));
        QVERIFY(window.saving()->autoSaveTimer()->isActive());
        QCOMPARE(window.saving()->autoSaveTimer()->interval(), 60 * 1000);
        // Counts the pages with qpdf from the file on disk, so a page that exists only in the open
        // document does not count.
        const auto pages = [&path] {
            return testsupport::run("qpdf", { "--show-npages", path }).out.trimmed().toInt();
        };
        const int before = pages();
        window.pageOperations()->onInsertBlankPage();
        QVERIFY(window.currentDocument->isModified());

        // Changing the interval of a running timer restarts it with the new one, so the save
        // follows about 20 ms after events run again.
        window.saving()->autoSaveTimer()->setInterval(20); // a minute, shortened for the test
        QTRY_VERIFY(!window.currentDocument->isModified());
        // A cleared modified flag alone would not show that the page reached the file.
        QCOMPARE(pages(), before + 1);
        QVERIFY(window.chrome().statusLabel->text().startsWith(QStringLiteral("Автосохранено: ")));

        window.pageOperations()->onInsertBlankPage();
        // Removed after the document was modified again, so the next tick has something to save
        // and no folder to save it in.
        QVERIFY(QDir(folder).removeRecursively());
        QTRY_VERIFY(window.chrome().statusLabel->text().startsWith("Автосохранение не удалось"));
        // At 20 ms a tick, 200 ms gives repeated failures the chance to produce repeated messages.
        QTest::qWait(200); // ten more ticks
        int notices = 0;
        // Each match adds 1, since true counts as one. The status line may be rewritten on every
        // tick, but the message must be asked for just once.
        for (const ScriptedPrompts::Asked &asked : prompts.asked)
            notices += asked.kind == "info" && asked.text.startsWith("Автосохранение не удалось");
        QCOMPARE(notices, 1);
        // A failed save must keep the document marked as modified, or the unsaved page could be
        // lost unnoticed.
        QVERIFY(window.currentDocument->isModified());
        // The document is still modified and its folder still gone, so every further tick would
        // fail again.
        window.saving()->autoSaveTimer()->stop();
        prompts.answer(1);
    }

    // The last document reopens at start when asked to, unless it is gone.
    void reopensTheLastDocument()
    {
        const QString path = testsupport::copyFixture("text.pdf", m_dir.filePath("last.pdf"));
        // The document to reopen is taken from the list of recent files; here it is the only
        // entry.
        QSettings().setValue("recentFiles", QStringList { path });
        {
            MainWindow window;
            // Gives the event loop time for a late opening, so the check does not pass merely
            // because it came too early.
            QTest::qWait(50);
            QVERIFY(!window.currentDocument->isOpen());
        }
        QSettings().setValue("doc/restoreLastDocument", true);
        {
            MainWindow window;
            ScriptedPrompts &prompts = installScriptedPrompts(window);
            // Retried because the document need not be open yet when the constructor returns.
            QTRY_VERIFY(window.currentDocument->isOpen());
            QCOMPARE(window.openDocuments.front().path, path);
            QVERIFY(prompts.asked.empty());
        }
        // The entry stays in the recent list while its file is gone. The window must then start
        // empty and ask nothing.
        QVERIFY(QFile::remove(path));
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QTest::qWait(50);
        QVERIFY(!window.currentDocument->isOpen());
        QVERIFY(prompts.asked.empty());
    }

    // The dialog: six sections, the stored values shown, "Применить"
    // writing the keys into the settings file and applying at once.
    void settingsDialogApplies()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SettingsDialog *dialog = openSettings(window);
        QVERIFY(dialog);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->objectName(), QStringLiteral("AppDialog"));
        QCOMPARE(dialog->sections->count(), 6);
        QCOMPARE(dialog->stack->count(), 6);
        // Choosing a section row has to bring up the page with the same index.
        dialog->sections->setCurrentRow(3);
        QCOMPARE(dialog->stack->currentIndex(), 3);
        QCOMPARE(dialog->orientationCombo->currentData().toString(), QStringLiteral("portrait"));
        QCOMPARE(dialog->revocationCombo->currentIndex(), 1);
        // The minutes can be edited only while auto-save is on, and it is off by default.
        QVERIFY(!dialog->autoSaveMinutesSpin->isEnabled());

        dialog->densityCombo->setCurrentIndex(0);
        dialog->themeCombo->setCurrentIndex(1);
        dialog->ocrQualityCombo->setCurrentIndex(2);
        dialog->orientationCombo->setCurrentIndex(1);
        dialog->autoSaveMinutesSpin->setValue(7); // written although auto-save stays off
        dialog->floatingBarCheck->setChecked(false);
        dialog->fontLabelsCheck->setChecked(true);
        // QPointer turns null when the dialog is deleted, so the wait below proves that applying
        // closes and destroys it, not merely hides it.
        QPointer<SettingsDialog> guard(dialog);
        dialog->applyButton->click();
        QTRY_VERIFY(guard.isNull());

        // Read as text from the file, to show that the values reached the disk and not only the
        // cache of QSettings.
        const QString file = settingsFileText();
        QVERIFY(file.contains("renderZoom=2"));
        QVERIFY(file.contains("orientation=landscape"));
        QVERIFY(file.contains("autoSaveMinutes=7"));
        QVERIFY(file.contains("theme=dark"));
        // The third quality entry, index 2, stands for a zoom of 2.
        QCOMPARE(QSettings().value("ocr/renderZoom").toDouble(), 2.0);
        QCOMPARE(QSettings().value("print/orientation").toString(), QStringLiteral("landscape"));
        QCOMPARE(QSettings().value("doc/autoSaveMinutes").toInt(), 7);
        QCOMPARE(QSettings().value("ui/density").toInt(), 0);
        // This control was not touched; applying writes its default, the entry at index 1, as
        // well.
        QCOMPARE(QSettings().value("signing/revocationMode").toString(), QStringLiteral("sign"));
        // The seven minutes are stored, but the timer follows the auto-save flag, which stayed
        // off.
        QVERIFY(!window.saving()->autoSaveTimer()->isActive());
        // At once: compact ribbon, the floating bar gone, font labels on,
        // the dark canvas; the floating bar's buttons keep their size.
        QCOMPARE(window.chrome().ribbon->height(), 132);
        QVERIFY(!window.chrome().floatingBar->isVisible());
        QVERIFY(window.view->ocrDebugLabelsShown());
        // The ribbon's own toggle for the labels has to follow the dialog, or the two would
        // disagree.
        QVERIFY(windowtest::buttonWithIcon(window.chrome().ribbon, "debug-font")->isChecked());
        QCOMPARE(QColor(window.view->viewport()->grab().toImage().pixel(2, 2)), QColor("#181A1D"));
        // The bar is hidden by now, but findChildren still finds its buttons.
        for (QToolButton *button : window.chrome().floatingBar->findChildren<QToolButton *>())
            QCOMPARE(button->size(), QSize(30, 30));
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Настройки применены"));

        // Large, again at once.
        dialog = openSettings(window);
        // A dialog opened again starts from what was just stored: compact, dark, labels on.
        QCOMPARE(dialog->densityCombo->currentIndex(), 0);
        QCOMPARE(dialog->themeCombo->currentIndex(), 1);
        QVERIFY(dialog->fontLabelsCheck->isChecked());
        dialog->densityCombo->setCurrentIndex(2);
        dialog->applyButton->click();
        // Checked straight after the click, with no waiting: the new density is in force before
        // click() returns.
        QCOMPARE(window.chrome().ribbon->maximumHeight(), 158);
        for (QToolButton *button : window.chrome().ribbon->findChildren<QToolButton *>()) {
            // Other tool buttons may sit in the ribbon; the large icon size is expected only of
            // those with this object name.
            if (button->objectName() == "RibbonToolButton")
                QCOMPARE(button->iconSize(), QSize(36, 36));
        }
    }

    // "Отмена" writes nothing, not even the values the dialog was showing;
    // the list cleared before it stays cleared.
    void settingsDialogCancelWritesNothing()
    {
        QSettings().setValue("recentFiles", QStringList { "/tmp/x.pdf" });
        MainWindow window;
        // Taken once the window exists, so its own writes at start are already included.
        const QString before = settingsFileText();
        SettingsDialog *dialog = openSettings(window);
        dialog->densityCombo->setCurrentIndex(2);
        dialog->orientationCombo->setCurrentIndex(1);
        dialog->clearRecentButton->click();
        // Clearing the list works at once and does not wait for the dialog to be applied.
        QVERIFY(!QSettings().contains("recentFiles"));
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Список недавних файлов очищен"));
        // The comparison base is taken after the clearing, so any difference found later can come
        // only from cancelling.
        const QString cleared = settingsFileText();
        QPointer<SettingsDialog> guard(dialog);
        dialog->cancelButton->click();
        QTRY_VERIFY(guard.isNull());
        QCOMPARE(settingsFileText(), cleared);
        QVERIFY(!QSettings().contains("print/orientation"));
        QVERIFY(!QSettings().contains("recentFiles"));
        // Shows that the entry was in the file at first, so its absence above is the work of the
        // clear button.
        QVERIFY(before.contains("recentFiles"));
        // The large density chosen in the dialog was dropped: 144 is the height for the default
        // density 1, where 158 would mean it had been applied.
        QCOMPARE(window.chrome().ribbon->maximumHeight(), 144);
    }

    // Stored values the controls know under other spellings.
    void settingsDialogReadsStoredValues_data()
    {
        // "stored" goes into the settings, "shown" is the text the control must display for it,
        // and "written" is what applying without a change puts back.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QVariant>("written");
        // The Russian label is accepted as a stored value, but applying replaces it with the
        // language-neutral key.
        QTest::newRow("russian orientation")
            << "print/orientation" << QVariant("Альбомная") << "Альбомная" << QVariant("landscape");
        QTest::newRow("russian scale")
            << "print/scale" << QVariant("По ширине") << "По ширине" << QVariant("width");
        // The zoom is matched with a small tolerance, so a rounding error does not lose the
        // choice, and the exact 2.0 is written back.
        QTest::newRow("zoom near 2") << "ocr/renderZoom" << QVariant(2.0000000000001)
                                     << "Стандарт (144 dpi)" << QVariant(2.0);
        // 2.5 is close to no entry, so the automatic one is shown, which is stored as 0.
        QTest::newRow("zoom between")
            << "ocr/renderZoom" << QVariant(2.5) << "Авто (до 300 dpi)" << QVariant(0.0);
        QTest::newRow("unknown revocation")
            << "signing/revocationMode" << QVariant("always")
            << "Проверять при подписании документа" << QVariant("sign");
        QTest::newRow("unknown paper") << "print/paper" << QVariant("B5") << "A4" << QVariant("A4");
        // Numbers are limited like those in the window: 99 becomes 32, the top of the range.
        QTest::newRow("workers above range")
            << "ocr/maxWorkers" << QVariant(99) << "32" << QVariant(32);
        // A word is no number, so the default of 300 is shown instead of the lowest value.
        QTest::newRow("dpi a word")
            << "print/dpi" << QVariant("fine") << "300 dpi" << QVariant(300);
    }

    void settingsDialogReadsStoredValues()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        QFETCH(QVariant, written);
        QSettings().setValue(key, stored);
        MainWindow window;
        SettingsDialog *dialog = openSettings(window);
        // Finds the control that shows the key under test. A data row with a new key needs a
        // branch of its own here, because the pointer otherwise stays null.
        QWidget *control = nullptr;
        if (key == "print/orientation")
            control = dialog->orientationCombo;
        else if (key == "print/scale")
            control = dialog->scaleCombo;
        else if (key == "ocr/renderZoom")
            control = dialog->ocrQualityCombo;
        else if (key == "signing/revocationMode")
            control = dialog->revocationCombo;
        else if (key == "print/paper")
            control = dialog->paperCombo;
        else if (key == "ocr/maxWorkers")
            control = dialog->ocrWorkersSpin;
        else if (key == "print/dpi")
            control = dialog->dpiSpin;
        // A spin box's text includes its suffix, which is why the expected text for the resolution
        // is "300 dpi" and not "300".
        if (auto *box = qobject_cast<QComboBox *>(control))
            QCOMPARE(box->currentText(), shown);
        else
            QCOMPARE(qobject_cast<QSpinBox *>(control)->text(), shown);
        dialog->applyButton->click();
        QCOMPARE(QSettings().value(key), written);
    }

    // The remembered ribbon tab: stored on apply while remembering, removed
    // when not; the reset button shows the first tab and forgets it.
    void rememberedRibbonTab()
    {
        MainWindow window;
        // Chosen before remembering is switched on, so the 3 found below was stored by applying
        // the dialog and not by the tab change.
        window.chrome().ribbon->setCurrentIndex(3);
        SettingsDialog *dialog = openSettings(window);
        dialog->rememberTabCheck->setChecked(true);
        dialog->applyButton->click();
        QCOMPARE(QSettings().value("ui/lastRibbonTab").toInt(), 3);
        // Once remembering is on, each tab change is stored right away, without the dialog.
        window.chrome().ribbon->setCurrentIndex(2);
        QCOMPARE(QSettings().value("ui/lastRibbonTab").toInt(), 2);
        {
            // At start the remembered tab shows; one out of range is ignored.
            MainWindow second;
            QCOMPARE(second.chrome().ribbon->currentIndex(), 2);
            // Tab 9 does not exist; the third window must start on its first tab.
            QSettings().setValue("ui/lastRibbonTab", 9);
            MainWindow third;
            QCOMPARE(third.chrome().ribbon->currentIndex(), 0);
        }
        dialog = openSettings(window);
        dialog->resetTabButton->click();
        QCOMPARE(window.chrome().ribbon->currentIndex(), 0);
        QVERIFY(!QSettings().contains("ui/lastRibbonTab"));
        dialog->rememberTabCheck->setChecked(false);
        // Unticking the box has no effect until it is applied, so this change may still be
        // remembered. Applying must therefore remove the key and not just stop updating it.
        window.chrome().ribbon->setCurrentIndex(4);
        dialog->applyButton->click();
        QVERIFY(!QSettings().contains("ui/lastRibbonTab"));
        QVERIFY(!QSettings().value("ui/rememberTab").toBool());
    }

    // A language chosen in the dialog shows at once in the open windows,
    // the dialog's own texts included when it opens again; the language
    // names are never translated.
    void languageAppliesAtOnce()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.chrome().ribbon->tabText(0), QStringLiteral("Главная"));
        SettingsDialog *dialog = openSettings(window);
        // Found by its language code, so the order of the list does not matter; findData gives -1
        // when there is no such entry.
        const int english = dialog->languageCombo->findData("en");
        QVERIFY(english >= 0);
        // Kept from the Russian dialog for comparison with the English one.
        const QString name = dialog->languageCombo->itemText(english);
        dialog->languageCombo->setCurrentIndex(english);
        dialog->applyButton->click();
        QCOMPARE(QSettings().value("ui/language").toString(), QStringLiteral("en"));
        QCOMPARE(qApp->property("uiLanguage").toString(), QStringLiteral("en"));
        // The same window is checked, without being built again.
        QCOMPARE(window.chrome().ribbon->tabText(0), QStringLiteral("Home"));
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Settings applied"));

        dialog = openSettings(window);
        // Retried because the texts of the new dialog may be set only after it has opened.
        QTRY_COMPARE(dialog->applyButton->text(), QStringLiteral("Apply"));
        QCOMPARE(dialog->sections->item(5)->text(), QStringLiteral("Maintenance"));
        QCOMPARE(dialog->languageCombo->itemText(english), name);
        dialog->close();
    }

    // Resetting the window position forgets it and brings the plain size.
    void resetWindowPosition()
    {
        // Both keys are stored, one true and one false, because the reset must remove them
        // whatever they hold.
        QSettings().setValue("window/maximized", true);
        QSettings().setValue("window/fullscreen", false);
        MainWindow window;
        // Moves away from the plain size, so that the comparison below cannot pass without the
        // reset.
        window.resize(800, 600);
        SettingsDialog *dialog = openSettings(window);
        dialog->resetWindowButton->click();
        QCOMPARE(window.size(), QSize(1500, 920));
        QVERIFY(!QSettings().contains("window/maximized"));
        QVERIFY(!QSettings().contains("window/fullscreen"));
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Положение окна сброшено"));
        // The reset takes effect without applying and leaves the dialog open for other changes.
        QVERIFY(dialog->isVisible());
        dialog->close();
    }
};

// Provides main() with a QApplication, which widgets need, and runs the test slots in the order
// they are declared.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
