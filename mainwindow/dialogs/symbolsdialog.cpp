// The special-characters palette: a click types the character into the
// text editor active in the view; the palette stays open for the next one.

#include "mainwindow/dialogs/symbolsdialog.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "mainwindow/parts/dialogspart.h"
#include "mainwindow/windowcontext.h"
#include "view/pdfview.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QTabWidget>
#include <QVBoxLayout>

namespace specialcharacters {

namespace {

// Each code point passes through UCS-4, so an entry is one character but, above U+FFFF, would be
// two QChars. Code that reads an entry back therefore uses toUcs4() rather than at(0).
QStringList fromCodes(std::initializer_list<char32_t> codes)
{
    QStringList out;
    for (char32_t code : codes)
        out << QString::fromUcs4(&code, 1);
    return out;
}

// Blocks of symbols offered after the fixed lists, first and last code point.
constexpr std::pair<char32_t, char32_t> kRanges[] = {
    { 0x00A1, 0x00FF },
    { 0x2000, 0x206F },
    { 0x2070, 0x209F },
    { 0x20A0, 0x20CF },
    { 0x2100, 0x214F },
    { 0x2150, 0x218F },
    { 0x2190, 0x21FF },
    { 0x2200, 0x22FF },
    { 0x2300, 0x23FF },
    { 0x2460, 0x24FF },
    { 0x25A0, 0x25FF },
    { 0x2600, 0x26FF },
    { 0x2700, 0x27BF },
    { 0x2900, 0x297F },
    { 0x2B00, 0x2BFF },
};

// Judges the first code point only, which is enough because every string offered here holds a
// single character.
bool drawable(const QString &text, const QFontMetrics &metrics)
{
    // U+FFFD is the replacement character and U+25A1 an empty square. On a button either would
    // look like a missing glyph, so U+25A1 is dropped although its block is among the ranges.
    if (text.isEmpty() || text.contains(QChar(0xFFFD)) || text.contains(QChar(0x25A1)))
        return false;
    const char32_t first = text.toUcs4().value(0);
    // The category is tested before the font because a font can have glyphs for invisible
    // characters. U+00AD and U+200B, for example, lie inside the ranges and fall out here as
    // format characters.
    switch (QChar::category(first)) {
    case QChar::Other_NotAssigned:
    case QChar::Other_Control:
    case QChar::Other_Format:
        return false;
    default:
        break;
    }
    return metrics.inFontUcs4(first);
}

} // namespace

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. The order here is the tab order and also decides what comes first in allCharacters().
const QList<Group> &groups()
{
    static const QList<Group> all = {
        { "Популярные",
            fromCodes({ 0x2116, 0x00A7, 0x00B6, 0x00A9, 0x00AE, 0x2122, 0x00B0, 0x00B1, 0x00D7,
                0x00F7, 0x2248, 0x2260, 0x2264, 0x2265, 0x2026, 0x2030, 0x00AB, 0x00BB, 0x201E,
                0x201C, 0x201D, 0x2013, 0x2014, 0x2022 }) },
        { "Математика",
            fromCodes({ 0x221E, 0x221A, 0x2211, 0x220F, 0x222B, 0x2206, 0x2202, 0x2208, 0x2229,
                0x222A, 0x2282, 0x2283, 0x2295, 0x2297, 0x00B9, 0x00B2, 0x00B3, 0x00BC, 0x00BD,
                0x00BE, 0x2153, 0x2154, 0x215B, 0x215C }) },
        { "Валюта",
            fromCodes({ 0x20BD, 0x0024, 0x20AC, 0x00A3, 0x00A5, 0x20BF, 0x20B4, 0x20B8, 0x00A2,
                0x00A4, 0x20BA, 0x20B9, 0x20A9, 0x20AA, 0x20AB, 0x20A6 }) },
        { "Греческие",
            fromCodes({ 0x03B1, 0x03B2, 0x03B3, 0x03B4, 0x03B5, 0x03B6, 0x03B7, 0x03B8, 0x03BB,
                0x03BC, 0x03C0, 0x03C1, 0x03C3, 0x03C4, 0x03C6, 0x03C9, 0x0391, 0x0392, 0x0393,
                0x0394, 0x039B, 0x03A0, 0x03A3, 0x03A9 }) },
    };
    return all;
}

QStringList allCharacters(const QFont &font)
{
    const QFontMetrics metrics(font);
    QStringList out;
    QSet<QString> taken;
    const auto offer = [&](const QString &text) {
        // A character that occurs twice keeps its first place: U+00A9 is taken from the first
        // fixed list and skipped when the range from U+00A1 to U+00FF reaches it.
        if (!taken.contains(text) && drawable(text, metrics)) {
            taken.insert(text);
            out << text;
        }
    };
    for (const Group &group : groups()) {
        for (const QString &text : group.characters)
            offer(text);
    }
    for (const auto &[first, last] : kRanges) {
        // The upper bound is inclusive, as the pairs in kRanges name the last code point and not
        // the one after it.
        for (char32_t code = first; code <= last; ++code) {
            const QString text = QString::fromUcs4(&code, 1);
            // Spaces such as U+2003 belong to a separator category that drawable() lets through,
            // so they are dropped here.
            if (!text.trimmed().isEmpty())
                offer(text);
        }
    }
    return out;
}

} // namespace specialcharacters

