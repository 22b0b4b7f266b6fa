// The search and replace tool window: its two tabs, the results table, the
// progress of a running search and the transparency slider.

#include "view/searchdialog.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "view/searchhits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QAbstractTableModel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QCheckBox *checkBox(const QString &text, bool checked)
{
    auto *box = new QCheckBox(text);
    box->setObjectName(QStringLiteral("DialogCheckBox"));
    box->setChecked(checked);
    return box;
}

// Radio buttons exclude one another among siblings of the same parent, so which buttons compete is
// settled by the group box they are later added to, not here.
QRadioButton *radioButton(const QString &text, bool checked)
{
    auto *button = new QRadioButton(text);
    button->setObjectName(QStringLiteral("DialogRadioButton"));
    button->setChecked(checked);
    return button;
}

// An editable combo seeded with the last query, if there is one. With NoInsert, Return leaves the
// list as it is; findNext adds the text itself after trimming it and checking for a duplicate.
QComboBox *findCombo(const QString &lastQuery)
{
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("DialogCombo"));
    combo->setEditable(true);
    combo->setMinimumWidth(300);
    combo->setInsertPolicy(QComboBox::NoInsert);
    if (!lastQuery.isEmpty())
        combo->addItem(lastQuery);
    return combo;
}

// Buttons never act on Return: Return in the find field steps once, not
// once for the field and again for a default button.
QPushButton *button(const QString &text, bool primary)
{
    QPushButton *b = dialogButton(text,
        primary ? QStringLiteral("PrimaryDialogButton") : QStringLiteral("SecondaryDialogButton"));
    b->setAutoDefault(false);
    b->setDefault(false);
    return b;
}

// The box gets its vertical layout here, so callers can add widgets through layout() without a
// null check. The layout belongs to the box, which is why the pointer is not kept.
QGroupBox *group(const QString &title)
{
    auto *box = new QGroupBox(title);
    box->setObjectName(QStringLiteral("DialogGroupBox"));
    new QVBoxLayout(box);
    return box;
}

// The returned layout has no parent until the caller adds it to a grid; the buttons then become
// children of the grid's tab. The closing stretch keeps them at the top when the column is taller
// than they need.
QVBoxLayout *buttonColumn(const QList<QPushButton *> &buttons)
{
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    for (QPushButton *b : buttons)
        column->addWidget(b);
    column->addStretch(1);
    return column;
}

QGridLayout *tabGrid(QWidget *tab)
{
    auto *grid = new QGridLayout(tab);
    grid->setContentsMargins(12, 12, 12, 12);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    return grid;
}

} // namespace

