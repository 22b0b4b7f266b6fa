// The View page: full screen, the page layout (one page, a strip, a strip
// with the thumbnails beside it), the two styles and the application-wide
// commands.

#include "mainwindow/framestate.h"
#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowchrome.h"

#include "view/pdfview.h"

#include <QAction>
#include <QButtonGroup>
#include <QToolButton>

QWidget *WindowChrome::buildViewTab()
{
    QToolButton *screen
        = toolButton(QStringLiteral("fullscreen"), QStringLiteral("Экран"), false, false);
    QToolButton *single
        = toolButton(QStringLiteral("single-page"), QStringLiteral("Одна"), true, true);
    QToolButton *strip
        = toolButton(QStringLiteral("continuous-view"), QStringLiteral("Лента"), true, true);
    QToolButton *thumbnails
        = toolButton(QStringLiteral("thumbnails"), QStringLiteral("Миниатюры"), true, true);

    // The check marks are set here and by the user only. The layout follows
    // the check mark rather than the click, since assistive tools toggle a
    // button without clicking it; a click on the checked button still puts
    // back a layout changed meanwhile (the panel hidden by its key).
    const bool panelHidden = !m_hooks.leftPanelShown();
    single->setChecked(panelHidden && view->viewMode == PdfView::ViewMode::SinglePage);
    strip->setChecked(panelHidden && view->viewMode == PdfView::ViewMode::Continuous);
    thumbnails->setChecked(!panelHidden);

    const auto whenChecked = [this](QToolButton *button, const QString &name) {
        bindCommand(button, name);
        connect(button, &QToolButton::toggled, this, [this, name](bool checked) {
            if (QAction *action = command(name); checked && action)
                action->trigger();
        });
    };
    whenChecked(single, QStringLiteral("view-single"));
    whenChecked(strip, QStringLiteral("view-continuous"));
    whenChecked(thumbnails, QStringLiteral("view-thumbnails"));
    connect(screen, &QToolButton::clicked, this, &WindowChrome::toggleFullScreen);
    QWidget *window = ribbonGroup(QStringLiteral("Окно"), { screen, single, strip, thumbnails });

    QToolButton *light
        = iconOnlyButton(QStringLiteral("theme-light"), QStringLiteral("Светлая тема"), false);
    bindCommand(light, QStringLiteral("theme-light"));
    QToolButton *dark
        = iconOnlyButton(QStringLiteral("theme-dark"), QStringLiteral("Тёмная тема"), false);
    bindCommand(dark, QStringLiteral("theme-dark"));
    QWidget *theme = ribbonGroup(QStringLiteral("Тема"), { light, dark });

    QToolButton *fonts
        = toolButton(QStringLiteral("debug-font"), QStringLiteral("Шрифты"), true, true);
    fonts->setChecked(view && view->ocrDebugLabelsShown());
    fonts->setToolTip(QStringLiteral("Показывать подписи шрифта и размера над OCR-блоками"));
    connect(fonts, &QToolButton::toggled, this, [this](bool on) {
        if (view)
            view->setOcrDebugLabelsVisible(on);
    });
    QToolButton *updates
        = toolButton(QStringLiteral("verify"), QStringLiteral("Обновления"), false, true);
    updates->setToolTip(QStringLiteral("Проверить обновления приложения"));
    bindCommand(updates, QStringLiteral("check-updates"));
    QWidget *options = ribbonGroup(QStringLiteral("Параметры"),
        { commandToolButton("properties", "Свойства", "properties"),
            commandToolButton("settings", "Настройки", "settings"), updates, fonts,
            commandToolButton("qorl-app", "О программе", "about") });

    auto *page = ribbonPage({ window, theme, options });
    auto *layouts = new QButtonGroup(page);
    layouts->setExclusive(true);
    layouts->addButton(single);
    layouts->addButton(strip);
    layouts->addButton(thumbnails);
    return page;
}