namespace {

// Returns a scroll area without a parent, which owns the grid page; the tab widget it is added to
// takes it over.
QWidget *symbolPage(const QStringList &characters, const QFont &font,
    const std::function<void(const QString &)> &clicked)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("SymbolPage"));
    auto *grid = new QGridLayout(page);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(8);
    constexpr int kColumns = 12;
    QFont buttonFont = font;
    // Only the size changes. The family stays the one whose glyphs allCharacters() tested.
    buttonFont.setPointSize(14);
    for (int i = 0; i < characters.size(); ++i) {
        const QString text = characters.at(i);
        auto *button = new QPushButton(text);
        button->setObjectName(QStringLiteral("SymbolButton"));
        button->setFixedSize(44, 36);
        button->setFont(buttonFont);
        // The code is padded to at least four digits: 0xA9 becomes "a9", then "A9", then "U+00A9".
        button->setToolTip(
            QStringLiteral("U+%1").arg(QString::number(uint(text.toUcs4().value(0)), 16)
                                           .toUpper()
                                           .rightJustified(4, QLatin1Char('0'))));
        // The lambda holds its own copies of the callback and the text, because the buttons live
        // on after this function returns.
        QObject::connect(button, &QPushButton::clicked, button, [clicked, text] { clicked(text); });
        grid->addWidget(button, i / kColumns, i % kColumns);
    }
    // The first row below the buttons takes the spare height, so the buttons stay together at the
    // top. For 16 characters, (16 + 11) / 12 gives row 2, after rows 0 and 1.
    grid->setRowStretch((characters.size() + kColumns - 1) / kColumns, 1);

    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("SymbolScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    return scroll;
}

} // namespace

void DialogsPart::showSpecialCharactersDialog()
{
    QWidget *frame = m_context.frameWidget();
    auto *dialog = new QDialog(frame);
    dialog->setObjectName(QStringLiteral("AppDialog"));
    // Each call builds a new palette; closing it frees the tabs, the buttons and their callbacks.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Специальные символы"));
    dialog->resize(760, 560);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(label(QStringLiteral("Специальные символы"), QStringLiteral("DialogTitle")));
    QLabel *subtitle
        = label(QStringLiteral("Выберите символ, он будет вставлен в активный текстовый блок."),
            QStringLiteral("DialogSubtitle"));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);

    // The dialog belongs to the frame and not to this part, so it may outlive the part. The
    // guarded pointer then turns a click into nothing.
    const QPointer<DialogsPart> part(this);
    const auto clicked = [part](const QString &text) {
        if (!part)
            return;
        WindowContext &context = part->m_context;
        // The view is asked at each click, so the character goes to the editor active at that
        // moment. A false result means nothing was inserted, and the status line asks for a text
        // block to be opened.
        const bool inserted = context.pdfView().insertTextIntoActiveEditor(text);
        context.showStatus(inserted
                ? uiTranslate(QStringLiteral("Вставлен символ: %1")).arg(text)
                : uiTranslate(QStringLiteral("Откройте текстовый блок для вставки символа")));
    };

    auto *tabs = new QTabWidget(dialog);
    tabs->setObjectName(QStringLiteral("SymbolTabs"));
    tabs->setDocumentMode(true);
    // One font serves both the glyph test and the buttons, so what was found drawable is what gets
    // drawn.
    const QFont font = dialog->font();
    tabs->addTab(
        symbolPage(specialcharacters::allCharacters(font), font, clicked), QStringLiteral("Все"));
    for (const specialcharacters::Group &group : specialcharacters::groups())
        tabs->addTab(symbolPage(group.characters, font, clicked), QString::fromUtf8(group.caption));
    layout->addWidget(tabs, 1);

    layout->addLayout(closeButtonRow(dialog, QStringLiteral("SecondaryDialogButton")));
    showCentredOver(dialog, frame);
}
