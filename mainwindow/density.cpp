// Interface density (the height of the ribbon and the sizes of its buttons
// and font boxes in three steps) and the rest of the chrome's stored
// settings: the floating bar, the font labels' toggle, the remembered
// ribbon tab.

#include "mainwindow/windowchrome.h"

#include "mainwindow/framestate.h"
#include "mainwindow/settings.h"

#include <QComboBox>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>

namespace {

struct Density {
    int ribbonHeight;
    int toolIcon, toolMinHeight, toolMinWidth, toolMaxWidth;
    int largeIcon, largeWidth, largeHeight;
    int smallIcon, smallSide;
    int familyWidth, sizeWidth;
};

constexpr Density kDensities[] = {
    { 132, 28, 58, 58, 88, 36, 66, 70, 20, 28, 156, 72 }, // compact
    { 144, 32, 62, 62, 88, 40, 72, 76, 24, 32, 168, 78 }, // normal
    { 158, 36, 68, 62, 96, 44, 80, 84, 28, 36, 184, 86 }, // large
};

bool insideFloatingBar(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        if (widget->objectName() == QLatin1String("FloatingBar"))
            return true;
    }
    return false;
}

} // namespace

void WindowChrome::applyUiDensity(int density)
{
    const int clamped = std::clamp(density, 0, 2);
    // Every start comes here: the settings file is rewritten only when the
    // stored value was not already this one.
    QSettings settings;
    const QString key = QStringLiteral("ui/density");
    if (!settings.contains(key) || settings.value(key).toString() != QString::number(clamped))
        settings.setValue(key, clamped);
    const Density &d = kDensities[clamped];

    if (QTabWidget *ribbon = m_widgets.ribbon) {
        ribbon->setMinimumHeight(d.ribbonHeight);
        ribbon->setMaximumHeight(d.ribbonHeight);
        for (QToolButton *button : ribbon->findChildren<QToolButton *>()) {
            if (insideFloatingBar(button))
                continue;
            if (button->objectName() == QLatin1String("RibbonToolButton")) {
                button->setIconSize(QSize(d.toolIcon, d.toolIcon));
                button->setMinimumHeight(d.toolMinHeight);
                button->setMinimumWidth(d.toolMinWidth);
                // A caption word longer than the density's width keeps the
                // button as wide as the word (see fittedCaption).
                int longest = 0;
                for (const QString &line : button->text().split(QLatin1Char('\n')))
                    longest = std::max(longest, button->fontMetrics().horizontalAdvance(line));
                button->setMaximumWidth(std::max(d.toolMaxWidth, longest + 8));
            } else if (button->objectName() == QLatin1String("IconOnlyButton")) {
                if (button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
                    button->setIconSize(QSize(d.largeIcon, d.largeIcon));
                    button->setFixedSize(d.largeWidth, d.largeHeight);
                } else {
                    button->setIconSize(QSize(d.smallIcon, d.smallIcon));
                    button->setFixedSize(d.smallSide, d.smallSide);
                }
            }
        }
    }
    m_hooks.setFormatBoxWidths(d.familyWidth, d.sizeWidth);
}

void WindowChrome::applyStoredSettings()
{
    QSettings settings;
    applyUiDensity(StoredSettings::density(settings));
    if (m_widgets.floatingBar) {
        m_widgets.floatingBar->setVisible(
            settings.value(QStringLiteral("ui/floatingBar"), true).toBool());
    }
    QTabWidget *ribbon = m_widgets.ribbon;
    // The View page's toggle of the font labels shows what the view does.
    if (ribbon) {
        const bool labels = settings.value(QStringLiteral("ocr/showFontLabels"), false).toBool();
        for (QToolButton *button : ribbon->findChildren<QToolButton *>()) {
            if (button->property("iconName").toString() == QLatin1String("debug-font")) {
                const QSignalBlocker quiet(button);
                button->setChecked(labels);
            }
        }
    }
    if (ribbon && settings.value(QStringLiteral("ui/rememberTab"), false).toBool()) {
        const int tab = StoredSettings::lastRibbonTab(settings);
        if (tab >= 0 && tab < ribbon->count())
            ribbon->setCurrentIndex(tab);
    }
}
