#pragma once
// The "Поиск и замена" tool window: a find tab that steps through the hits,
// counts them and lists them in a table, a replace tab that explains that
// replacing inside the PDF is not offered, a window transparency slider, and
// the progress of a running search with a button that stops it. The hit list
// belongs to SearchHits, so closing the window keeps it.

#include "pdf/pdfdocument.h"

#include <QDialog>
#include <functional>

class Prompts;
class QCheckBox;
class QComboBox;
class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSlider;
class QTableView;
class SearchResultsModel;
class SearchHits;

class SearchDialog : public QDialog
{
    Q_OBJECT
public:
    // `prompts` gives the window's questions and notices when asked.
    SearchDialog(SearchHits *hits, std::function<Prompts &()> prompts, QWidget *parent);

    // Controls, by their role (tests drive them as a user would).
    QComboBox *findCombo = nullptr;
    QCheckBox *backwardBox = nullptr;
    QCheckBox *wholeWordBox = nullptr;
    QCheckBox *matchCaseBox = nullptr;
    QCheckBox *wrapBox = nullptr;
    QRadioButton *normalMode = nullptr;
    QRadioButton *extendedMode = nullptr;
    QRadioButton *regexMode = nullptr;
    QPushButton *findNextButton = nullptr;
    QPushButton *countButton = nullptr;
    QPushButton *findAllButton = nullptr;
    QPushButton *findInAllButton = nullptr;
    QPushButton *closeButton = nullptr;
    QLabel *resultsLabel = nullptr;
    QTableView *resultsTable = nullptr;

    QComboBox *replaceFindCombo = nullptr;
    QComboBox *replaceWithCombo = nullptr;
    QCheckBox *replaceBackwardBox = nullptr;
    QCheckBox *replaceWholeWordBox = nullptr;
    QCheckBox *replaceMatchCaseBox = nullptr;
    QCheckBox *replaceWrapBox = nullptr;
    QRadioButton *replaceNormalMode = nullptr;
    QRadioButton *replaceRegexMode = nullptr;
    QPushButton *replaceFindNextButton = nullptr;
    QPushButton *replaceButton = nullptr;
    QPushButton *replaceAllButton = nullptr;
    QPushButton *replaceInAllButton = nullptr;

    QSlider *opacitySlider = nullptr;
    QLabel *opacityLabel = nullptr;
    QProgressBar *searchProgress = nullptr;
    QPushButton *stopButton = nullptr;

private:
    QWidget *buildFindTab();
    QWidget *buildReplaceTab();
    QWidget *buildProgressRow();
    QWidget *buildOpacityRow();

    PdfDocument::FindOptions findOptions() const;
    PdfDocument::FindOptions replaceOptions() const;
    void findNext();
    void replaceFindNext();
    // Fills the table with every hit; with `showFirst` the first is shown.
    void fillTable(bool showFirst);
    void showTable(
        int count, const QString &text, const PdfDocument::FindOptions &options, bool showFirst);
    // A query other than the one the table lists empties the table, so no
    // row of an earlier query is taken for a hit of this one.
    void forgetTableOfOtherQuery(const QString &text, const PdfDocument::FindOptions &options);
    void activateRow(int row);
    void selectCurrentRow();
    void refuseReplace();
    void applyOpacity(int value);

    SearchHits *hits = nullptr;
    SearchResultsModel *resultsModel = nullptr;
    std::function<Prompts &()> prompts;
    QGraphicsOpacityEffect *opacityEffect = nullptr;
    // The find tab's step selects the row of the hit it lands on.
    bool selectRowOnHit = false;
};
