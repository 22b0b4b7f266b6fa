// The about box: name, version and system, and what the program is made of.
// Each opening makes a window of its own, closed on its own.

#include "mainwindow/dialogs/aboutdialog.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "app/updatecheck.h"
#include "mainwindow/parts/dialogspart.h"
#include "mainwindow/windowcontext.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace aboutbox {

namespace {

// In the table itself several names are separated by a vertical bar; the joining word is added
// only when the item is built, so that it can be translated.
struct Component {
    const char *names; // bold; several joined by " и "
    const char *description; // Russian source text
};

// What this build links or loads; a component joins the list together with
// the code that uses it.
const Component kComponents[] = {
    { "Qt 6", "интерфейс, печать, сеть, SVG и системная интеграция." },
    { "PDFium", "отображение, чтение текстового слоя, ссылки, оглавление и операции с PDF." },
    { "Tesseract OCR|tessdata", "распознавание текста." },
    { "Leptonica", "обработка изображений для OCR." },
    { "ONNX Runtime",
        "опциональное определение структуры документа, если модуль включён в сборку." },
    { "zlib", "чтение сжатых потоков PDF." },
    { "libmsi", "чтение пакетов установщика при обновлении." },
    { "QorlPaint", "встроенный редактор изображений, штампов, печатей и факсимиле." },
};

// Builds one list item. "Tesseract OCR|tessdata" splits into two names, each set in bold, which
// are then joined by the translated word for "and"; an entry without a bar gives a single bold
// name. Each name is escaped before the bold tags go around it, because escaping the joined text
// would turn the tags into visible characters.
QString componentItem(const Component &component)
{
    QStringList bold;
    for (const QString &name : QString::fromUtf8(component.names).split(QLatin1Char('|')))
        bold << QStringLiteral("<b>%1</b>").arg(name.toHtmlEscaped());
    // Both values go into one call of arg, which fills the places in a single pass, so a percent
    // sign with a digit inside a name is not taken for a place to fill.
    return QStringLiteral("<li>%1 - %2</li>")
        .arg(bold.join(uiTranslate(QStringLiteral(" и "))),
            uiTranslate(QString::fromUtf8(component.description)).toHtmlEscaped());
}

} // namespace

// A translation has to keep both numbered places: the first takes the application version, the
// second the name of the operating system.
QString versionLine()
{
    return uiTranslate(QStringLiteral("QorlPDF Suite · версия %1 · %2"))
        .arg(QCoreApplication::applicationVersion(), QSysInfo::prettyProductName());
}

// Builds the whole text anew on each call, in the current interface language: purpose, components,
// updates, then the note on licences. It is rich text, so plain strings are escaped before they go
// in.
QString html()
{
    const QString name = productDisplayName();
    QString out;
    out += QStringLiteral("<h3>%1</h3>").arg(uiTranslate(QStringLiteral("Назначение")));
    // This sentence carries bold tags of its own and is therefore not escaped as a whole; only the
    // product name put into it is. A translation must keep the tags and the numbered place intact.
    out += QStringLiteral("<p>")
        + uiTranslate(
            QStringLiteral("<b>%1</b> входит в линейку QorlPDF Suite. Приложение работает "
                           "локально: документы, ключи ЭЦП и пользовательские данные "
                           "остаются на компьютере пользователя. По сети приложение "
                           "обращается только для проверки обновлений, когда задан адрес "
                           "манифеста."))
              .arg(uiTranslate(name).toHtmlEscaped())
        + QStringLiteral("</p>");

    out += QStringLiteral("<h3>%1</h3><ul>")
               .arg(uiTranslate(QStringLiteral("Компоненты и библиотеки")));
    // The items appear in the order of the table.
    for (const Component &component : kComponents)
        out += componentItem(component);
    out += QStringLiteral("</ul>");

    // Only an address that is really configured is shown as a link.
    out += QStringLiteral("<h3>%1</h3><p>").arg(uiTranslate(QStringLiteral("Обновления")));
    out += uiTranslate(QStringLiteral("Manifest обновлений: "));
    const QString manifest = updateManifestAddress();
    // An empty address gives the words for "not set" in place of a link. Otherwise the same
    // escaped address serves as the link's target and as its visible text; escaping also covers
    // quotation marks, which would end the attribute early.
    if (manifest.isEmpty())
        out += uiTranslate(QStringLiteral("не задан")).toHtmlEscaped();
    else
        out += QStringLiteral("<a href=\"%1\">%1</a>").arg(manifest.toHtmlEscaped());
    out += QStringLiteral("</p><p><small>%1</small></p>")
               .arg(uiTranslate(QStringLiteral("Сведения о лицензиях сторонних компонентов "
                                               "поставляются вместе с пакетами в каталоге "
                                               "документации приложения."))
                        .toHtmlEscaped());
    return out;
}

} // namespace aboutbox

// Assembles the window from a header, the text and a row with the close button. Nothing keeps a
// pointer to the dialog after this method returns.
void DialogsPart::showAboutDialog()
{
    QWidget *frame = m_context.frameWidget();
    auto *dialog = new QDialog(frame);
    dialog->setObjectName(QStringLiteral("AppDialog"));
    // The dialog deletes itself when closed; without this each opening would leave a hidden one
    // behind until the frame is destroyed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("О программе"));
    dialog->resize(680, 560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);

    auto *header = new QHBoxLayout;
    QLabel *icon = label(QString());
    icon->setPixmap(QIcon(I(QStringLiteral("qorl-app"))).pixmap(54, 54, QIcon::Normal, QIcon::Off));
    header->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->addWidget(label(productDisplayName(), QStringLiteral("DialogTitle")));
    titles->addWidget(label(aboutbox::versionLine(), QStringLiteral("DialogSubtitle")));
    // The stretch gives the titles all the width the icon leaves.
    header->addLayout(titles, 1);
    layout->addLayout(header);

    auto *text = new QTextBrowser(dialog);
    text->setObjectName(QStringLiteral("AboutText"));
    // Links go to the system's handler; otherwise the text widget would try to load the address as
    // its own page.
    text->setOpenExternalLinks(true);
    text->setHtml(aboutbox::html());
    // The only stretched row, so a taller window gives its extra height to the text.
    layout->addWidget(text, 1);

    layout->addLayout(closeButtonRow(dialog, QStringLiteral("PrimaryDialogButton")));
    showCentredOver(dialog, frame);
}
