// The editor's tool bar and layer panel: what the tool bar announces and
// shows, and that every layer-list edit of the panel is one undo step that
// undo takes back whole.

#include "app/translation.h"
#include "paint/layersdock.h"
#include "paint/toolsdock.h"
#include "painttestutil.h"

#include <QAccessible>
#include <QtTest>
#include <QtWidgets>

using namespace painttest;

namespace {

// Finds a button by its toolId property, so the tests do not depend on icons or order. An unknown
// id gives null, and callers use the result directly, so they must pass an id that the bar has.
QToolButton *toolButton(ToolsDock &dock, const QString &id)
{
    for (QAbstractButton *button : dock.toolGroup->buttons()) {
        if (button->property("toolId").toString() == id)
            return qobject_cast<QToolButton *>(button);
    }
    return nullptr;
}

// The text must match exactly: the panel's minus is U+2212, not the ASCII hyphen. The search also
// goes through nested widgets.
QPushButton *layerButton(LayersDock &dock, const QString &text)
{
    for (QPushButton *button : dock.findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// What undo must bring back: every layer's name, pixels, flags, opacity
// and the active index.
struct LayerState {
    QStringList names;
    QList<QImage> images;
    QList<bool> visible;
    QList<double> opacity;
    int active = -1;

    // The images are shared copies, cheap to take; a later write to a layer detaches its picture
    // and leaves this snapshot as it was.
    static LayerState of(const Document &document)
    {
        LayerState state;
        for (const auto &layer : document.layers) {
            state.names.append(layer->name);
            state.images.append(layer->image);
            state.visible.append(layer->visible);
            state.opacity.append(layer->opacity);
        }
        // Kept as a number, not a pointer, so it still means something after layers have been
        // removed or replaced.
        state.active = document.activeIndex;
        return state;
    }
    bool operator==(const LayerState &other) const
    {
        // The cheap fields go first, and equal image counts are required before the loop indexes
        // both lists.
        if (names != other.names || visible != other.visible || opacity != other.opacity
            || active != other.active || images.size() != other.images.size())
            return false;
        for (int i = 0; i < images.size(); ++i) {
            if (!samePixels(images[i], other.images[i]))
                return false;
        }
        return true;
    }
};

// A canvas with three distinct layers ("Фон" white, "A" red at half
// opacity, "B" hidden blue), the middle one active, and a layer panel wired
// the way the host wires it.
struct LayerFixture {
    // Declared before the dock and so destroyed after it: the dock refers to the canvas and
    // document that the editor owns.
    Editor editor { QSize(40, 30) };
    LayersDock dock;

    LayerFixture()
    {
        Document &doc = *editor.document;
        doc.addLayer(QStringLiteral("A"));
        // A numeric fill writes the pixel value as it stands; at alpha 255 the premultiplied form
        // equals the plain colour.
        doc.layers[1]->image.fill(qRgba(255, 0, 0, 255));
        doc.layers[1]->opacity = 0.5;
        doc.addLayer(QStringLiteral("B"));
        doc.layers[2]->image.fill(qRgba(0, 0, 255, 255));
        doc.layers[2]->visible = false;
        // Adding a layer makes it active, so the middle one is chosen after both have been added.
        doc.activeIndex = 1;
        // Without a canvas the panel still edits the document but has no undo history to record
        // in, so this must be set before any edit.
        dock.canvas = editor.canvas.get();
        // Undo and redo go through the canvas, not the panel; this connection is what brings the
        // list up to date afterwards.
        QObject::connect(
            editor.canvas.get(), &CanvasWidget::historyChanged, &dock, &LayersDock::refresh);
        dock.setDocument(&doc);
        dock.resize(260, 300);
        dock.show();
    }
    QListWidget &list() { return *dock.layerList; }
};

} // namespace

// List rows and layer indices run in opposite directions: row = count - 1 - index. With the
// fixture's three layers, row 0 is "B" at index 2 and row 2 is "Фон" at index 0. Expected names
// are written bottom first, as the document stores them.
class TestEditorDocks : public QObject
{
    Q_OBJECT

private slots:
    void toolBarStartsOnTheBrush()
    {
        ToolsDock dock;
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        // The count includes the disabled stamp, which toolButton finds in this same group.
        QCOMPARE(dock.toolGroup->buttons().size(), 18);
        QVERIFY(toolButton(dock, QStringLiteral("brush"))->isChecked());
        // The group's id is a number of its own, separate from the toolId text that toolSelected
        // sends.
        QCOMPARE(dock.toolGroup->checkedId(), 9);
        // A widget inside a tool bar is shown and hidden through its action, so the text settings
        // are checked there.
        for (QAction *action : { dock.textSeparatorAction, dock.fontLabelAction,
                 dock.fontComboAction, dock.boldAction, dock.italicAction })
            QVERIFY(!action->isVisible());
        auto *slider = dock.findChild<QSlider *>();
        QCOMPARE(slider->value(), 8);
        bool shown = false;
        // The value label is recognised by its text among all labels, including the space on
        // either side.
        for (QLabel *l : dock.findChildren<QLabel *>())
            shown = shown || l->text() == QStringLiteral(" 8 ");
        QVERIFY(shown);
    }

    void toolButtonsAnnounceTheirIds()
    {
        ToolsDock dock;
        dock.resize(1600, 60); // room for every control, none in the overflow menu
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
        QSignalSpy selected(&dock, &ToolsDock::toolSelected);
        // The dock exposes the action; the widget behind it tells whether the control is really on
        // screen.
        auto *fontBox = qobject_cast<QWidget *>(dock.widgetForAction(dock.fontComboAction));
        QVERIFY(fontBox);

        QTest::mouseClick(toolButton(dock, QStringLiteral("text")), Qt::LeftButton);
        // takeFirst also empties the spy, so the next read sees only the next click, and an empty
        // spy at the end means that the stamp sent nothing.
        QCOMPARE(selected.takeFirst().at(0).toString(), QStringLiteral("text"));
        // The tool bar lays its widgets out on the next turn.
        QTRY_VERIFY(fontBox->isVisible());
        QVERIFY(dock.widgetForAction(dock.boldAction)->isVisible());
        QVERIFY(dock.widgetForAction(dock.italicAction)->isVisible());

        QTest::mouseClick(toolButton(dock, QStringLiteral("ellipse")), Qt::LeftButton);
        QCOMPARE(selected.takeFirst().at(0).toString(), QStringLiteral("ellipse"));
        // Hiding also waits for the layout, so this polls instead of checking at once.
        QTRY_VERIFY(!fontBox->isVisible());
        QVERIFY(toolButton(dock, QStringLiteral("ellipse"))->isChecked());
        QVERIFY(!toolButton(dock, QStringLiteral("brush"))->isChecked());

        // The stamp has no tool behind it: it cannot be pressed.
        QToolButton *stamp = toolButton(dock, QStringLiteral("stamp"));
        QVERIFY(!stamp->isEnabled());
        QCOMPARE(stamp->toolTip(), QStringLiteral("Штамп (не реализован)"));
        QTest::mouseClick(stamp, Qt::LeftButton);
        QVERIFY(selected.isEmpty());
        QVERIFY(toolButton(dock, QStringLiteral("ellipse"))->isChecked());
    }

    // Failures are gathered and reported together, so one run lists every button that lacks a
    // name.
    void buttonsHaveNamesForScreenReaders()
    {
        // Icons and one-character symbols say nothing read aloud: each button
        // is named by what it does.
        ToolsDock tools;
        LayersDock layers;
        QStringList unnamed;
        QList<QAbstractButton *> buttons = tools.findChildren<QAbstractButton *>();
        buttons += layers.findChildren<QAbstractButton *>();
        int named = 0;
        for (QAbstractButton *button : buttons) {
            // The class is private to Qt, so it is recognised by its name as text.
            if (button->inherits("QToolBarExtension"))
                continue; // the tool bar's own overflow button
            // A button without an accessible interface counts as unnamed instead of stopping the
            // test on a null pointer.
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
            const QString name = face ? face->text(QAccessible::Name) : QString();
            if (name.size() < 2 || !name.contains(QRegularExpression(QStringLiteral("\\p{L}{2}"))))
                unnamed << button->toolTip() + QStringLiteral(" → \"") + name + QLatin1Char('"');
            else
                ++named;
        }
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
        // A lower bound keeps the test from passing when the search finds nothing: 18 tools, bold
        // and italic, and the panel's 6 buttons make 26.
        QVERIFY(named >= 18 + 2 + 6);
        // The expected name goes through the same translation, so the check does not depend on the
        // interface language.
        QCOMPARE(toolButton(tools, QStringLiteral("brush"))->accessibleName(),
            uiTranslate(QStringLiteral("Кисть")));
    }

    void settingsAreAnnounced()
    {
        ToolsDock dock;
        QSignalSpy size(&dock, &ToolsDock::sizeChanged);
        QSignalSpy bold(&dock, &ToolsDock::boldChanged);
        QSignalSpy italic(&dock, &ToolsDock::italicChanged);
        QSignalSpy family(&dock, &ToolsDock::fontFamilyChanged);
        auto *slider = dock.findChild<QSlider *>();
        // The slider starts at 8, so each value is a real change. Setting the current value again
        // would emit nothing and break the count of three.
        for (int v : { 9, 10, 100 })
            slider->setValue(v);
        QCOMPARE(size.size(), 3);
        QCOMPARE(size.last().at(0).toInt(), 100);
        bool labelled = false;
        for (QLabel *l : dock.findChildren<QLabel *>())
            labelled = labelled || l->text() == QStringLiteral(" 100 ");
        QVERIFY(labelled);

        // toggle flips the state directly, so the dock need not be shown; both buttons start off,
        // and one toggle of bold must send true.
        qobject_cast<QAbstractButton *>(dock.widgetForAction(dock.boldAction))->toggle();
        qobject_cast<QAbstractButton *>(dock.widgetForAction(dock.italicAction))->toggle();
        QCOMPARE(bold.size(), 1);
        QVERIFY(bold.first().at(0).toBool());
        QCOMPARE(italic.size(), 1);
        auto *fonts = qobject_cast<QFontComboBox *>(dock.widgetForAction(dock.fontComboAction));
        QVERIFY(fonts);
        // Installed fonts differ between machines, and with fewer than two there is nothing to
        // switch to. Otherwise a different index is chosen, since selecting the current one again
        // sends no signal.
        if (fonts->count() > 1) {
            fonts->setCurrentIndex(fonts->currentIndex() == 0 ? 1 : 0);
            QCOMPARE(family.size(), 1);
            QCOMPARE(family.first().at(0).toString(), fonts->currentFont().family());
        }
    }

    void listShowsLayersTopmostFirst()
    {
        LayerFixture f;
        QCOMPARE(f.list().count(), 3);
        QCOMPARE(f.list().item(0)->text(), QStringLiteral("B"));
        QCOMPARE(f.list().item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(f.list().item(2)->text(), QStringLiteral("Фон"));
        QCOMPARE(f.list().item(2)->checkState(), Qt::Checked);
        QCOMPARE(f.list().currentRow(), 1);
        QCOMPARE(f.list().iconSize(), QSize(48, 36));

        // A layer without a picture shows only the checkerboard: grey in the
        // top-left square, white in the next.
        f.editor.document->layers[2]->image = QImage();
        // The picture was replaced directly in the document, which tells the panel nothing, so the
        // refresh is asked for here.
        f.dock.refresh();
        const QImage thumb = f.list().item(0)->icon().pixmap(QSize(48, 36)).toImage();
        QCOMPARE(thumb.size(), QSize(48, 36));
        QCOMPARE(thumb.pixel(0, 0), qRgb(0xcc, 0xcc, 0xcc));
        QCOMPARE(thumb.pixel(4, 0), qRgb(0xff, 0xff, 0xff));
        // The colours alternate along both axes, so a diagonal step from the first square is grey
        // again.
        QCOMPARE(thumb.pixel(4, 4), qRgb(0xcc, 0xcc, 0xcc));
    }

    // "edit" is the text of the button to click, or "check" for the row's check box. Each case
    // starts from a fresh fixture.
    void layerEditsAreOneUndoStep_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("row"); // current row before the edit
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("namesAfter"); // bottom first
        QTest::addColumn<int>("activeAfter");

        // The new layer goes on top, not next to the active one: it is the fourth, hence its name
        // and index 3.
        QTest::newRow("add") << "+" << 1 << "Добавить слой"
                             << QStringList { "Фон", "A", "B", "Слой 4" } << 3;
        // Index 1 stays valid after "A" is removed, so the active number is kept and now means
        // "B".
        QTest::newRow("remove") << "\u2212" << 1 << "Удалить слой" << QStringList { "Фон", "B" }
                                << 1;
        // Up in the list is a higher index: "A" goes from 1 to 2 and stays active.
        QTest::newRow("up") << "\u2191" << 1 << "Переместить слой вверх"
                            << QStringList { "Фон", "B", "A" } << 2;
        QTest::newRow("down") << "\u2193" << 1 << "Переместить слой вниз"
                              << QStringList { "A", "Фон", "B" } << 0;
        // Choosing row 0 already makes "B" active, so the expected 2 comes from the selection, not
        // from the check box.
        QTest::newRow("visibility")
            << "check" << 0 << "Видимость слоя" << QStringList { "Фон", "A", "B" } << 2;
    }
    void layerEditsAreOneUndoStep()
    {
        QFETCH(QString, edit);
        QFETCH(int, row);
        QFETCH(QString, text);
        QFETCH(QStringList, namesAfter);
        QFETCH(int, activeAfter);

        LayerFixture f;
        QSignalSpy changed(&f.dock, &LayersDock::changed);
        // Selecting a row changes the active index, so it comes before the snapshot that undo is
        // compared with.
        f.list().setCurrentRow(row);
        const LayerState before = LayerState::of(*f.editor.document);
        if (edit == QLatin1String("check"))
            f.list().item(row)->setCheckState(Qt::Checked);
        else
            layerButton(f.dock, edit)->click();

        QCOMPARE(f.editor.steps(), 1);
        QCOMPARE(f.editor.canvas->undoStack.undoText(), text);
        // Rebuilding the list sets check boxes too; a panel that took those for user edits would
        // announce more than one change.
        QCOMPARE(changed.size(), 1);
        const LayerState after = LayerState::of(*f.editor.document);
        QCOMPARE(after.names, namesAfter);
        QCOMPARE(after.active, activeAfter);
        QCOMPARE(f.list().count(), namesAfter.size());
        // After "add" this is 4 - 1 - 3 = 0, the top row; after "down" it is 3 - 1 - 0 = 2, the
        // bottom one.
        QCOMPARE(f.list().currentRow(), namesAfter.size() - 1 - activeAfter);
        if (edit == QLatin1String("check"))
            QVERIFY(f.editor.document->layers[2]->visible);

        f.editor.canvas->undo();
        // The comparison includes pixels, so undoing a removal must bring back the picture as well
        // as the name.
        QVERIFY(LayerState::of(*f.editor.document) == before);
        // The list follows the history.
        QCOMPARE(f.list().count(), 3);
        QCOMPARE(f.list().item(0)->checkState(), Qt::Unchecked);
        QCOMPARE(f.list().currentRow(), row);

        f.editor.canvas->redo();
        QVERIFY(LayerState::of(*f.editor.document) == after);
    }

    // Besides leaving the layers alone, these edits must record nothing: an empty step would make
    // a later undo seem to have no effect.
    void editsThatDoNotApplyDoNothing_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("single");
        QTest::newRow("remove the only layer") << "\u2212" << 0 << true;
        QTest::newRow("up from the top row") << "\u2191" << 0 << false;
        QTest::newRow("down from the bottom row") << "\u2193" << 2 << false;
        QTest::newRow("merge down the bottom layer") << "\u041c\u2193" << 2 << false;
    }
    void editsThatDoNotApplyDoNothing()
    {
        QFETCH(QString, edit);
        QFETCH(int, row);
        QFETCH(bool, single);
        LayerFixture f;
        // The layers are cut directly in the document, which leaves the active index at 1, past
        // the end, so it is reset before the panel reads it.
        if (single) {
            f.editor.document->layers.resize(1);
            f.editor.document->activeIndex = 0;
            f.dock.refresh();
        }
        // The panel only sends a request for merging. Without this connection the merge row would
        // pass without the canvas ever being asked.
        QObject::connect(&f.dock, &LayersDock::mergeDownRequested, f.editor.canvas.get(),
            &CanvasWidget::mergeDown);
        f.list().setCurrentRow(row);
        const LayerState before = LayerState::of(*f.editor.document);
        layerButton(f.dock, edit)->click();
        QVERIFY(LayerState::of(*f.editor.document) == before);
        QCOMPARE(f.editor.steps(), 0);
    }

    // The fixture does not connect the two requests, so the spies alone receive them.
    void mergeButtonsAskTheCanvas()
    {
        LayerFixture f;
        QSignalSpy merge(&f.dock, &LayersDock::mergeDownRequested);
        QSignalSpy flatten(&f.dock, &LayersDock::flattenRequested);
        layerButton(f.dock, QStringLiteral("\u041c\u2193"))->click();
        layerButton(f.dock, QStringLiteral("\u041c\u2217"))->click();
        QCOMPARE(merge.size(), 1);
        QCOMPARE(flatten.size(), 1);
        QCOMPARE(f.editor.steps(), 0); // the dock itself records nothing
    }

    void choosingARowCommitsThePendingShape()
    {
        LayerFixture f;
        f.list().setCurrentRow(1);
        // A pending rectangle drawn on layer "A".
        PendingShape shape;
        shape.kind = PendingShape::Rectangle;
        shape.rect = QRectF(5, 5, 10, 8);
        shape.color = Qt::green;
        shape.width = 2;
        // The layer's picture as it is before the shape is set.
        shape.snapshot = f.editor.layer(1).image;
        f.editor.canvas->setPendingShape(shape);
        // Taken after the pending shape is set, so a difference found later comes from changing
        // the row.
        const QImage aBefore = f.editor.layer(1).image;
        const QImage bottomBefore = f.editor.layer(0).image;

        // The shape has to be committed while "A" is still active; if the active index moved
        // first, it would land on the bottom layer.
        f.list().setCurrentRow(2); // the bottom layer, "Фон"
        QCOMPARE(f.editor.canvas->pending.kind, int(PendingShape::None));
        QCOMPARE(f.editor.document->activeIndex, 0);
        QCOMPARE(f.list().currentRow(), 2);
        QVERIFY(!samePixels(f.editor.layer(1).image, aBefore));
        QVERIFY(samePixels(f.editor.layer(0).image, bottomBefore));
        QCOMPARE(f.editor.steps(), 1); // the shape; the row change itself is no step
    }

    // No canvas means no history signal either, so the panel has to update its own list after the
    // edit.
    void withoutACanvasEditsLeaveNoStep()
    {
        Document document(QSize(10, 10));
        LayersDock dock;
        dock.setDocument(&document);
        layerButton(dock, QStringLiteral("+"))->click();
        QCOMPARE(document.layers.size(), 2);
        QCOMPARE(dock.layerList->count(), 2);
    }
};

// Widgets need a QApplication, which this macro creates before it runs the tests.
QTEST_MAIN(TestEditorDocks)
#include "tst_editordocks.moc"
