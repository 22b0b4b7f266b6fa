// The facsimile dialogs answered through the dialog runner: the layout
// dialog's sheet changes, width limit and refusal of mismatched pictures;
// the picker's states, size dialog and group creation with its question
// before replacing a saved group.

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "stamps/facsimilelayout.h"
#include "stamps/facsimilelayoutdialog.h"
#include "stamps/facsimilelibrary.h"
#include "stamps/facsimilepicker.h"
#include "stamps/facsimileplacement.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QtTest>

#include <cmath>
#include <functional>

namespace {

// Answers questions with a fixed reply and records every notice.
class ScriptedPrompts : public Prompts
{
public:
    // False by default, so a question nobody expected is answered with a refusal and replaces
    // nothing.
    bool answer = false;
    // Notices and questions share one list in the order they came, each as "title: text". Tests
    // compare against that joined form.
    QStringList asked;
    void info(QWidget *, const QString &title, const QString &text) override
    {
        asked << title + ": " + text;
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        asked << title + ": " + text;
    }
    // The last two texts are left unnamed and unrecorded, so a change in them goes unnoticed here.
    bool question(QWidget *, const QString &title, const QString &text, const QString &,
        const QString &) override
    {
        asked << title + ": " + text;
        return answer;
    }
};

// Installs a dialog runner for one scope.
class Runner
{
public:
    // setDialogRunner hands back the runner it replaces, which is kept for the destructor. While
    // this object lives, dialogs opened through the runner go to the given function instead of
    // waiting for a user.
    explicit Runner(std::function<void(QDialog &)> run)
        : m_previous(setDialogRunner(std::move(run)))
    {
    }
    // Puts the earlier runner back, also when a failed check leaves the test early. The functions
    // given here capture local variables by reference, so those variables must be declared before
    // the Runner and so outlive it.
    ~Runner() { setDialogRunner(m_previous); }

private:
    DialogRunner m_previous;
};

// Makes the parent folder first, because QImage::save does not create folders. That is how
// "old/seal.png" gets its subfolder.
bool writePng(const QString &path, const QSize &size)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::darkBlue);
    return image.save(path, "PNG");
}

// The fill matters: a QImage made from a size alone holds undefined pixels.
QImage picture(int w, int h)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(Qt::black);
    return image;
}

// For lengths in millimetres that went through fractions and spin boxes, where rounding makes an
// exact comparison useless.
bool near(double a, double b)
{
    return std::fabs(a - b) < 0.01;
}

// Searches all levels below the parent by object name and gives null when nothing matches. The
// object names are thus part of what the dialogs must keep for these tests.
template <typename T> T *child(QWidget *parent, const QString &name)
{
    return parent->findChild<T *>(name);
}

