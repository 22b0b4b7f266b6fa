/*
 * Keeps at most one Qt catalogue installed, held by a single helper object that belongs to the
 * application. Both public functions get the helper from ensureInstance(), which creates it on
 * demand, and end in install(). Once follow() has run, the helper filters the application's events
 * and calls install() again when the language property changes. Without an application object both
 * functions do nothing.
 */
#include "app/toolkittranslation.h"

#include "app/translation.h"

#include <QCoreApplication>
#include <QDynamicPropertyChangeEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QSettings>
#include <QTranslator>

namespace {

// Lives as a child of the application object: the catalogue it holds is
// removed with it.
class ToolkitTranslation : public QObject
{
public:
    explicit ToolkitTranslation(QObject *application)
        : QObject(application)
    {
    }

    // The old catalogue goes first, so a false return leaves none installed rather than the
    // previous one.
    bool install(const QString &language)
    {
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator);
            delete m_translator;
            m_translator = nullptr;
        }
        // The region is cut off before the comparison, so "en_GB" counts as English too.
        const QString code = UiTranslationDetail::primaryLanguageCode(language, QString());
        // The toolkit's source texts are English.
        if (code.isEmpty() || code == QLatin1String("en"))
            return false;
        auto *translator = new QTranslator(this);
        // The locale finds a regional catalogue for a bare code (pt → pt_BR,
        // zh → zh_CN) as well as an exact one.
        const QLocale locale(QString(language).replace(QLatin1Char('-'), QLatin1Char('_')));
        const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        // A code QLocale does not know yields the C locale; the file is then looked up by plain
        // name, "qtbase_" plus the code.
        const bool found = locale.language() != QLocale::C
            ? translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)
            : translator->load(QStringLiteral("qtbase_") + code, folder);
        if (!found || !QCoreApplication::installTranslator(translator)) {
            delete translator;
            return false;
        }
        m_translator = translator;
        return true;
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Qt sends this event after storing the property, so currentLanguage() already reads the
        // new value.
        if (event->type() == QEvent::DynamicPropertyChange
            && watched == QCoreApplication::instance()
            && static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName()
                == QByteArrayLiteral("uiLanguage"))
            install(currentLanguage());
        // False lets the event travel on to the application.
        return false;
    }

    static QString currentLanguage()
    {
        const QString language = qApp->property("uiLanguage").toString();
        if (!language.isEmpty())
            return language;
        return QSettings().value(QStringLiteral("ui/language"), QStringLiteral("ru")).toString();
    }

    // Installs the filter that follows the language once.
    void follow()
    {
        if (m_following)
            return;
        m_following = true;
        parent()->installEventFilter(this);
        install(currentLanguage());
    }

private:
    QTranslator *m_translator = nullptr;
    bool m_following = false;
};

// The pointer turns null when the application deletes the helper, so a later application object
// gets a new one.
QPointer<ToolkitTranslation> &instance()
{
    static QPointer<ToolkitTranslation> object;
    return object;
}

ToolkitTranslation *ensureInstance()
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return nullptr;
    if (!instance())
        instance() = new ToolkitTranslation(application);
    return instance();
}

} // namespace

bool installToolkitTranslation(const QString &language)
{
    ToolkitTranslation *translation = ensureInstance();
    return translation && translation->install(language);
}

void followUiLanguageInToolkitTexts()
{
    if (ToolkitTranslation *translation = ensureInstance())
        translation->follow();
}
