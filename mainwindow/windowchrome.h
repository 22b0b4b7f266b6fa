#pragma once
// The window's chrome: the ribbon and its five pages, the floating bar under
// the view, the window-wide shortcuts and the interface density. It owns no
// feature: every button triggers a named command of the command table, and
// the few controls that belong to a part (the text-format groups, the page
// and zoom controls) are borrowed through the hooks the frame's construction
// file fills. It reaches the frame only through the window context and the
// widget records it fills (FrameChrome).
//
// Its files: ribbon.cpp (construction, the kit of ribbon buttons and
// groups, the ribbon, the view tools, full screen), ribbon_home.cpp, ribbon_insert.cpp,
// ribbon_pages.cpp, ribbon_markup.cpp, ribbon_view.cpp, floatingbar.cpp,
// shortcuts.cpp and density.cpp (density and the chrome's stored settings).

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class CommandTable;
class PdfView;
class QAbstractButton;
class QAction;
class QToolButton;
class QWidget;
class WindowContext;
struct FrameChrome;

class WindowChrome : public QObject
{
    Q_OBJECT
public:
    // What the chrome shows or asks of the parts, routed by the frame.
    struct Hooks {
        // The Home page's font and paragraph groups.
        std::function<QList<QWidget *>()> textFormatGroups;
        // The widths of the font family and size boxes for a density.
        std::function<void(int familyWidth, int sizeWidth)> setFormatBoxWidths;
        // One keystroke on layouts where + is a shifted =: superscript while
        // text is being edited, zoom in otherwise.
        std::function<void()> superscriptOrZoomIn;
        // The floating bar's zoom and page controls, parented to `bar`.
        std::function<QList<QWidget *>(QWidget *bar)> zoomControls;
        std::function<QList<QWidget *>(QWidget *bar)> pageControls;
        // Whether the left panel is shown (the View page's layout marks).
        std::function<bool()> leftPanelShown;
        // Whole-document recognition: its dialog, also while a run holds the
        // command disabled.
        std::function<void()> showDocumentOcr;
    };

    // The view and the command table must exist; the widgets it builds are
    // recorded in `widgets`. Follows the stored settings from here on.
    WindowChrome(WindowContext &context, FrameChrome &widgets, Hooks hooks, QObject *parent);

    // The five pages in a tab widget of a fixed height; built once.
    QWidget *buildRibbon();
    // The bar under the view: the view tools, zoom, page navigation,
    // printing and full screen.
    QWidget *buildFloatingBar();
    // The window-wide shortcuts; created once.
    void setupShortcuts();

    // A ribbon button: a 32-pixel icon with the caption under it, 62 to 88
    // pixels wide. A checkable one starts checked. With autoConnect, the
    // "fullscreen" icon's button toggles full screen by itself.
    QToolButton *toolButton(
        const QString &icon, const QString &caption, bool checkable, bool autoConnect);
    // A ribbon button that triggers a named command.
    QToolButton *commandToolButton(const char *icon, const char *caption, const char *command);
    // One row of widgets over the group's caption.
    QWidget *ribbonGroup(const QString &title, const QList<QWidget *> &widgets);
    // The hand and select buttons of a bar or page: they set the view's
    // tool, and their check marks follow it in an exclusive group owned by
    // `owner`; select starts checked.
    void connectViewToolPair(QWidget *owner, QToolButton *hand, QToolButton *select);
    // The insert-text button: runs its command, shows whether the view's
    // tool is text insertion, and acts also when toggled without a click.
    void bindInsertTextButton(QToolButton *button);
    // Full screen when the window is not, its normal state otherwise.
    void toggleFullScreen();
    // The page index the Insert page's position chooser gives an import
    // now: -1 to append, else before that index.
    int importInsertionIndex() const;

    // Undo and redo of whatever has the keyboard focus: a text field of the
    // window undoes its own typing, anything else the view's block edits.
    void undoByFocus() { undoOrRedoByFocus(false); }
    void redoByFocus() { undoOrRedoByFocus(true); }
    void undoOrRedoByFocus(bool redo);

    // Sizes of the ribbon and its buttons for a density (0 compact,
    // 1 normal, 2 large; others clamped), stored in "ui/density".
    void applyUiDensity(int density);
    // The chrome's share of the stored settings: density, the floating bar,
    // the font labels' toggle and the remembered ribbon tab.
    void applyStoredSettings();

private:
    QWidget *buildHomeTab();
    QWidget *buildImportTab();
    QWidget *buildPageTab();
    QWidget *buildCommentTab();
    QWidget *buildViewTab();
    QAction *command(const QString &name) const;
    void bindCommand(QAbstractButton *button, const QString &name, bool followEnabled = true);

    WindowContext &m_context;
    FrameChrome &m_widgets;
    Hooks m_hooks;
    QWidget *m_window;
    PdfView *view;
    CommandTable &m_commands;
};
