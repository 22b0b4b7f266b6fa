// Widget trees translated in place from their remembered Russian sources:
// language switches, texts the program replaces between passes, combo boxes,
// list items, tabs and actions, and the show-event trigger.

#include "app/translation.h"
#include "app/widgetlocalizer.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Changes only the application property; visible texts follow at the next localizeWidgetTree().
// The value outlives the test, so every test sets its language before the first pass.
void setLanguage(const char *code)
{
    qApp->setProperty("uiLanguage", QString::fromLatin1(code));
}

QStringList itemTexts(const QComboBox &combo)
{
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i)
        texts << combo.itemText(i);
    return texts;
}

} // namespace

// The expected texts come from the program's own translations, so rewording one of those means
// changing it here as well.
class TestWidgetLocalizer : public QObject
{
    Q_OBJECT
private slots:
    // Builds one dialog with the various kinds of translatable text and takes it from Russian to
    // English, German and back to Russian.
    void languageSwitchRetranslatesTheTree()
    {
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Несохранённые изменения"));
        auto *layout = new QVBoxLayout(&dialog);
        auto *title = new QLabel(QStringLiteral("Сохранить изменения?"));
        auto *button = new QPushButton(QStringLiteral("Отмена"));
        button->setToolTip(QStringLiteral("Сохранить"));
        button->setStatusTip(QStringLiteral("Открыть"));
        auto *group = new QGroupBox(QStringLiteral("Открыть"));
        auto *line = new QLineEdit;
        line->setPlaceholderText(QStringLiteral("Откройте PDF файл"));
        auto *text = new QTextEdit;
        text->setPlaceholderText(QStringLiteral("Сохранено"));
        auto *combo = new QComboBox;
        combo->addItems({ QStringLiteral("Да"), QStringLiteral("Нет") });
        auto *list = new QListWidget;
        list->addItem(QStringLiteral("Открыть"));
        auto *tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("Сохранить"));
        auto *inner = new QWidget;
        // A window title on a child widget. Unlike the dialog's own title it is expected to stay
        // Russian in every language.
        inner->setWindowTitle(QStringLiteral("Ошибка"));
        // Two ways for an action to be reached: this one is a child of the dialog, the next has no
        // parent and is found only through the button it is added to.
        auto *action = new QAction(QStringLiteral("Открыть"), &dialog);
        action->setToolTip(QStringLiteral("Открыть как новый документ"));
        auto *attached = new QAction(QStringLiteral("Отмена"), nullptr);
        button->addAction(attached);
        // The casts give the list a single element type. Adding the widgets to the layout makes
        // them children of the dialog, and this has to happen before the first pass walks the
        // tree.
        for (QWidget *w : { static_cast<QWidget *>(title), static_cast<QWidget *>(button),
                 static_cast<QWidget *>(group), static_cast<QWidget *>(line),
                 static_cast<QWidget *>(text), static_cast<QWidget *>(combo),
                 static_cast<QWidget *>(list), static_cast<QWidget *>(tabs), inner })
            layout->addWidget(w);

        // The expected lists follow the order of the texts gathered here. A mismatch leaves only
        // the lambda, so the test records the failure and carries on with the next language.
        const auto check = [&](const QStringList &expected) {
            const QStringList shown { dialog.windowTitle(), title->text(), button->text(),
                button->toolTip(), button->statusTip(), group->title(), line->placeholderText(),
                text->placeholderText(), combo->itemText(1), list->item(0)->text(),
                tabs->tabText(0), action->text(), action->toolTip(), attached->text() };
            QCOMPARE(shown, expected);
            QCOMPARE(inner->windowTitle(), QStringLiteral("Ошибка"));
        };

        setLanguage("en");
        localizeWidgetTree(&dialog);
        const QStringList english { "Unsaved changes", "Save changes?", "Cancel", "Save", "Open",
            "Open", "Open a PDF file", "Saved", "No", "Open", "Save", "Open",
            "Open as a new document", "Cancel" };
        check(english);
        // A second pass in the same language must change nothing, although the widgets now show
        // English and no longer their source.
        localizeWidgetTree(&dialog);
        check(english);

        // Goes straight from English to German, which works only if the Russian source was
        // remembered and not read back from the widget.
        setLanguage("de");
        localizeWidgetTree(&dialog);
        check({ "Ungespeicherte Änderungen", "Änderungen speichern?", "Abbrechen", "Speichern",
            "Öffnen", "Öffnen", "Öffnen Sie eine PDF-Datei", "Gespeichert", "Nein", "Öffnen",
            "Speichern", "Öffnen", "Als neues Dokument öffnen", "Abbrechen" });
        // List items keep their source in their own data, under this role, and it stays Russian
        // whatever is shown.
        QCOMPARE(
            list->item(0)->data(kLocalizedItemSourceRole).toString(), QStringLiteral("Открыть"));

