// The window's command surface: the ribbon's five pages with every button,
// caption, icon and hint, the kit's sizes and densities, the floating bar
// under the view, the left panel and the View page's layout buttons.

#include "app/dialogkit.h"
#include "import/pagetoolsdialog.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/windowcontext.h"
#include "mainwindow/parts/navigationpart.h"
#include "mainwindow/parts/outlinepart.h"
#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowchrome.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Builds the tooltip a button is expected to carry, such as "Выбор (Ctrl+Alt+V)", in the
// platform's own spelling of the keys. The other overload ends here too.
QString hint(const QString &caption, const QKeySequence &keys)
{
    const QString rendered = keys.toString(QKeySequence::NativeText);
    // A standard key with no binding on the platform renders as an empty string. The expected
    // tooltip is then the bare caption, without empty brackets.
    return rendered.isEmpty() ? caption : caption + " (" + rendered + ")";
}

// Parses the keys and hands the sequence to the overload above, so the expected string goes
// through the same rendering as the standard keys and does not depend on how the table spells it.
QString hint(const QString &caption, const char *keys)
{
    return hint(caption, QKeySequence::fromString(keys, QKeySequence::NativeText));
}

// Pixels an icon covers when drawn at a size.
int inkedPixels(const QString &iconName, int side)
{
    // QImage::pixel gives a usable alpha only if the format has one, hence the fixed ARGB32. The
    // loops below use the image's own size, so an icon that yields a null pixmap counts as 0
    // pixels rather than reading out of range.
    const QImage image
        = QIcon(I(iconName)).pixmap(side, side).toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        // An alpha of 40 or less out of 255 is treated as the faint edge of antialiasing and not
        // counted. The comparison adds 1 or 0 to the count.
        for (int x = 0; x < image.width(); ++x)
            count += qAlpha(image.pixel(x, y)) > 40;
    }
    return count;
}

// Weighted brightness in integers. The weights add up to 10000, so the result stays within 0 to
// 255: white gives 255 and pure green gives 182. Alpha is ignored, so callers pass pixels of
// opaque images.
int luminance(QRgb pixel)
{
    return (qRed(pixel) * 2126 + qGreen(pixel) * 7152 + qBlue(pixel) * 722) / 10000;
}

// Pixels of an icon, drawn on a background, that stand out from it.
int contrastingPixels(const QString &iconName, const QColor &background)
{
    // The image is opaque and filled first, so transparent parts of the icon keep the background's
    // colour and half-transparent parts blend with it, as they do in a window.
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(background);
    QPainter painter(&image);
    QIcon(I(iconName)).paint(&painter, image.rect());
    // The painter has to finish before the pixels are read, so that all its drawing has reached
    // the image.
    painter.end();
    // A pixel counts when its brightness differs from the ground by 60 or more in either
    // direction, so dark marks on light and light marks on dark are both found. Colours of equal
    // brightness do not count, however different their hue.
    const int ground = luminance(background.rgb());
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += qAbs(luminance(image.pixel(x, y)) - ground) >= 60;
    }
    return count;
}

// Pixels in a part of a picture much darker than that part's lightest
// shade: the ink of text drawn there.
int inkIn(const QImage &image, const QRect &rect)
{
    // The first pass finds the lightest shade and the second counts what is more than 100 below
    // it. With a lightest shade of 240, a pixel must be under 140 to count. This measures dark
    // text on a light ground. The rectangle must lie inside the image, because no bounds are
    // checked here.
    int lightest = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            lightest = std::max(lightest, luminance(image.pixel(x, y)));
    }
    int ink = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x)
            ink += luminance(image.pixel(x, y)) < lightest - 100;
    }
    return ink;
}

// Collects the titles by object name at any depth under the page. They come in the order of the
// object tree and not by screen position, so a comparison with a fixed list also fixes the order
// in which the groups were added.
QStringList groupTitles(QWidget *page)
{
    QStringList titles;
    for (QLabel *label : page->findChildren<QLabel *>(QStringLiteral("RibbonGroupTitle")))
        titles << label->text();
    return titles;
}

} // namespace