// The rows of the results table: one per hit of the list it was filled
// from, read as the view asks for them, so a list of a hundred thousand hits
// fills the table at once instead of making four items per row.
class SearchResultsModel : public QAbstractTableModel
{
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Takes the rows of `results`, each shown with `query`.
    void fill(const QList<SearchHits::SearchResult> &results, const QString &query)
    {
        // The reset must enclose every change to the rows: the view drops its indexes and
        // selection and asks for the row count again once it ends.
        beginResetModel();
        text = query;
        rows.clear();
        rows.reserve(size_t(results.size()));
        // Page numbers are zero-based, so -1 matches no hit and the first one starts its page at
        // 1.
        int runningPage = -1;
        int onPage = 0;
        for (const SearchHits::SearchResult &hit : results) {
            // Counts hits within a run of equal pages: hits on pages 0, 0, 2 get 1, 2, 1. This
            // relies on the hits of a page standing next to each other, since a page that came
            // back later would start from 1 again.
            onPage = hit.page == runningPage ? onPage + 1 : 1;
            runningPage = hit.page;
            rows.push_back({ hit.page, onPage });
        }
        endResetModel();
    }
    void clear()
    {
        // The query text stays behind, which does no harm: data() reads it for existing rows
        // alone, and fill() replaces it.
        beginResetModel();
        rows.clear();
        endResetModel();
    }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        // A valid parent is a cell, and cells of a flat table have no children. Returning the row
        // count for it would make the model look like an endless tree.
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : 4;
    }
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override
    {
        if (!index.isValid() || index.row() >= int(rows.size()))
            return {};
        const int i = index.row();
        // For whichever column is asked, this role gives the zero-based index of the hit.
        // activateRow and selectCurrentRow use it to get from a cell to the hit list, while column
        // 0 shows the same index plus one.
        if (role == Qt::UserRole)
            return i;
        if (role != Qt::DisplayRole)
            return {};
        switch (index.column()) {
        case 0:
            return QString::number(i + 1);
        case 1:
            // Stored pages are zero-based, shown ones start at 1: page 0 reads as "1".
            return QString::number(rows[size_t(i)].page + 1);
        case 2:
            return QString::number(rows[size_t(i)].onPage);
        default:
            return text;
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        switch (section) {
        case 0:
            return QStringLiteral("№");
        case 1:
            return uiTranslate(QStringLiteral("Страница"));
        case 2:
            return uiTranslate(QStringLiteral("На странице"));
        default:
            return uiTranslate(QStringLiteral("Запрос"));
        }
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return QAbstractTableModel::flags(index) & ~Qt::ItemIsEditable;
    }

private:
    // What a row needs of its hit; the rest of the hit is not copied, so a long result list stays
    // small here. Row i stands for hit i, and its number is computed from the position.
    struct Row {
        int page = 0;
        int onPage = 0; // the running count of hits of the page
    };
    std::vector<Row> rows;
    // One query for the whole table, shown in the last column of every row.
    QString text;
};

