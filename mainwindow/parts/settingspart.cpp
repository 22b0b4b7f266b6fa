// Applying the stored settings, and the two application styles.

#include "mainwindow/parts/settingspart.h"

#include "app/translation.h"
#include "app/widgetlocalizer.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"
#include "view/pdfview.h"

#include <QApplication>
#include <QFile>
#include <QSettings>

SettingsPart::SettingsPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    CommandTable &table = m_context.commands();
    table.provide("theme-light", "Светлая тема", [this] { setLightTheme(); });
    table.provide("theme-dark", "Тёмная тема", [this] { setDarkTheme(); });
}

void SettingsPart::applyStoredSettings()
{
    QSettings settings;
    qApp->setProperty("uiLanguage",
        settings.value(QStringLiteral("ui/language"), QStringLiteral("ru")).toString());
    PdfView &view = m_context.pdfView();
    view.setOcrDebugLabelsVisible(
        settings.value(QStringLiteral("ocr/showFontLabels"), false).toBool());
    view.setEmptyPlaceholderText(uiTranslate(QStringLiteral("Откройте PDF файл")));
    emit m_context.events().settingsApplied();
    // A changed language shows at once in every open window.
    for (QWidget *widget : QApplication::topLevelWidgets())
        localizeWidgetTree(widget);
    m_context.pageListChanged();
}

namespace {

// Rewriting the settings file costs a write to the disk: the theme every
// start applies is stored only when it changed.
void storeTheme(const QString &name)
{
    QSettings settings;
    if (settings.value(QStringLiteral("ui/theme")).toString() != name)
        settings.setValue(QStringLiteral("ui/theme"), name);
}

} // namespace

void SettingsPart::setLightTheme()
{
    applyStyleFile(QStringLiteral(":/resources/styles/light.qss"));
    m_context.pdfView().setCanvasTheme(false);
    storeTheme(QStringLiteral("light"));
}

void SettingsPart::setDarkTheme()
{
    applyStyleFile(QStringLiteral(":/resources/styles/dark.qss"));
    m_context.pdfView().setCanvasTheme(true);
    storeTheme(QStringLiteral("dark"));
}

void SettingsPart::applyStyleFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QString sheet = QString::fromUtf8(file.readAll());
    // Setting the same sheet again would restyle every widget for nothing.
    if (qApp->styleSheet() != sheet)
        qApp->setStyleSheet(sheet);
}
