#pragma once
// The character and paragraph format of the text being edited: the Home
// page's font and paragraph controls and their keys. Owns the controls; they
// are enabled only while a text editor is active, apply what the user
// changes to the active editor, and show the format at its cursor without
// applying it. New text takes the family and size they show.

#include <QList>
#include <QObject>
#include <QString>

class QComboBox;
class QSpinBox;
class QToolButton;
class QWidget;
class WindowContext;

class TextFormatPart : public QObject
{
    Q_OBJECT
public:
    // Builds the controls (disabled) and their keys, and follows the view's
    // active editor.
    TextFormatPart(WindowContext &context, QObject *parent = nullptr);
    ~TextFormatPart() override;

    // The Home page's "Шрифт" and "Абзац" groups around the controls.
    QWidget *buildFontGroup();
    QWidget *buildParagraphGroup();

    // The 21 controls, enabled only while a text editor is active.
    QList<QWidget *> controls() const;
    void setControlsEnabled(bool enabled);
    // Shows the format at the active editor's cursor without applying it.
    void onActiveTextFormatChanged(QString family, int size, bool bold, bool italic, bool underline,
        bool strikeOut, bool superscript, bool subscript, Qt::Alignment alignment);
    // One keystroke on layouts where + is a shifted =: superscript while
    // text is being edited, zoom in otherwise.
    void superscriptOrZoomIn();
    // The family and size new text gets.
    QString newTextFamily() const;
    float newTextSize() const;
    // The widths of the family and size boxes (the ribbon's density).
    void setBoxWidths(int familyWidth, int sizeWidth);

    QComboBox *fontFamilyCombo = nullptr;
    QSpinBox *fontSizeSpin = nullptr;
    QToolButton *boldButton = nullptr;
    QToolButton *italicButton = nullptr;
    QToolButton *underlineButton = nullptr;
    QToolButton *strikeOutButton = nullptr;
    QToolButton *superscriptButton = nullptr;
    QToolButton *subscriptButton = nullptr;
    QToolButton *fontGrowButton = nullptr;
    QToolButton *fontShrinkButton = nullptr;
    QToolButton *clearFormatButton = nullptr;
    QToolButton *highlightColorButton = nullptr;
    QToolButton *textColorButton = nullptr;
    QToolButton *bulletListButton = nullptr;
    QToolButton *numberedListButton = nullptr;
    QToolButton *indentDecreaseButton = nullptr;
    QToolButton *indentIncreaseButton = nullptr;
    QToolButton *alignLeftButton = nullptr;
    QToolButton *alignCenterButton = nullptr;
    QToolButton *alignRightButton = nullptr;
    QToolButton *alignJustifyButton = nullptr;

private:
    void buildControls();
    void connectControls();
    // A format key acts exactly as a click on its button.
    void setupKeys();

    WindowContext &m_context;
    bool m_updating = false; // the controls are being filled from the editor
};