        setLanguage("ru");
        localizeWidgetTree(&dialog);
        check({ "Несохранённые изменения", "Сохранить изменения?", "Отмена", "Сохранить", "Открыть",
            "Открыть", "Откройте PDF файл", "Сохранено", "Нет", "Открыть", "Сохранить", "Открыть",
            "Открыть как новый документ", "Отмена" });
        // Has no parent, so nothing else would delete it.
        delete attached;
    }

    // A text the program sets after a pass is the new source; the old one
    // never comes back.
    void textsSetBetweenPassesAreKept()
    {
        QWidget root;
        auto *title = new QLabel(QStringLiteral("Сохранить изменения?"), &root);
        auto *button = new QPushButton(QStringLiteral("Сохранить"), &root);
        // Starts without any text, to see that a pass leaves an empty label empty and that a first
        // text set later is still picked up.
        auto *plain = new QLabel(&root);
        setLanguage("en");
        localizeWidgetTree(&root);
        QCOMPARE(title->text(), QStringLiteral("Save changes?"));

        // At this point the label shows "Save changes?" and remembers the Russian for it. The new
        // text matches neither, which marks it as a fresh source.
        title->setText(QStringLiteral("Отмена"));
        // This text has no translation and must appear as it is, not fall back to the earlier
        // "Save".
        button->setText(QStringLiteral("42 страницы"));
        button->setToolTip(QStringLiteral("Открыть"));
        localizeWidgetTree(&root);
        QCOMPARE(title->text(), QStringLiteral("Cancel"));
        QCOMPARE(button->text(), QStringLiteral("42 страницы"));
        QCOMPARE(button->toolTip(), QStringLiteral("Open"));
        QCOMPARE(plain->text(), QString());
        QVERIFY(plain->toolTip().isEmpty());

        // Switching the language shows which source was remembered: "Abbrechen" belongs to the
        // replacement text, not to the first one.
        setLanguage("de");
        localizeWidgetTree(&root);
        QCOMPARE(title->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(button->toolTip(), QStringLiteral("Öffnen"));

        // A translated text the program empties stays empty, and the next
        // one it sets is translated from its own source; so is the first
        // text of a label that had none.
        button->setToolTip(QString());
        // This pass sees the empty tooltip and has to forget the old source, or "Öffnen" would
        // come back.
        localizeWidgetTree(&root);
        QVERIFY(button->toolTip().isEmpty());
        button->setToolTip(QStringLiteral("Отмена"));
        plain->setText(QStringLiteral("Открыть"));
        localizeWidgetTree(&root);
        QCOMPARE(button->toolTip(), QStringLiteral("Abbrechen"));
        QCOMPARE(plain->text(), QStringLiteral("Öffnen"));
        // Back in Russian the sources themselves appear, so a stale one would be visible directly.
        setLanguage("ru");
        localizeWidgetTree(&root);
        QCOMPARE(button->toolTip(), QStringLiteral("Отмена"));
        QCOMPARE(plain->text(), QStringLiteral("Открыть"));
    }

    // Items can be replaced, inserted or renamed between passes, so a source must belong to its
    // item and not to a position.
    void comboItemsFollowTheProgram()
    {
        QComboBox combo;
        combo.addItems({ QStringLiteral("Да"), QStringLiteral("Нет") });
        // Connected after the items were added, so the spies count only what the pass does. The
        // current text goes from "Да" to "Yes", yet no signal may be sent, because listeners would
        // take it for a new selection.
        QSignalSpy indexSpy(&combo, &QComboBox::currentIndexChanged);
        QSignalSpy textSpy(&combo, &QComboBox::currentTextChanged);
        setLanguage("en");
        localizeWidgetTree(&combo);
        QCOMPARE(itemTexts(combo), QStringList({ "Yes", "No" }));
        QCOMPARE(indexSpy.count(), 0);
        QCOMPARE(textSpy.count(), 0);

        // Replaced by as many other items: the new items, not the old sources.
        combo.clear();
        // Again two items, so comparing the number of items would not reveal the exchange.
        combo.addItems({ QStringLiteral("Открыть"), QStringLiteral("Сохранить") });
        localizeWidgetTree(&combo);
        QCOMPARE(itemTexts(combo), QStringList({ "Open", "Save" }));

        // One item put in front of translated ones: each keeps its own source.
        combo.insertItem(0, QStringLiteral("Отмена"));
        // The box now holds "Отмена", "Open", "Save". The translated items have moved up by one,
        // and sources kept by index would give them the wrong texts.
        setLanguage("de");
        localizeWidgetTree(&combo);
        QCOMPARE(itemTexts(combo), QStringList({ "Abbrechen", "Öffnen", "Speichern" }));
        // Replaces "Speichern" only; the other two must keep their German texts.
        combo.setItemText(2, QStringLiteral("Да"));
        localizeWidgetTree(&combo);
        QCOMPARE(itemTexts(combo), QStringList({ "Abbrechen", "Öffnen", "Ja" }));
    }

    void comboBoxesLeftAlone_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("skip");
        QTest::addColumn<bool>("translated");
        // The limit is inclusive: 80 items are still translated, 81 are not.
        QTest::newRow("80 items") << 80 << false << true;
        QTest::newRow("81 items") << 81 << false << false;
        // With two items it is far below the limit, so only the mark can hold the translation
        // back.
        QTest::newRow("marked") << 2 << true << false;
    }
    void comboBoxesLeftAlone()
    {
        QFETCH(int, count);
        QFETCH(bool, skip);
        QFETCH(bool, translated);
        QComboBox combo;
        for (int i = 0; i < count; ++i)
            combo.addItem(QStringLiteral("Да"));
        // Also set in the unmarked rows, with the value false: the value decides, not the presence
        // of the property.
        combo.setProperty("_qorl_i18n_skip_items", skip);
        combo.setToolTip(QStringLiteral("Открыть"));
        setLanguage("en");
        localizeWidgetTree(&combo);
        // Looks at the last item, index 79 or 80 in the long rows, so a pass that stopped partway
        // would be noticed too.
        QCOMPARE(
            combo.itemText(count - 1), translated ? QStringLiteral("Yes") : QStringLiteral("Да"));
        // Both exceptions cover the items only; the tooltip of the box is translated in all three
        // rows.
        QCOMPARE(combo.toolTip(), QStringLiteral("Open"));
    }

    void listItemsAndTabsFollowTheProgram()
    {
        QWidget root;
        auto *list = new QListWidget(&root);
        list->addItem(QStringLiteral("Да"));
        auto *tabs = new QTabWidget(&root);
        tabs->addTab(new QWidget, QStringLiteral("Да"));
        setLanguage("en");
        localizeWidgetTree(&root);
        // The item shows "Yes" with "Да" as its stored source. The new text has to replace that
        // source, which the role check below confirms.
        list->item(0)->setText(QStringLiteral("Нет"));
        // Moves the first tab to index 1, where it must still become "Ja" from its own source.
        tabs->insertTab(0, new QWidget, QStringLiteral("Отмена"));
        setLanguage("de");
        localizeWidgetTree(&root);
        QCOMPARE(list->item(0)->text(), QStringLiteral("Nein"));
        QCOMPARE(list->item(0)->data(kLocalizedItemSourceRole).toString(), QStringLiteral("Нет"));
        QCOMPARE(tabs->tabText(0), QStringLiteral("Abbrechen"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Ja"));
    }

    void runningPassIsNotReentered()
    {
        QLabel label(QStringLiteral("Да"));
        // Pretends that a pass over this widget is already running. The call has to return without
        // touching the text.
        label.setProperty("_qorl_i18n_localizing", true);
        setLanguage("en");
        localizeWidgetTree(&label);
        QCOMPARE(label.text(), QStringLiteral("Да"));
        label.setProperty("_qorl_i18n_localizing", false);
        localizeWidgetTree(&label);
        QCOMPARE(label.text(), QStringLiteral("Yes"));
        // The pass clears its own mark when it finishes; otherwise the next one would do nothing.
        QCOMPARE(label.property("_qorl_i18n_localizing").toBool(), false);
        // Null is accepted by both functions and ignored.
        localizeWidgetTree(nullptr);
        localizeAction(nullptr);
    }

    void shownWidgetsAreTranslatedOnTheNextTurn()
    {
        // Installed on the application object, so it sees the show events of every widget without
        // each having to register.
        ShowEventLocalizer filter;
        qApp->installEventFilter(&filter);
        setLanguage("en");
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        auto *label = new QLabel(QStringLiteral("Сохранено"));
        layout->addWidget(label);
        // The show event arrives during this call, but translation is put off until the event loop
        // runs, so the label is still Russian on the next line.
        window.show();
        QCOMPARE(label->text(), QStringLiteral("Сохранено"));
        // Waiting here runs the event loop, which gives the postponed pass its turn.
        QTRY_COMPARE(label->text(), QStringLiteral("Saved"));

        // A widget gone before its turn comes is skipped.
        auto *brief = new QLabel(QStringLiteral("Да"));
        brief->show();
        delete brief;
        // Lets the turn requested by the deleted label come round; touching the widget at that
        // point would crash the test.
        QTest::qWait(20);
        // The application outlives this local filter, so it is taken off before the test ends.
        qApp->removeEventFilter(&filter);
    }
};

// Real widgets are created and shown, which needs a full QApplication.
QTEST_MAIN(TestWidgetLocalizer)
#include "tst_widgetlocalizer.moc"