// Each test builds its own MainWindow on settings that init() has just cleared, so no test relies
// on what another left behind. A slot ending in _data supplies the rows for the slot of the same
// name, which then runs once per row. Expected texts are Russian except in the language test.
class TestRibbon : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests and removed with the object. Each test copies its fixture here under its
    // own file name, so an opened document is never the original fixture and no two tests use the
    // same copy.
    QTemporaryDir m_dir;

    // The page of the ribbon (0..4) or the floating bar (5).
    static QWidget *area(MainWindow &window, int index)
    {
        return index < 5 ? window.chrome().ribbon->widget(index) : window.chrome().floatingBar;
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase skips the remaining tests, which is wanted because several of
        // them write into this directory.
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void init()
    {
        // Runs before every test and every data row. Some tests write density and tab settings,
        // and a MainWindow built later would pick them up.
        QSettings().clear();
        // The language test switches to English and would leave it so if one of its checks failed
        // and returned early. Setting Russian here keeps the later text comparisons valid.
        qApp->setProperty("uiLanguage", "ru");
    }

    void shownWindowHasTheChrome()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Lets pending layout and paint work run, because the checks below read final positions
        // and sizes.
        QCoreApplication::processEvents();

        QCOMPARE(window.chrome().ribbon->count(), 5);
        QStringList tabs;
        for (int i = 0; i < window.chrome().ribbon->count(); ++i)
            tabs << window.chrome().ribbon->tabText(i);
        QCOMPARE(tabs, QStringList({ "Главная", "Вставка", "Страницы", "Разметка", "Вид" }));
        // With cleared settings the ribbon has the height of the normal density, the same 144 as
        // in the "normal" row of densities_data().
        QCOMPARE(window.chrome().ribbon->height(), 144);
        QCOMPARE(groupTitles(window.chrome().ribbon->widget(0)),
            QStringList({ "Файл", "Инструменты", "Правка", "Шрифт", "Абзац" }));

        // The bar sits centred under the view, never narrower than 650.
        QWidget *bar = window.chrome().floatingBar;
        QVERIFY(bar->isVisible());
        QVERIFY(bar->width() >= 650);
        // Both rectangles are mapped into window coordinates, as the view and the bar need not
        // share a parent and their own positions could not be compared directly.
        const QRect viewRect(window.view->mapTo(&window, QPoint(0, 0)), window.view->size());
        const QRect barRect(bar->mapTo(&window, QPoint(0, 0)), bar->size());
        QVERIFY(barRect.top() >= viewRect.bottom());
        // One pixel of tolerance covers the integer rounding of a centre when one width is odd and
        // the other even.
        QVERIFY(qAbs(barRect.center().x() - viewRect.center().x()) <= 1);
        QVERIFY(window.navigation()->leftPanel()->isVisible());
        QCOMPARE(window.navigation()->leftPanel()->width(), 248);

        // The grab shows every tab caption: each tab holds text ink, and the
        // five captions are not all the same picture.
        const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
        QTabBar *tabBar = window.chrome().ribbon->tabBar();
        QList<QImage> captions;
        for (int i = 0; i < tabBar->count(); ++i) {
            // tabRect() is relative to the tab bar, so its corner is mapped to the window before
            // it is used to cut from the window's grab. Using these values as pixel positions
            // assumes a grab with one pixel per coordinate unit.
            const QRect tab(
                tabBar->mapTo(&window, tabBar->tabRect(i).topLeft()), tabBar->tabRect(i).size());
            // Two pixels are trimmed from each side so that the tab's border is not counted as
            // text.
            QVERIFY2(inkIn(shot, tab.adjusted(2, 2, -2, -2)) > 20, qPrintable(tabBar->tabText(i)));
            captions << shot.copy(tab);
        }
        for (int i = 1; i < captions.size(); ++i)
            QVERIFY(captions[i].size() != captions[0].size() || captions[i] != captions[0]);

        const QString grab = m_dir.filePath("ribbon-ru.png");
        QVERIFY(shot.save(grab));
        qInfo("grab: %s", qPrintable(grab));
        // For a look by eye: QORL_KEEP_GRABS=folder keeps the window and the
        // ribbon's other pages there.
        const QString keep = qEnvironmentVariable("QORL_KEEP_GRABS");
        // The folder must already exist, since neither call creates it. QFile::copy does not
        // replace an existing picture, so an empty folder gives a fresh set.
        if (!keep.isEmpty()) {
            QFile::copy(grab, keep + "/ribbon-ru.png");
            // Starts at 1 because page 0 is already in the window's picture. Each page is made
            // current and events are processed before the grab, so that the picture shows the new
            // page.
            for (int i = 1; i < window.chrome().ribbon->count(); ++i) {
                window.chrome().ribbon->setCurrentIndex(i);
                QCoreApplication::processEvents();
                window.chrome().ribbon->grab().save(keep + QString("/ribbon-page%1.png").arg(i));
            }
        }
    }

    // One row for each expected button: area 0 to 4 is a ribbon page, 5 the floating bar. The same
    // icon may occur in several areas, and within one area a caption tells such buttons apart.
    void everyButton_data()
    {
        QTest::addColumn<int>("area");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QString>("caption"); // shown text; empty for icon-only buttons
        QTest::addColumn<QString>("toolTip");

        // The row name joins area, icon and caption, for example "1 signature Добавить", so a
        // failure names the button directly.
        const auto row
            = [](int area, const char *icon, const QString &caption, const QString &toolTip) {
                  QTest::addRow("%d %s %s", area, icon, qPrintable(caption))
                      << area << QString(icon) << caption << toolTip;
              };
        // For buttons without a separate hint, whose tooltip is simply the caption.
        const auto same = [&](int area, const char *icon, const QString &caption) {
            row(area, icon, caption, caption);
        };
        // Home: the two lead buttons show their captions, the rest are icons;
        // the edit-mode switch shows where a click leads (read mode here).
        row(0, "open", "Открыть", "Открыть (Ctrl+O)");
        // The visible caption is a short form, so the full wording is checked through the tooltip.
        row(0, "edit-mode", "Редакт.", hint("Редактировать документ", "F2"));
        // Icon and tooltip of the caption-less Home buttons. Standard actions take their keys from
        // QKeySequence's platform bindings instead of fixed text, because those differ between
        // systems. Entries without hint() are buttons that show no shortcut.
        const QList<std::tuple<const char *, QString>> home = {
            { "save", hint("Сохранить", QKeySequence(QKeySequence::Save)) },
            { "save-as", hint("Сохранить как / Экспорт", QKeySequence(QStringLiteral("Ctrl+Shift+S"))) },
            { "compress-pdf", hint("Сжать PDF", "Ctrl+Alt+M") },
            { "insert-page", hint("Импорт", "Ctrl+Alt+I") },
            { "print", hint("Печать", QKeySequence(QKeySequence::Print)) },
            { "hand", hint("Рука", "Ctrl+Alt+H") },
            { "select", hint("Выбор", "Ctrl+Alt+V") },
            { "search", hint("Найти", QKeySequence(QKeySequence::Find)) },
            { "ocr", hint("OCR", "Ctrl+Shift+O") },
            { "digital-signature", hint("Подписать файл электронной подписью", "Ctrl+Alt+S") },
            { "undo", hint("Отменить", QKeySequence(QKeySequence::Undo)) },
            { "redo", hint("Повторить", QKeySequence(QKeySequence::Redo)) },
            { "copy", hint("Копировать", QKeySequence(QKeySequence::Copy)) },
            { "paste", hint("Вставить изображение/содержимое", QKeySequence(QKeySequence::Paste)) },
            { "edit-text", hint("Добавить текст", "Ctrl+T") },
            { "edit-image", hint("Добавить изображение", "Ctrl+Shift+I") },
            { "signature", hint("Вставить факсимиле", "Ctrl+Shift+F") },
            { "font-size-up", hint("Увеличить шрифт", "Ctrl+Shift+>") },
            { "font-size-down", hint("Уменьшить шрифт", "Ctrl+Shift+<") },
            { "format-bold", hint("Полужирный", QKeySequence(QKeySequence::Bold)) },
            { "format-italic", hint("Курсив", QKeySequence(QKeySequence::Italic)) },
            { "format-underline", hint("Подчёркивание", QKeySequence(QKeySequence::Underline)) },
            { "format-strike", hint("Зачёркивание", "Alt+Shift+5") },
            { "format-subscript", hint("Нижний индекс", "Ctrl+Alt+=") },
            { "format-superscript", hint("Верхний индекс", "Ctrl+Shift+=") },
            { "text-highlight", "Цвет выделения" },
            { "font-color", "Цвет текста" },
            { "clear-format", hint("Очистить форматирование", "Ctrl+Space") },
            { "list-bullet", hint("Маркированный список", "Ctrl+Shift+L") },
            { "list-number", hint("Нумерованный список", "Ctrl+Shift+7") },
            { "indent-decrease", hint("Уменьшить отступ", "Ctrl+[") },
            { "indent-increase", hint("Увеличить отступ", "Ctrl+]") },
            { "align-left", hint("По левому краю", "Ctrl+L") },
            { "align-center", hint("По центру", "Ctrl+E") },
            { "align-right", hint("По правому краю", "Ctrl+R") },
            { "align-justify", hint("По ширине", "Ctrl+J") },
        };
        for (const auto &[icon, toolTip] : home)
            row(0, icon, QString(), toolTip);

        // Insert.
        same(1, "import-file", "Любой файл");
        same(1, "open", "PDF");
        same(1, "image-import", "Изображение");
        same(1, "document-import", "Документ");
        same(1, "scanner", "Сканер");
        same(1, "edit-text", "Текст");
        same(1, "edit-image", "Картинка");
        same(1, "special-symbol", "Символ");
        same(1, "form-checkbox", "Флажок");
        same(1, "form-list", "Список");
        same(1, "form-date", "Дата");
        // Three buttons share the signature icon, so only the caption decides which one a row
        // finds.
        same(1, "signature", "Вставить");
        same(1, "signature", "Добавить");
        same(1, "signature", "Изменить");
        // Pages.
        same(2, "insert-page", "Вставить");
        same(2, "remove-page", "Удалить");
        same(2, "duplicate-page", "Дубль");
        same(2, "clear-page", "Очистить");
        row(2, "page-tools", "Операции", "Операции со страницами");
        same(2, "rotate-left", "Влево");
        same(2, "rotate-right", "Вправо");
        same(2, "search", "Найти");
        same(2, "fit-width", "Ширина");
        same(2, "fullscreen", "Экран");
        // Markup.
        same(3, "comment", "Заметка");
        same(3, "highlight", "Маркер");
        same(3, "edit-text", "Текст");
        same(3, "format-underline", "Подчерк.");
        same(3, "format-strike", "Зачерк.");
        same(3, "area-select", "Область");
        same(3, "search", "Найти");
        same(3, "copy", "Копия");
        same(3, "delete", "Удалить");
        same(3, "password", "Пароль");
        same(3, "permissions", "Права");
        same(3, "redact", "Редакция");
        same(3, "digital-signature", "Подпись");
        same(3, "verify", "Проверить");
        same(3, "properties", "Свойства");
        // View.
        same(4, "fullscreen", "Экран");
        same(4, "single-page", "Одна");
        same(4, "continuous-view", "Лента");
        same(4, "thumbnails", "Миниатюры");
        row(4, "theme-light", QString(), "Светлая тема");
        row(4, "theme-dark", QString(), "Тёмная тема");
        same(4, "properties", "Свойства");
        same(4, "settings", "Настройки");
        row(4, "verify", "Обновления", "Проверить обновления приложения");
        row(4, "debug-font", "Шрифты", "Показывать подписи шрифта и размера над OCR-блоками");
        same(4, "qorl-app", "О программе");
        // The floating bar.
        row(5, "select", QString(), hint("Выбор", "Ctrl+Alt+V"));
        row(5, "hand", QString(), hint("Рука", "Ctrl+Alt+H"));
        row(5, "zoom-out", QString(), hint("Уменьшить", QKeySequence(QKeySequence::ZoomOut)));
        row(5, "zoom-in", QString(), hint("Увеличить", QKeySequence(QKeySequence::ZoomIn)));
        row(5, "fit-width", QString(), hint("По ширине", "Ctrl+2"));
        row(5, "first-page", QString(), "В начало");
        row(5, "prev-page", QString(), "Назад");
        row(5, "next-page", QString(), "Вперёд");
        row(5, "last-page", QString(), "В конец");
        // The bar's print button has the plain caption, while the Home button with the same icon
        // also shows the shortcut.
        row(5, "print", QString(), "Печать");
        row(5, "fullscreen", QString(), "Полный экран");
    }

    void everyButton()
    {
        QFETCH(int, area);
        QFETCH(QString, icon);
        QFETCH(QString, caption);
        QFETCH(QString, toolTip);
        MainWindow window;
        QToolButton *found = nullptr;
        // Takes the first button whose icon matches and, if the row has a caption, whose text
        // matches too. A row with an empty caption accepts any text, so its icon has to be unique
        // within the area to be sure of the right button.
        for (QToolButton *button : TestRibbon::area(window, area)->findChildren<QToolButton *>()) {
            if (button->property("iconName").toString() == icon
                && (caption.isEmpty() || button->text() == caption)) {
                found = button;
                break;
            }
        }
        QVERIFY2(found, qPrintable(icon + " " + caption));
        QCOMPARE(found->toolTip(), toolTip);
        // QIcon does not report a missing file, it just stays empty. The file is therefore checked
        // by itself, then that it draws something (over 40 of the 1024 pixels at 32 by 32), and
        // last that the button really holds a picture.
        QVERIFY(QFile::exists(I(icon)));
        QVERIFY2(inkedPixels(icon, 32) > 40, qPrintable(icon));
        QVERIFY(!found->icon().pixmap(found->iconSize()).isNull());
    }

    void iconsShowOnBothThemes_data()
    {
        QTest::addColumn<QString>("icon");
        // The rows come from the resource folder itself, so an added icon is tested without
        // touching this list.
        const QStringList icons
            = QDir(QStringLiteral(":/resources/icons")).entryList({ "*.svg" }, QDir::Files);
        // Guards against an empty or mostly missing resource folder, where the test would
        // otherwise have next to nothing to check.
        QVERIFY(icons.size() > 70);
        // Drops the ".svg" ending: "open.svg" becomes "open", the form that I() is given
        // elsewhere.
        for (const QString &file : icons)
            QTest::addRow("%s", qPrintable(file)) << file.chopped(4);
    }

    void iconsShowOnBothThemes()
    {
        // The window backgrounds of the light and the dark style.
        QFETCH(QString, icon);
        // The light ground has brightness 240 and the dark one 25, so with a distance of 60 a
        // pixel must be at most 180 to show on light and at least 85 to show on dark. A single
        // tone between 85 and 180 meets both, and an icon of several tones may meet each with
        // different parts.
        QVERIFY2(contrastingPixels(icon, QColor("#EEF1F4")) > 30, "light");
        QVERIFY2(contrastingPixels(icon, QColor("#181A1D")) > 30, "dark");
    }

    void tooltipsFollowTheLanguage()
    {
        MainWindow window;
        // The language changes after the window is built, so this checks that existing buttons are
        // retranslated and not merely created in the right language.
        qApp->setProperty("uiLanguage", "en");
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QToolButton *open = windowtest::buttonWithIcon(window.chrome().ribbon->widget(0), "open");
        QVERIFY(open);
        // Retries for a while instead of comparing once, so the test does not require the
        // retranslation to be finished at the moment the property is set.
        QTRY_COMPARE(open->toolTip(), QStringLiteral("Open (Ctrl+O)"));
        QCOMPARE(window.chrome().ribbon->tabText(4), QStringLiteral("View"));
        qApp->setProperty("uiLanguage", "ru");
    }

    void kitButtons()
    {
        MainWindow window;
        // A checkable ribbon button starts checked, the icon buttons do not.
        QToolButton *tool = window.windowChrome()->toolButton("open", QString(200, QChar('x')), true, false);
        QVERIFY(tool->isChecked());
        // The window becomes the owner and deletes the button with itself. setParent() also hides
        // a widget, so show() has to follow for it to get its real size.
        tool->setParent(&window);
        tool->show();
        QVERIFY(tool->width() <= 88);
        QVERIFY(tool->height() >= 62);
        // These are created without a parent, so the smart pointers own and delete them.
        std::unique_ptr<QToolButton> large(largeIconButton("open", "A", true));
        std::unique_ptr<QToolButton> small(iconOnlyButton("open", "A", true));
        std::unique_ptr<QToolButton> floating(floatingIconButton("open", "A", true));
        QVERIFY(!large->isChecked() && !small->isChecked() && !floating->isChecked());
        QCOMPARE(large->size(), QSize(72, 76));
        QCOMPARE(small->size(), QSize(32, 32));
        QCOMPARE(floating->size(), QSize(30, 30));
        QCOMPARE(small->iconSize(), QSize(24, 24));
        // An icon-only button may still carry text, as long as its style keeps the text from being
        // shown.
        QVERIFY(small->text().isEmpty() || small->toolButtonStyle() == Qt::ToolButtonIconOnly);

        // An empty sequence leaves the caption and copies it to the status tip.
        setShortcutHint(small.get(), "Подпись", QKeySequence());
        QCOMPARE(small->toolTip(), QStringLiteral("Подпись"));
        QCOMPARE(small->statusTip(), QStringLiteral("Подпись"));
        setShortcutHint(small.get(), "Подпись", QKeySequence("Ctrl+K"));
        QCOMPARE(small->statusTip(), QStringLiteral("Подпись (Ctrl+K)"));
        // A null button must be accepted without effect. Nothing can be compared here: the check
        // is that the call returns.
        setShortcutHint(nullptr, "x", QKeySequence("Ctrl+K"));
    }

    // "stored" is the setting before the window opens and "written" what it holds afterwards. The
    // last two rows show that values outside 0 to 2 go to the nearest end, in the window and in
    // the settings: 7 becomes 2 and -1 becomes 0.
    void densities_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("toolIcon");
        QTest::addColumn<QSize>("large");
        QTest::addColumn<int>("small");
        QTest::addColumn<int>("written");
        QTest::newRow("compact") << 0 << 132 << 28 << QSize(66, 70) << 28 << 0;
        QTest::newRow("normal") << 1 << 144 << 32 << QSize(72, 76) << 32 << 1;
        QTest::newRow("large") << 2 << 158 << 36 << QSize(80, 84) << 36 << 2;
        QTest::newRow("above") << 7 << 158 << 36 << QSize(80, 84) << 36 << 2;
        QTest::newRow("below") << -1 << 132 << 28 << QSize(66, 70) << 28 << 0;
    }

    void densities()
    {
        QFETCH(int, stored);
        QFETCH(int, height);
        QFETCH(int, toolIcon);
        QFETCH(QSize, large);
        QFETCH(int, small);
        QFETCH(int, written);
        // Has to be set before the window exists, since the checks right after construction expect
        // the density to be applied already.
        QSettings().setValue("ui/density", stored);
        MainWindow window;
        QCOMPARE(QSettings().value("ui/density").toInt(), written);
        // Equal minimum and maximum mean that the ribbon's height is fixed and a layout cannot
        // stretch it.
        QCOMPARE(window.chrome().ribbon->minimumHeight(), height);
        QCOMPARE(window.chrome().ribbon->maximumHeight(), height);
        // Counted so that the size checks cannot pass merely because the loop met no buttons of a
        // kind, for instance after an object name changed.
        int tools = 0, larges = 0, smalls = 0;
        // The object name separates tool buttons from the small kit buttons. Among the latter, the
        // style with text under the icon marks the two captioned lead buttons, which have the
        // large size.
        for (QToolButton *button : window.chrome().ribbon->findChildren<QToolButton *>()) {
            if (button->objectName() == "RibbonToolButton") {
                QCOMPARE(button->iconSize(), QSize(toolIcon, toolIcon));
                ++tools;
            } else if (button->objectName() != "IconOnlyButton") {
                continue; // the tab bar's own scroll buttons
            } else if (button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
                QCOMPARE(button->size(), large);
                ++larges;
            } else {
                QCOMPARE(button->size(), QSize(small, small));
                ++smalls;
            }
        }
        QVERIFY(tools > 30 && larges == 2 && smalls > 30);
        // The floating bar keeps its own sizes.
        for (QToolButton *button : window.chrome().floatingBar->findChildren<QToolButton *>())
            QCOMPARE(button->size(), QSize(30, 30));
    }

    void rememberedTab()
    {
        {
            MainWindow window;
            window.chrome().ribbon->setCurrentIndex(3);
            // Without the "remember" setting a tab change must leave no trace, not even a default
            // value, which is why the key's absence is checked.
            QVERIFY(!QSettings().contains("ui/lastRibbonTab"));
        }
        // Switched on before the second window is built. Two changes follow, so that the stored
        // value is seen to track each one and not just the first.
        QSettings().setValue("ui/rememberTab", true);
        MainWindow window;
        window.chrome().ribbon->setCurrentIndex(4);
        QCOMPARE(QSettings().value("ui/lastRibbonTab").toInt(), 4);
        window.chrome().ribbon->setCurrentIndex(1);
        QCOMPARE(QSettings().value("ui/lastRibbonTab").toInt(), 1);
    }

    void commandsTheProgramLacksAreDisabled()
    {
        MainWindow window;
        // An empty list would make the loop over unavailable commands further down pass without
        // checking anything.
        QVERIFY(!window.commands().unavailable().isEmpty());
        // Open, save as, printing and recognition exist; permissions do not yet.
        QVERIFY(window.commands().command("open")->isEnabled());
        QVERIFY(window.commands().command("ocr")->isEnabled());
        QVERIFY(window.commands().command("print")->isEnabled());
        QVERIFY(!window.commands().command("permissions")->isEnabled());
        // Saving is off here because no document is open. It is the same button that must be
        // enabled after openFile() below.
        QVERIFY(!window.chrome().saveButton->isEnabled());
        // A loaded document enables the document buttons, except those of
        // commands the program lacks.
        const QString path = testsupport::copyFixture("text.pdf", m_dir.filePath("lacks.pdf"));
        QVERIFY(window.openFile(path));
        QVERIFY(window.chrome().saveButton->isEnabled());
        QVERIFY(window.chrome().insertPageButton->isEnabled());
        QVERIFY(window.chrome().ocrButton->isEnabled());
        QVERIFY(window.chrome().compressButton->isEnabled());
        for (QAction *action : window.commands().unavailable())
            QVERIFY(!action->isEnabled());
        // Triggering a missing command does nothing at all.
        const QString status = window.chrome().statusLabel->text();
        window.commands().command("permissions")->trigger();
        QCOMPARE(window.chrome().statusLabel->text(), status);
    }

    // With a document open, every enabled ribbon button does something: it
    // triggers a command that is there, or something else listens to it. A
    // button of a command this build lacks is disabled and keeps its hint.
    void noEnabledButtonDoesNothing()
    {
        MainWindow window;
        QVERIFY(window.openFile(
            testsupport::copyFixture("text.pdf", m_dir.filePath("every-button.pdf"))));
        const QList<QAction *> lacking = window.commands().unavailable();
        // Buttons without effect are gathered by name and reported together at the end, so one run
        // shows them all.
        QStringList inert;
        int bound = 0;
        for (int page = 0; page < window.chrome().ribbon->count(); ++page) {
            const QString tab = window.chrome().ribbon->tabText(page);
            for (QToolButton *button : window.chrome().ribbon->widget(page)->findChildren<QToolButton *>()) {
                const QString name
                    = tab + "/" + button->property("iconName").toString() + " " + button->text();
                // The property ties a button to an entry of the command table. Buttons without it
                // have no action here and are judged by their listeners.
                const QString command = button->property("qorlCommand").toString();
                QAction *action = command.isEmpty() ? nullptr : window.commands().command(command);
                // A lacking command is handled before the enabled check, because such a button
                // must be disabled and that has to be verified, not skipped.
                if (action && lacking.contains(action)) {
                    ++bound;
                    QVERIFY2(!button->isEnabled(), qPrintable(name));
                    QVERIFY2(!button->toolTip().isEmpty(), qPrintable(name));
                    continue;
                }
                // A disabled button is fine here even if its command exists, since it may depend
                // on state that this document does not provide.
                if (!button->isEnabled())
                    continue;
                // An enabled button with a disabled action would look usable and do nothing, so
                // the two states must agree.
                if (action) {
                    QVERIFY2(action->isEnabled(), qPrintable(name));
                    continue;
                }
                // For a button without a command, a connected listener, a menu or a default action
                // each counts as an effect.
                if (!windowtest::hasListeners(button) && !button->menu()
                    && !button->defaultAction())
                    inert << name;
            }
        }
        QVERIFY2(inert.isEmpty(), qPrintable(inert.join(", ")));
        // The form fields and the five markup placeholders are among them.
        for (const char *command : { "form-text-field", "form-checkbox", "form-list", "form-date",
                 "markup-area", "markup-delete", "permissions", "redact", "verify-signatures" }) {
            // The lookup result is tested for null first, so a renamed command fails with its
            // name.
            QAction *action = window.commands().command(QString::fromLatin1(command));
            QVERIFY2(action && lacking.contains(action), command);
        }
        // Counts buttons, while the loop above checks commands. Together they show that the nine
        // lacking commands are known to the table and that at least nine ribbon buttons are bound
        // to lacking ones.
        QVERIFY(bound >= 9);
    }

    // Inserting needs an open document, and removing needs more than one page, so that the last
    // page cannot be taken away. The one-page row is the case where the two buttons differ.
    void pageButtonsFollowThePageCount_data()
    {
        QTest::addColumn<QString>("fixture"); // empty: no document
        QTest::addColumn<bool>("insert");
        QTest::addColumn<bool>("remove");
        QTest::newRow("no document") << QString() << false << false;
        QTest::newRow("one page") << "scan.pdf" << true << false;
        QTest::newRow("three pages") << "text.pdf" << true << true;
    }

    void pageButtonsFollowThePageCount()
    {
        QFETCH(QString, fixture);
        QFETCH(bool, insert);
        QFETCH(bool, remove);
        MainWindow window;
        if (!fixture.isEmpty()) {
            QVERIFY(window.openFile(
                testsupport::copyFixture(fixture, m_dir.filePath("count-" + fixture))));
        }
        QCOMPARE(window.chrome().insertPageButton->isEnabled(), insert);
        QCOMPARE(window.chrome().removePageButton->isEnabled(), remove);
    }

    // The page tools have their own button: "Дубль" duplicates the page.
    void pageToolsButtonOpensTheDialog()
    {
        MainWindow window;
        const QString path = testsupport::copyFixture("text.pdf", m_dir.filePath("tools.pdf"));
        QVERIFY(window.openFile(path));
        QWidget *pagesPage = window.chrome().ribbon->widget(2);
        // Taken before the click and compared afterwards, to show that opening the dialog leaves
        // the document unchanged.
        const int pages = window.context().document().pageCount();
        windowtest::buttonWithIcon(pagesPage, "page-tools")->click();
        // The lookup directly after click() works only if the dialog does not block in an event
        // loop of its own. If it did, the test would hang on the click.
        auto *dialog = window.findChild<PageToolsDialog *>();
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Операции со страницами"));
        // With no files the merge list starts with the open document.
        QCOMPARE(dialog->mergeList()->count(), 1);
        QCOMPARE(window.context().document().pageCount(), pages);
        dialog->close();
    }

    void viewLayoutButtons()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString path = testsupport::copyFixture("text.pdf", m_dir.filePath("layout.pdf"));
        QVERIFY(window.openFile(path));
        QWidget *viewPage = window.chrome().ribbon->widget(4);
        const auto button
            = [viewPage](const char *icon) { return windowtest::buttonWithIcon(viewPage, icon); };
        QToolButton *single = button("single-page");
        QToolButton *strip = button("continuous-view");
        QToolButton *thumbnails = button("thumbnails");
        // At start the thumbnails layout is the checked one.
        QVERIFY(thumbnails->isChecked() && !single->isChecked() && !strip->isChecked());

        single->click();
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::SinglePage);
        QVERIFY(!window.navigation()->leftPanel()->isVisible());
        QVERIFY(single->isChecked() && !thumbnails->isChecked());
        // The thumbnails and the strip layout both use the continuous mode and differ only in the
        // left panel, so the mode and the panel are checked after each click.
        thumbnails->click();
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::Continuous);
        QVERIFY(window.navigation()->leftPanel()->isVisible());
        strip->click();
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::Continuous);
        QVERIFY(!window.navigation()->leftPanel()->isVisible());

        // "Шрифты" starts with the view's setting and switches the labels.
        QToolButton *fonts = button("debug-font");
        // The button is compared with the view and not with a fixed value, so the test holds
        // whichever way the default is set.
        QCOMPARE(fonts->isChecked(), window.view->ocrDebugLabelsShown());
        fonts->click();
        QCOMPARE(window.view->ocrDebugLabelsShown(), fonts->isChecked());
    }

    void fullScreenTogglesBack()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QToolButton *screen = windowtest::buttonWithIcon(window.chrome().ribbon->widget(2), "fullscreen");
        QVERIFY(screen);
        screen->click();
        // The window system may apply a change of window state later, so both directions are
        // awaited instead of checked at once.
        QTRY_VERIFY(window.isFullScreen());
        screen->click();
        QTRY_VERIFY(!window.isFullScreen());
    }

    void leftPanelOutlinePage()
    {
        MainWindow window;
        QCOMPARE(window.navigation()->leftPanelTabs()->count(), 2);
        QCOMPARE(window.navigation()->leftPanelTabs()->tabText(0), QStringLiteral("Страницы"));
        QCOMPARE(window.navigation()->leftPanelTabs()->tabText(1), QStringLiteral("Оглавление"));
        QCOMPARE(window.navigation()->pageCountLabel()->text(), QStringLiteral("0 страниц"));
        // The tree keeps its placeholder label as an object in a dynamic property. If the property
        // is missing or holds something other than a label, the cast gives null and the next check
        // fails cleanly.
        auto *empty
            = qobject_cast<QLabel *>(window.outline()->tree()->property("emptyLabel").value<QObject *>());
        QVERIFY(empty);
        QCOMPARE(empty->text(), QStringLiteral("В документе нет оглавления"));
        QVERIFY(empty->property("outlineEmpty").toBool());
        // The window is never shown in this test, so isVisible() would be false for any widget.
        // isHidden() tells whether the tree itself was hidden.
        QVERIFY(window.outline()->tree()->isHidden());
    }

    void floatingZoomBoxFollowsTheView()
    {
        MainWindow window;
        auto *box = window.chrome().floatingBar->findChild<QComboBox *>("FloatingZoom");
        QVERIFY(box);
        QCOMPARE(box->count(), 10);
        // Watches for the box announcing its own updates. If it did, a listener that sets the zoom
        // from the text could feed a rounded value back to the view, such as 0.33 in place of
        // 0.333.
        QSignalSpy typed(box, &QComboBox::currentTextChanged);
        for (const auto &[zoom, text] :
            { std::pair { 1.5, "150%" }, { 0.1, "10%" }, { 0.333, "33%" }, { 0.125, "13%" } }) {
            // The view's signal is emitted directly, so no document is needed and exact factors
            // can be tried. The text is a rounded percentage: 0.333 gives "33%" and 0.125, at
            // 12.5, rounds up to "13%".
            emit window.view->zoomChanged(zoom);
            QCOMPARE(box->currentText(), QString(text));
        }
        QCOMPARE(typed.count(), 0);
    }
};

// Supplies main(), creates the application object and runs the slots. The moc include after it is
// needed because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestRibbon)
#include "tst_ribbon.moc"