// Builds the window, then ties it to the search object. Searches run in `hits` and report back
// through its signals and the callbacks given to rebuildSearchResults, so a click handler may
// return before its result is known. `hits` is used without a null check, here and in the tab
// builders, and must outlive the window's use of it.
SearchDialog::SearchDialog(
    SearchHits *searchHits, std::function<Prompts &()> promptsOf, QWidget *parent)
    : QDialog(parent)
    , hits(searchHits)
    , prompts(std::move(promptsOf))
{
    setObjectName(QStringLiteral("AppDialog"));
    // Closing destroys the window, so a callback that can arrive after a search must hold it
    // through a QPointer, as fillTable and activateRow do.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::Tool, true);
    setWindowTitle(QStringLiteral("Поиск и замена"));
    setModal(false);
    resize(760, 600);
    setMinimumSize(680, 500);
    setWindowOpacity(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    layout->addWidget(label(QStringLiteral("Поиск и замена"), QStringLiteral("DialogTitle")));
    QLabel *subtitle = label(QStringLiteral("Найденный текст подсвечивается на странице. Замена "
                                            "доступна для редактируемых текстовых блоков после "
                                            "перехода в режим редактирования."),
        QStringLiteral("DialogSubtitle"));
    subtitle->setWordWrap(true);
    layout->addWidget(subtitle);
    auto *tabs = new QTabWidget;
    tabs->setObjectName(QStringLiteral("DialogTabs"));
    // The build methods create the widgets that the connections below use: the results label and
    // table, the progress bar, the stop button and the slider. They have to run before the first
    // connect.
    tabs->addTab(buildFindTab(), QStringLiteral("Найти"));
    tabs->addTab(buildReplaceTab(), QStringLiteral("Замена"));
    layout->addWidget(tabs, 1);
    layout->addWidget(buildProgressRow());
    layout->addWidget(buildOpacityRow());

    // applyOpacity writes to this effect, so it must exist before the first call below.
    // setGraphicsEffect hands it over to the window.
    opacityEffect = new QGraphicsOpacityEffect(this);
    opacityEffect->setOpacity(1);
    setGraphicsEffect(opacityEffect);
    connect(opacitySlider, &QSlider::valueChanged, this, &SearchDialog::applyOpacity);
    // The slider got its value before the connection was made, so no signal has announced it; this
    // call brings the window and the percent label in line with it.
    applyOpacity(opacitySlider->value());

    // Moves the table selection once per step. findNext raises the flag, and the first hit change
    // lowers it again, so hit changes that come from elsewhere leave the user's selection and
    // scroll position alone.
    connect(hits, &SearchHits::currentHitChanged, this, [this] {
        if (!selectRowOnHit)
            return;
        selectRowOnHit = false;
        // The table is empty until the hits of a query have been counted; stepping alone does not
        // fill it.
        if (resultsModel->rowCount() > 0)
            selectCurrentRow();
    });
    connect(hits, &SearchHits::searchStarted, this, [this] {
        searchProgress->setValue(0);
        // The bar's parent is the row made by buildProgressRow, so showing or hiding the parent
        // takes the stop button along.
        searchProgress->parentWidget()->show();
    });
    connect(hits, &SearchHits::searchProgress, this, [this](int done, int total) {
        // A range of 0 to 0 would turn the bar into a busy indicator with no end, so the upper
        // bound is at least 1.
        searchProgress->setRange(0, std::max(1, total));
        searchProgress->setValue(done);
        searchProgress->setFormat(
            uiTranslate(QStringLiteral("Поиск: страница %1 из %2")).arg(done).arg(total));
    });
    connect(hits, &SearchHits::searchFinished, this, [this] {
        searchProgress->parentWidget()->hide();
        // A search may end without a hit change. Without this reset the flag would stay raised and
        // a later, unrelated hit change would move the selection.
        selectRowOnHit = false;
    });
    // The outcome of a step ("not found" too) is shown where the user looks:
    // the window's own line above the table, as the status line is hidden.
    connect(hits, &SearchHits::statusChanged, resultsLabel, &QLabel::setText);
    connect(stopButton, &QPushButton::clicked, hits, &SearchHits::cancel);
    // A search already running when the window opens sent its start signal before the connection
    // existed, so the row is shown by hand.
    if (hits->isSearching())
        searchProgress->parentWidget()->show();
}

QWidget *SearchDialog::buildFindTab()
{
    auto *tab = new QWidget;
    QGridLayout *grid = tabGrid(tab);
    grid->addWidget(label(QStringLiteral("Найти:")), 0, 0);
    // The leading :: picks the helper function above; inside this class the plain name means the
    // member being assigned.
    findCombo = ::findCombo(hits->lastSearchQuery);
    grid->addWidget(findCombo, 0, 1, 1, 2);

    QGroupBox *options = group(QStringLiteral("Параметры"));
    backwardBox = checkBox(QStringLiteral("Обратное направление"), false);
    wholeWordBox = checkBox(QStringLiteral("Только целые слова"), false);
    matchCaseBox = checkBox(QStringLiteral("Учитывать регистр"), false);
    wrapBox = checkBox(QStringLiteral("Зациклить поиск"), true);
    for (QWidget *w : { static_cast<QWidget *>(backwardBox), static_cast<QWidget *>(wholeWordBox),
             static_cast<QWidget *>(matchCaseBox), static_cast<QWidget *>(wrapBox) })
        options->layout()->addWidget(w);
    grid->addWidget(options, 1, 0, 2, 1);

    QGroupBox *mode = group(QStringLiteral("Режим поиска"));
    // The three modes share one group box as parent, so checking one unchecks the others, and one
    // is checked from the start.
    normalMode = radioButton(QStringLiteral("Обычный"), true);
    extendedMode = radioButton(QStringLiteral("Расширенный (\\n, \\t, \\0, \\x...)"), false);
    regexMode = radioButton(QStringLiteral("Регулярное выражение"), false);
    for (QWidget *w : { static_cast<QWidget *>(normalMode), static_cast<QWidget *>(extendedMode),
             static_cast<QWidget *>(regexMode) })
        mode->layout()->addWidget(w);
    grid->addWidget(mode, 1, 1, 2, 1);

    findNextButton = button(QStringLiteral("Найти далее"), true);
    countButton = button(QStringLiteral("Подсчитать"), false);
    findAllButton = button(QStringLiteral("Найти все в документе"), false);
    findInAllButton = button(QStringLiteral("Найти во всех открытых"), false);
    findInAllButton->setEnabled(false);
    closeButton = button(QStringLiteral("Закрыть"), false);
    grid->addLayout(
        buttonColumn({ findNextButton, countButton, findAllButton, findInAllButton, closeButton }),
        1, 2, 2, 1);

    // This line serves several purposes: the placeholder, the match count, the stopped notice and,
    // through statusChanged, the outcome of a step.
    resultsLabel = label(
        QStringLiteral("Результаты поиска появятся здесь"), QStringLiteral("DialogSubtitle"));
    grid->addWidget(resultsLabel, 3, 0, 1, 3);

    // setModel does not take ownership, so the window is made the model's parent and frees it.
    resultsModel = new SearchResultsModel(this);
    resultsTable = new QTableView;
    resultsTable->setObjectName(QStringLiteral("DialogTable"));
    resultsTable->setModel(resultsModel);
    resultsTable->verticalHeader()->setVisible(false);
    resultsTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    resultsTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    resultsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    resultsTable->setAlternatingRowColors(true);
    resultsTable->setMinimumHeight(150);
    // The first three columns fit their contents; the fourth, the query, takes the width that is
    // left through the stretched last section.
    for (int c = 0; c < 3; ++c)
        resultsTable->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    resultsTable->horizontalHeader()->setStretchLastSection(true);
    grid->addWidget(resultsTable, 4, 0, 1, 3);

    connect(findNextButton, &QPushButton::clicked, this, &SearchDialog::findNext);
    connect(findCombo->lineEdit(), &QLineEdit::returnPressed, this, &SearchDialog::findNext);
    // Counting and finding all run the same search and fill the same table. The flag decides
    // whether the window also goes to the first hit.
    connect(countButton, &QPushButton::clicked, this, [this] { fillTable(false); });
    connect(findAllButton, &QPushButton::clicked, this, [this] { fillTable(true); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    // A click and an activation, such as Return on a row, lead to the same method, so the table
    // works by mouse and by keyboard.
    connect(resultsTable, &QAbstractItemView::clicked, this,
        [this](const QModelIndex &index) { activateRow(index.row()); });
    connect(resultsTable, &QAbstractItemView::activated, this,
        [this](const QModelIndex &index) { activateRow(index.row()); });
    return tab;
}

// This tab has its own field and option boxes, independent of the find tab, but steps through the
// same search object. Both replace buttons lead to refuseReplace, which explains why nothing is
// replaced.
QWidget *SearchDialog::buildReplaceTab()
{
    auto *tab = new QWidget;
    QGridLayout *grid = tabGrid(tab);
    grid->addWidget(label(QStringLiteral("Найти:")), 0, 0);
    replaceFindCombo = ::findCombo(hits->lastSearchQuery);
    grid->addWidget(replaceFindCombo, 0, 1);
    grid->addWidget(label(QStringLiteral("Заменить на:")), 1, 0);
    replaceWithCombo = ::findCombo(QString());
    grid->addWidget(replaceWithCombo, 1, 1);

    QGroupBox *options = group(QStringLiteral("Параметры"));
    replaceBackwardBox = checkBox(QStringLiteral("Обратное направление"), false);
    replaceWholeWordBox = checkBox(QStringLiteral("Только целые слова"), false);
    replaceMatchCaseBox = checkBox(QStringLiteral("Учитывать регистр"), false);
    replaceWrapBox = checkBox(QStringLiteral("Зациклить поиск"), true);
    // The two radio buttons sit in one box with the check boxes. Exclusion works among radio
    // buttons alone, so the check boxes remain independent.
    replaceNormalMode = radioButton(QStringLiteral("Обычный"), true);
    replaceRegexMode = radioButton(QStringLiteral("Регулярное выражение"), false);
    for (QWidget *w :
        { static_cast<QWidget *>(replaceBackwardBox), static_cast<QWidget *>(replaceWholeWordBox),
            static_cast<QWidget *>(replaceMatchCaseBox), static_cast<QWidget *>(replaceWrapBox),
            static_cast<QWidget *>(replaceNormalMode), static_cast<QWidget *>(replaceRegexMode) })
        options->layout()->addWidget(w);
    grid->addWidget(options, 2, 0, 1, 2);

    replaceFindNextButton = button(QStringLiteral("Найти далее"), false);
    replaceButton = button(QStringLiteral("Заменить"), false);
    replaceAllButton = button(QStringLiteral("Заменить все"), true);
    replaceInAllButton = button(QStringLiteral("Заменить во всех открытых"), false);
    replaceInAllButton->setEnabled(false);
    QPushButton *close = button(QStringLiteral("Закрыть"), false);
    grid->addLayout(buttonColumn({ replaceFindNextButton, replaceButton, replaceAllButton,
                        replaceInAllButton, close }),
        0, 2, 3, 1);

    connect(replaceFindNextButton, &QPushButton::clicked, this, &SearchDialog::replaceFindNext);
    connect(replaceButton, &QPushButton::clicked, this, &SearchDialog::refuseReplace);
    connect(replaceAllButton, &QPushButton::clicked, this, &SearchDialog::refuseReplace);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    return tab;
}

QWidget *SearchDialog::buildProgressRow()
{
    // Shown while pages are being searched; the search goes on in the
    // background and this is where it is stopped.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    searchProgress = new QProgressBar;
    searchProgress->setTextVisible(true);
    layout->addWidget(searchProgress, 1);
    stopButton = button(QStringLiteral("Остановить"), false);
    layout->addWidget(stopButton);
    // An explicit hide survives the showing of the window, so the row stays out of sight until a
    // search starts.
    row->hide();
    return row;
}

QWidget *SearchDialog::buildOpacityRow()
{
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addStretch(1);
    layout->addWidget(
        label(QStringLiteral("Прозрачность окна:"), QStringLiteral("DialogSubtitle")));
    opacitySlider = new QSlider(Qt::Horizontal);
    opacitySlider->setObjectName(QStringLiteral("DialogSlider"));
    // The slider gives transparency in percent. The limit of 65 keeps the opacity at 0.35 or more,
    // so the window cannot be made invisible and its slider lost.
    opacitySlider->setRange(0, 65);
    opacitySlider->setValue(0);
    opacitySlider->setFixedWidth(180);
    layout->addWidget(opacitySlider);
    opacityLabel = label(QStringLiteral("0%"), QStringLiteral("DialogSubtitle"));
    layout->addWidget(opacityLabel);
    return row;
}

// Turns percent of transparency into opacity: 40 gives 1.0 - 0.40 = 0.6 and the label "40%". The
// clamp repeats the slider's range, so a direct call with another number stays within it too.
void SearchDialog::applyOpacity(int value)
{
    const int v = std::clamp(value, 0, 65);
    const double opacity = 1.0 - v / 100.0;
    setWindowOpacity(opacity);
    opacityEffect->setOpacity(opacity);
    opacityLabel->setText(QStringLiteral("%1%").arg(v));
}

// Reads the boxes at the moment of the call. The result is then passed along as a value, so
// changes made during a search do not affect it. The direction is not part of the options;
// findNext passes it separately.
PdfDocument::FindOptions SearchDialog::findOptions() const
{
    PdfDocument::FindOptions options;
    options.caseSensitive = matchCaseBox->isChecked();
    options.wholeWord = wholeWordBox->isChecked();
    options.useRegex = regexMode->isChecked();
    return options;
}

PdfDocument::FindOptions SearchDialog::replaceOptions() const
{
    PdfDocument::FindOptions options;
    options.caseSensitive = replaceMatchCaseBox->isChecked();
    options.wholeWord = replaceWholeWordBox->isChecked();
    options.useRegex = replaceRegexMode->isChecked();
    return options;
}

// Steps to the next hit of the trimmed query. The step may finish inside onFindNext or later, once
// pages are searched, and selectRowOnHit bridges that gap for the table.
void SearchDialog::findNext()
{
    const QString text = findCombo->currentText().trimmed();
    if (text.isEmpty())
        return;
    // The comparison respects case, so "Word" and "word" are kept as two entries, while repeating
    // the same query adds nothing.
    if (findCombo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        findCombo->addItem(text);
    const PdfDocument::FindOptions options = findOptions();
    // Rows of another query go before the step, since the hit about to be shown would not belong
    // to them.
    forgetTableOfOtherQuery(text, options);
    // The hit may be shown only once pages are searched: the row follows it.
    selectRowOnHit = true;
    hits->onFindNext(
        text, options.caseSensitive, options.wholeWord, options.useRegex, backwardBox->isChecked());
    // No search is running, so the step is already over and no late hit will come for it. Lowering
    // the flag keeps a later hit change from being taken for this one.
    if (!hits->isSearching())
        selectRowOnHit = false;
}

// Steps with this tab's own field and options. It neither clears the results table nor raises
// selectRowOnHit, because the table belongs to the query of the find tab.
void SearchDialog::replaceFindNext()
{
    const QString text = replaceFindCombo->currentText().trimmed();
    if (text.isEmpty())
        return;
    const PdfDocument::FindOptions options = replaceOptions();
    hits->onFindNext(text, options.caseSensitive, options.wholeWord, options.useRegex,
        replaceBackwardBox->isChecked());
}

// Starts the search behind both counting and finding all; showTable receives the outcome through
// the callback.
void SearchDialog::fillTable(bool showFirst)
{
    const QString text = findCombo->currentText().trimmed();
    if (text.isEmpty() || !hits->hasLoadedDocument())
        return;
    const PdfDocument::FindOptions options = findOptions();
    forgetTableOfOtherQuery(text, options);
    // The window may be closed before the pages are searched.
    QPointer<SearchDialog> self(this);
    // The query and options are captured by value, so the table is labelled with what was searched
    // even if the user has edited the field meanwhile.
    hits->rebuildSearchResults(text, options, [self, text, options, showFirst](int count) {
        if (self)
            self->showTable(count, text, options, showFirst);
    });
}

// Puts the outcome of fillTable's search into the table. A negative count means the search was
// stopped: the method returns before touching the rows or the recorded query, so they still agree
// with each other.
void SearchDialog::showTable(
    int count, const QString &text, const PdfDocument::FindOptions &options, bool showFirst)
{
    if (count < 0) {
        resultsLabel->setText(uiTranslate(QStringLiteral("Поиск остановлен")));
        return;
    }
    // The table carries the query and options its rows came from. forgetTableOfOtherQuery compares
    // against them and activateRow searches with them, so they must change together with the rows.
    resultsTable->setProperty("query", text);
    resultsTable->setProperty("caseSensitive", options.caseSensitive);
    resultsTable->setProperty("wholeWord", options.wholeWord);
    resultsTable->setProperty("useRegex", options.useRegex);
    if (count == 0) {
        resultsModel->clear();
        // There is no hit to go to, so -1 is passed as the index. The label is set afterwards, so
        // the not-found text has the last word over any status this call sends.
        hits->activateSearchResult(-1, text, options);
        resultsLabel->setText(uiTranslate(QStringLiteral("«%1» — не найдено")).arg(text));
        return;
    }
    // Takes at most the first `count` hits, starting from hit 0, which keeps row i equal to hit i.
    resultsModel->fill(hits->searchResults.mid(0, count), text);
    // Status text sent by either branch through statusChanged lands in resultsLabel, so the match
    // count has to be written after them.
    if (showFirst)
        hits->activateSearchResult(0, text, options);
    else
        hits->report(
            uiTranslate(QStringLiteral("Найдено вхождений «%1»: %2")).arg(text).arg(count));
    // The count stays over the table it describes.
    resultsLabel->setText(uiTranslate(QStringLiteral("Найдено совпадений: %1")).arg(count));
    selectCurrentRow();
}

// Empties the table unless its rows came from exactly this query and these options. For example,
// the same word with case matching switched on counts as another query. On a fresh table the
// properties are unset and read as an empty query, which differs from the non-empty text the
// callers pass.
void SearchDialog::forgetTableOfOtherQuery(
    const QString &text, const PdfDocument::FindOptions &options)
{
    const bool same = resultsTable->property("query").toString() == text
        && resultsTable->property("caseSensitive").toBool() == options.caseSensitive
        && resultsTable->property("wholeWord").toBool() == options.wholeWord
        && resultsTable->property("useRegex").toBool() == options.useRegex;
    if (same)
        return;
    resultsModel->clear();
    // An empty recorded query matches no later search, so the table counts as foreign until
    // showTable records a new one.
    resultsTable->setProperty("query", QString());
    resultsLabel->setText(uiTranslate(QStringLiteral("Результаты поиска появятся здесь")));
}

// Goes to the hit of a row. The hit list is shared and may by now belong to another query, for
// instance one stepped from the replace tab, so it is first rebuilt for the table's own query.
void SearchDialog::activateRow(int row)
{
    const QModelIndex cell = resultsModel->index(row, 0);
    if (!cell.isValid())
        return;
    const int index = cell.data(Qt::UserRole).toInt();
    QString text = resultsTable->property("query").toString();
    if (text.isEmpty())
        text = findCombo->currentText().trimmed();
    // The options come from the table, not from the boxes: the user may have changed those since,
    // and the row index is meaningful for the recorded search.
    PdfDocument::FindOptions options;
    options.caseSensitive = resultsTable->property("caseSensitive").toBool();
    options.wholeWord = resultsTable->property("wholeWord").toBool();
    options.useRegex = resultsTable->property("useRegex").toBool();
    QPointer<SearchDialog> self(this);
    hits->rebuildSearchResults(text, options, [self, index, text, options](int count) {
        // The window may have been closed or the search stopped in the meantime; then there is
        // nothing to activate.
        if (!self || count < 0)
            return;
        self->hits->activateSearchResult(index, text, options);
        self->selectCurrentRow();
    });
}

// Makes the table follow the current hit; without a current hit or a row for it, the selection
// stays as it was.
void SearchDialog::selectCurrentRow()
{
    if (hits->searchIndex < 0)
        return;
    // Row i holds hit i.
    const QModelIndex cell = resultsModel->index(hits->searchIndex, 0);
    // The hit list can be longer than the table or have no table at all, in which case the index
    // is invalid and no row is selected.
    if (!cell.isValid() || cell.data(Qt::UserRole).toInt() != hits->searchIndex)
        return;
    // Silences the table's own signals while the row is set from code, so the change is not passed
    // on as a user's action. The selection model is a separate object and still updates the
    // highlight.
    const QSignalBlocker blocker(resultsTable);
    resultsTable->selectRow(cell.row());
    resultsTable->scrollTo(cell, QAbstractItemView::PositionAtCenter);
}

void SearchDialog::refuseReplace()
{
    const QString text = replaceFindCombo->currentText().trimmed();
    if (text.isEmpty() || !hits->hasLoadedDocument())
        return;
    // Both texts go into one arg call, which fills the places in a single pass: a query that
    // itself contains "%2" is shown as typed and not replaced.
    prompts().info(this, QStringLiteral("Замена"),
        uiTranslate(QStringLiteral("Замена «%1» → «%2» в PDF-потоке не поддерживается.\nВыполните "
                                   "OCR, отредактируйте текстовые блоки и вставьте слой обратно."))
            .arg(text, replaceWithCombo->currentText()));
}