// For buttons that the tests know by their caption. The match is exact, and no match gives null.
QPushButton *buttonWithText(QWidget *parent, const QString &text)
{
    for (QPushButton *button : parent->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

} // namespace

// Works the dialogs in two ways. A dialog built by the test itself is never executed: its widgets
// are found by object name and changed directly. A dialog opened from inside the code under test
// is caught by a Runner, which fills it in and accepts it. Each test that needs a library makes
// one under its own name inside m_dir, so deleting pictures in one test does not disturb another.
class TestFacsimileDialogs : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    // The pictures list in the order a, b, old/seal, and the tests address them as rows 0, 1 and
    // 2. Adding a picture here can move those rows.
    QString makeLibrary(const QString &name)
    {
        const QString folder = m_dir.filePath(name);
        writePng(folder + "/a.png", QSize(400, 160));
        writePng(folder + "/b.png", QSize(200, 200));
        writePng(folder + "/old/seal.png", QSize(300, 300));
        return folder;
    }

private slots:
    void initTestCase()
    {
        // Everything is written below this folder, so there is no point in going on without it.
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
    }

    void layoutSheetChanges()
    {
        FacsimileLayout layout;
        layout.pageWidthMm = 297;
        layout.pageHeightMm = 420;
        layout.items = { "a.png" };
        // Placements are fractions of the sheet. This one is 180 × 90 mm at (100, 300) on a sheet
        // of 297 × 420 mm, which puts its centre at (190, 345).
        layout.placements = { QRectF(100 / 297.0, 300 / 420.0, 180 / 297.0, 90 / 420.0) };
        FacsimileLayoutDialog dialog(layout, { picture(200, 100) }, nullptr, true);
        // The rows of this box are addressed by number below: 0 is the layout's own size, 1 A4, 2
        // A3, 3 A5 and 4 Letter.
        auto *paper = child<QComboBox>(&dialog, "FacsimilePaperSize");
        QCOMPARE(paper->itemText(0), QString("Шаблон 297 × 420 мм"));
        QVERIFY(child<QPushButton>(&dialog, "FacsimileLayoutApply")->isEnabled());
        // Taken before the sheet changes, since the expected place on the new sheet is worked out
        // from the old centre.
        const QPointF oldCentre = dialog.itemRectsMm()[0].center();

        paper->setCurrentIndex(3); // A5
        QRectF r = dialog.itemRectsMm()[0];
        // 180 mm does not fit on a sheet 148 mm wide, so the item shrinks to 148, and its 2:1
        // shape makes the height 74.
        QVERIFY(near(r.width(), 148) && near(r.height(), 74));
        // The centre keeps its relative place: 190 · 148 / 297 is about 94.7, and 345 · 210 / 420
        // is 172.5. Across, the item fills the sheet, so its centre is held at 74. Down, 172.5 +
        // 37 = 209.5 still fits in 210.
        const QPointF wanted(oldCentre.x() * 148 / 297, oldCentre.y() * 210 / 420);
        // Kept where it fits; otherwise flush with the sheet's edge.
        QVERIFY(near(r.center().x(), std::min(wanted.x(), 148 - 74.0)));
        QVERIFY(near(r.bottom(), std::min(wanted.y() + 37, 210.0)));
        QCOMPARE(child<QDoubleSpinBox>(&dialog, "FacsimileWidth")->value(), 148.0);

        paper->setCurrentIndex(2); // A3 does not enlarge it again
        r = dialog.itemRectsMm()[0];
        QVERIFY(near(r.width(), 148) && near(r.height(), 74));

        paper->setCurrentIndex(1); // A4, then landscape and back
        // Landscape swaps the two sides of the chosen paper, and clearing the box must give
        // exactly the first size again.
        child<QCheckBox>(&dialog, "FacsimileLandscape")->setChecked(true);
        QCOMPARE(dialog.sheetSize(), QSizeF(297, 210));
        child<QCheckBox>(&dialog, "FacsimileLandscape")->setChecked(false);
        QCOMPARE(dialog.sheetSize(), QSizeF(210, 297));

        // The result must carry the sheet chosen last and remain a valid layout, with the item
        // names untouched by all the changes before it.
        paper->setCurrentIndex(4); // Letter
        const FacsimileLayout result = dialog.resultLayout();
        QCOMPARE(QSizeF(result.pageWidthMm, result.pageHeightMm), QSizeF(215.9, 279.4));
        QVERIFY(result.isValid());
        QCOMPARE(result.items, layout.items);
    }

    void layoutWidthAndMoves()
    {
        // Both the layout and the dialog get the pictures, because the shape of each item comes
        // from its picture and not from its name.
        const FacsimileLayout layout
            = FacsimileLayout::initial({ "w.png", "x.png" }, { picture(200, 100), picture(50, 50) },
                QSizeF(210, 297));
        FacsimileLayoutDialog dialog(layout, { picture(200, 100), picture(50, 50) }, nullptr, false);
        // The last constructor argument is false here, and the confirming button then speaks of
        // inserting on the page.
        QCOMPARE(child<QPushButton>(&dialog, "FacsimileLayoutApply")->text(),
            QString("Вставить на страницу"));
        auto *width = child<QDoubleSpinBox>(&dialog, "FacsimileWidth");
        // 500 mm is cut to the sheet's 210, and the 2:1 picture makes the height 105. The box
        // itself is corrected too, so it shows what was really applied.
        width->setValue(500);
        QRectF r = dialog.itemRectsMm()[0];
        QVERIFY(near(r.width(), 210) && near(r.height(), 105));
        QCOMPARE(width->value(), 210.0);
        QCOMPARE(child<QDoubleSpinBox>(&dialog, "FacsimileHeight")->value(), 105.0);

        // A position past the edge stops flush with it; (0, 0) reports 0.
        auto *x = child<QDoubleSpinBox>(&dialog, "FacsimileX");
        auto *y = child<QDoubleSpinBox>(&dialog, "FacsimileY");
        // The largest x is the sheet width less the item width, 210 - 210 = 0, so the item cannot
        // be moved sideways at all.
        QCOMPARE(x->maximum(), 0.0);
        y->setValue(0);
        const FacsimileLayout result = dialog.resultLayout();
        QCOMPARE(result.placements[0].y(), 0.0);
        QCOMPARE(result.placements[0].x(), 0.0);
        // A width of 1.0 is the full sheet, as the result is in fractions again.
        QCOMPARE(result.placements[0].width(), 1.0);

        // Picking the second item in the list shows its fields.
        child<QListWidget>(&dialog, "FacsimileLayoutItems")->setCurrentRow(1);
        // The second item still has its initial width, so the edits above touched the first item
        // only.
        QVERIFY(near(width->value(), layout.placements[1].width() * 210));
    }

    // Three names but two pictures: the dialog cannot tell which picture belongs to which name, so
    // it places none.
    void layoutRefusesMismatch()
    {
        const FacsimileLayout layout = FacsimileLayout::initial({ "a", "b", "c" },
            { picture(10, 10), picture(10, 10), picture(10, 10) }, QSizeF(210, 297));
        FacsimileLayoutDialog dialog(layout, { picture(10, 10), picture(10, 10) }, nullptr, true);
        // With Apply disabled the broken layout cannot be confirmed, while the list still shows
        // all three names.
        QVERIFY(!child<QPushButton>(&dialog, "FacsimileLayoutApply")->isEnabled());
        QVERIFY(dialog.itemRectsMm().isEmpty());
        QCOMPARE(child<QListWidget>(&dialog, "FacsimileLayoutItems")->count(), 3);
    }

    void pickerStates()
    {
        const QString folder = makeLibrary("states");
        ScriptedPrompts prompts;
        // The four flags are given by position. editPickerCreateNew passes exactly the opposite
        // set.
        FacsimilePickerOptions options { true, true, true, false };
        std::unique_ptr<QDialog> picker(buildFacsimilePickerDialog(
            folder, facsimileFiles(folder), nullptr, options, prompts));
        auto *images = child<QListWidget>(picker.get(), "FacsimileImagesList");
        QCOMPARE(images->count(), 3);
        // A picture in a subfolder shows its name without the suffix and the folder on a second
        // line, so equal names in different folders can be told apart.
        QCOMPARE(images->item(2)->text(), QString("seal\nold"));
        QVERIFY(!images->item(0)->icon().isNull());
        auto *primary = child<QPushButton>(picker.get(), "PrimaryAction");
        auto *size = child<QPushButton>(picker.get(), "FacsimileSizeButton");
        auto *settings = child<QPushButton>(picker.get(), "FacsimileGroupSettingsButton");
        QPushButton *group = buttonWithText(picker.get(), "Создать группу");
        QVERIFY(group);
        // Needed for the isHidden checks below: a child widget counts as hidden until its window
        // has been shown.
        picker->show();

        // Row 0 starts selected.
        QVERIFY(primary->isEnabled() && size->isEnabled() && !group->isEnabled());
        // Two pictures are now selected. A size belongs to a single picture, while a group needs
        // at least two, so the two buttons change places.
        images->item(1)->setSelected(true);
        QVERIFY(!size->isEnabled() && group->isEnabled());
        images->clearSelection();
        QVERIFY(!primary->isEnabled());
        // The property always names the list of the open tab. After the tab change below it must
        // point to the groups list.
        QCOMPARE(picker->property("listWidget").value<QObject *>(), images);

        // No groups folder: the groups tab is empty and says how to make one.
        child<QTabWidget>(picker.get(), "FacsimileTabs")->setCurrentIndex(1);
        QVERIFY(!primary->isEnabled());
        // Buttons that act on pictures disappear on the groups tab, and the group settings button
        // takes their place.
        QVERIFY(group->isHidden() && size->isHidden() && !settings->isHidden());
        QVERIFY(child<QLabel>(picker.get(), "DialogHint")->text().startsWith("Пока нет групп."));
        QCOMPARE(picker->property("listWidget").value<QObject *>(),
            child<QListWidget>(picker.get(), "FacsimileGroupsList"));
    }

    void groupListing()
    {
        const QString folder = makeLibrary("listing");
        QDir().mkpath(folder + "/groups");
        // The file closes when the function returns, so its text is on disk before the picker
        // reads the folder. A failed QVERIFY in here leaves only this small function, not the
        // test.
        const auto write = [&](const QString &name, const QByteArray &text) {
            QFile file(folder + "/groups/" + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
        };
        // Of four entries two remain: gone.png does not exist, and the second a.png is a repeat.
        write("partly.json", R"({"items":["a.png","gone.png","b.png","a.png"]})");
        // No existing picture is left, so the group is not listed at all, just like the damaged
        // file on the next line.
        write("empty.json", R"({"items":["gone.png"]})");
        write("broken.json", "{");
        // The stored name is used without its outer blanks. A file without a name, such as
        // partly.json, is shown under its file name.
        write("named.json", R"({"name":" Договор ","items":["old/seal.png"]})");
        ScriptedPrompts prompts;
        std::unique_ptr<QDialog> picker(buildFacsimilePickerDialog(
            folder, facsimileFiles(folder), nullptr, { true, true, true, false }, prompts));
        auto *groups = child<QListWidget>(picker.get(), "FacsimileGroupsList");
        QCOMPARE(groups->count(), 2);
        QCOMPARE(groups->item(0)->text(), QString("Группа\nДоговор (1)"));
        QCOMPARE(groups->item(1)->text(), QString("Группа\npartly (2)"));
        // The row carries the cleaned member list, not the one in the file, so users of the row
        // see no lost or repeated pictures.
        QCOMPARE(groups->item(1)->data(FacsimileRole::Members).toStringList(),
            QStringList({ "a.png", "b.png" }));
        // The name is a path relative to the library, the same form that FacsimileLayout::load
        // takes.
        QCOMPARE(groups->item(1)->data(FacsimileRole::Name).toString(), QString("groups/partly.json"));

        // The thumbnail has two slots: the third slot's place stays clear.
        const QImage thumb
            = facsimileGroupThumbnail(folder, { "a.png", "b.png" }).toImage();
        // The thumbnail has the full icon size whatever the number of pictures, so the rows stay
        // aligned.
        QCOMPARE(thumb.size(), QSize(120, 75));
        QCOMPARE(thumb.pixelColor(88, 37), QColor(Qt::darkBlue)); // the second slot's picture
        QVERIFY(thumb.pixelColor(4 + 54 / 2, 12) == QColor(Qt::white));
    }

    void sizeDialog_data()
    {
        QTest::addColumn<int>("kindRow");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSizeF>("size");
        QTest::newRow("stamp") << 1 << "stamp" << QSizeF(40, 40);
        QTest::newRow("label") << 2 << "label" << QSizeF(60, 12);
        // Custom has no size of its own and leaves the fields alone, so the label's 60 × 12 that
        // the dialog opened with remains.
        QTest::newRow("custom keeps") << 3 << "custom" << QSizeF(60, 12);
        QTest::newRow("signature") << 0 << "signature" << QSizeF(45, 18);
    }
    void sizeDialog()
    {
        QFETCH(int, kindRow);
        QFETCH(QString, kind);
        QFETCH(QSizeF, size);
        // Every key is removed, so the record saved below is the only source for the kind and size
        // the dialog opens with.
        QSettings().clear();
        const QString path = m_dir.filePath("sized.png");
        // Nothing stored and the last kind a label: the dialog opens on it.
        saveFacsimilePlacement(m_dir.filePath("other.png"), { "label", 60, 12 });
        QString openedWith;
        // The fields are noted before the kind is changed. Choosing a kind then fills in its size,
        // and accepting takes over what the fields show.
        Runner runner([&](QDialog &dialog) {
            auto *type = child<QComboBox>(&dialog, "FacsimilePlacementType");
            auto *w = child<QDoubleSpinBox>(&dialog, "FacsimilePlacementWidth");
            auto *h = child<QDoubleSpinBox>(&dialog, "FacsimilePlacementHeight");
            openedWith = QString("%1 %2 %3").arg(type->currentData().toString()).arg(w->value()).arg(
                h->value());
            type->setCurrentIndex(kindRow);
            dialog.accept();
        });
        // True means the dialog was accepted. The picture file itself is never written, as records
        // go by path alone.
        QVERIFY(requestFacsimilePlacementSize(nullptr, path));
        QCOMPARE(openedWith, QString("label 60 12"));
        // Read back through the store and not from the dialog, which proves the record was saved
        // under this picture's path.
        const FacsimilePlacement stored = facsimilePlacement(path);
        QCOMPARE(stored.type, kind);
        QCOMPARE(QSizeF(stored.widthMm, stored.heightMm), size);
    }

    // Creating a group: name, layout, save; a second group of that name
    // asks first, and "Нет" keeps the saved file.
    void createGroup()
    {
        const QString folder = makeLibrary("create");
        ScriptedPrompts prompts;
        std::unique_ptr<QDialog> picker(buildFacsimilePickerDialog(
            folder, facsimileFiles(folder), nullptr, { true, true, true, false }, prompts));
        auto *images = child<QListWidget>(picker.get(), "FacsimileImagesList");
        QPushButton *group = buttonWithText(picker.get(), "Создать группу");

        // Two chosen, one of them deleted since the list was filled: a
        // notice, nothing written.
        images->item(0)->setSelected(true);
        images->item(2)->setSelected(true);
        // The row stays in the list although its file is gone. Only one usable picture is left of
        // the two, which is below the minimum for a group.
        QVERIFY(QFile::remove(folder + "/old/seal.png"));
        group->click();
        // Put back at once, since the last part of this test selects the same row again.
        QVERIFY(writePng(folder + "/old/seal.png", QSize(300, 300)));
        // Even the groups folder must not appear, so the check comes before anything is created.
        QVERIFY(!QFileInfo::exists(folder + "/groups"));
        // value(0) gives an empty text when no notice came, so the test fails with a readable
        // comparison instead of an index error.
        QCOMPARE(prompts.asked.value(0),
            QString("Группа факсимиле: Выберите минимум две картинки для создания группы."));

        QStringList seen;
        // One function answers both dialogs in turn. Only the first has a name field; in the
        // layout dialog the search gives null and the dialog is just accepted.
        Runner runner([&](QDialog &dialog) {
            seen << dialog.windowTitle();
            if (auto *name = dialog.findChild<QLineEdit *>("FacsimileNameEdit"))
                name->setText("Договор: 1");
            dialog.accept();
        });
        images->item(0)->setSelected(true);
        images->item(1)->setSelected(true);
        group->click();
        QCOMPARE(seen, QStringList({ "Новая группа факсимиле", "Раскладка группы факсимиле" }));
        // The colon typed in the name is not allowed in a file name and becomes an underscore; the
        // blank after it stays.
        const QString file = folder + "/groups/Договор_ 1.json";
        QVERIFY(QFileInfo::exists(file));
        QVERIFY(FacsimileLayout::load(folder, "groups/Договор_ 1.json").isValid());
        auto *tabs = child<QTabWidget>(picker.get(), "FacsimileTabs");
        auto *groups = child<QListWidget>(picker.get(), "FacsimileGroupsList");
        // After saving, the picker moves to the groups tab with the new group selected, so its
        // settings can be opened straight away.
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(groups->selectedItems().size(), 1);
        QVERIFY(child<QPushButton>(picker.get(), "FacsimileGroupSettingsButton")->isEnabled());

        // Same name again, answered "Нет": the old file stays.
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The whole content is kept, because a replaced file could have the same name and even the
        // same size.
        const QByteArray before = saved.readAll();
        saved.close();
        tabs->setCurrentIndex(0);
        // Without this the pictures of the first group would stay selected and join the new
        // choice.
        images->clearSelection();
        // A different pair from before, so replacing the file by mistake would show up as
        // different bytes.
        images->item(1)->setSelected(true);
        images->item(2)->setSelected(true);
        prompts.answer = false;
        group->click();
        // The runner is still installed and types the same name again, which is what leads to this
        // question.
        QCOMPARE(prompts.asked.last(),
            QString("Группа существует: Заменить сохранённый шаблон этой группы?"));
        QFile after(file);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), before);
    }

    // Configuring a saved group: its layout dialog, then the file saved
    // again; a group whose picture went since listing says why it cannot.
    void configureGroup()
    {
        const QString folder = makeLibrary("configure");
        const QList<QImage> pictures { QImage(folder + "/a.png"), QImage(folder + "/b.png") };
        // Built and saved without the picker, so this test does not depend on group creation
        // working.
        const FacsimileLayout layout
            = FacsimileLayout::initial({ "a.png", "b.png" }, pictures, QSizeF(210, 297));
        QVERIFY(QDir().mkpath(folder + "/groups"));
        QVERIFY(layout.save(folder + "/groups/pair.json", "Пара"));
        ScriptedPrompts prompts;
        std::unique_ptr<QDialog> picker(buildFacsimilePickerDialog(
            folder, facsimileFiles(folder), nullptr, { true, true, true, false }, prompts));
        child<QTabWidget>(picker.get(), "FacsimileTabs")->setCurrentIndex(1);
        auto *settings = child<QPushButton>(picker.get(), "FacsimileGroupSettingsButton");
        // Nothing was clicked in the list, so the first group must come up selected when the tab
        // opens.
        QVERIFY(settings->isEnabled());
        {
            // The inner block removes the runner after the first click. The second click further
            // down must stop before any layout dialog opens.
            Runner runner([](QDialog &dialog) {
                dialog.findChild<QComboBox *>("FacsimilePaperSize")->setCurrentIndex(4);
                dialog.accept();
            });
            settings->click();
        }
        const FacsimileLayout saved = FacsimileLayout::load(folder, "groups/pair.json");
        QCOMPARE(QSizeF(saved.pageWidthMm, saved.pageHeightMm), QSizeF(215.9, 279.4));
        QFile file(folder + "/groups/pair.json");
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The new layout is written over the old file, and the name stored there has to be carried
        // along or the group would lose it.
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object().value("name").toString(),
            QString("Пара"));
        // Saving a group over its own file is no conflict, so the question about replacing must
        // not appear.
        QVERIFY(prompts.asked.isEmpty());

        // The group was listed while both pictures existed, so the loss is noticed only when the
        // settings are opened.
        QVERIFY(QFile::remove(folder + "/b.png"));
        settings->click();
        // The comparison covers the whole list: one notice that names the lost file, and nothing
        // else.
        QCOMPARE(prompts.asked, QStringList({ "Группа факсимиле: Не найден файл группы: b.png" }));
    }

    void editPickerCreateNew()
    {
        const QString folder = makeLibrary("edit");
        ScriptedPrompts prompts;
        // With the first three flags off and the last one on, the picker offers a single choice or
        // a new drawing, without tabs or groups.
        std::unique_ptr<QDialog> picker(buildFacsimilePickerDialog(
            folder, facsimileFiles(folder), nullptr, { false, false, false, true }, prompts));
        QVERIFY(!picker->findChild<QTabWidget *>());
        QVERIFY(!child<QPushButton>(picker.get(), "FacsimileSizeButton"));
        QCOMPARE(child<QPushButton>(picker.get(), "PrimaryAction")->text(), QString("Выбрать"));
        QCOMPARE(child<QLabel>(picker.get(), "DialogHint")->text(),
            QString("Выберите сохранённое факсимиле."));
        buttonWithText(picker.get(), "Создать новое")->click();
        // The click closes the dialog as accepted, just as choosing a picture would. The createNew
        // property is what tells the caller the two apart.
        QCOMPARE(picker->result(), int(QDialog::Accepted));
        QVERIFY(picker->property("createNew").toBool());
    }
};

// Starts a QApplication, which the widgets need, unlike a plain core application.
QTEST_MAIN(TestFacsimileDialogs)
#include "tst_facsimiledialogs.moc"
