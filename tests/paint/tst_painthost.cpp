// The editor frame: a new host's document, the tool registry behind the
// tool bar, the wiring of the panels, clear, crop, loading a picture file
// (and refusing unreadable or oversized ones with a message), background
// to transparency through its pick and tolerance dialog, and the filter
// itself.

#include "app/dialogkit.h"
#include "paint/backgroundremoval.h"
#include "paint/facsimilepainthost.h"
#include "paint/layersdock.h"
#include "paint/palettedock.h"
#include "paint/picturefile.h"
#include "paint/toolsdock.h"
#include "painttestutil.h"

#include <QtTest>
#include <QtWidgets>

using namespace painttest;

namespace {

// A shown host of a size that leaves the canvas room.
struct Host {
    // Held by value, so the window and its widgets are torn down when the test that made it
    // returns.
    FacsimilePaintHost host;

    Host()
    {
        host.resize(1100, 700);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
    }
    CanvasWidget &canvas() { return *host.canvas; }
    // A negative index means the active layer. The document is looked up on each call, so the
    // result follows activeIndex and any document the host has put in place since; a reference
    // kept across a reset may point at a layer that is gone.
    Layer &layer(int i = -1)
    {
        Document &d = *host.document;
        return *d.layers[i < 0 ? d.activeIndex : i];
    }
    // Finds a button by its object name and its exact caption, so renaming either in the host
    // means changing the tests too. The result is null when nothing matches.
    QPushButton *action(const QString &caption)
    {
        for (QPushButton *b : host.findChildren<QPushButton *>(QStringLiteral("PaintAction")))
            if (b->text() == caption)
                return b;
        return nullptr;
    }
    // The result depends on the canvas's zoom and position at the moment of the call. Call
    // settle() first, or a fit that is still pending moves the picture away from the computed
    // point.
    QPoint at(const QPoint &imagePoint) { return canvas().imageToWidget(imagePoint); }
    // Waits for the zero-delay fit after a reset or a crop.
    void settle()
    {
        // The zero wait runs the event loop, which lets the zero-delay timer fire; the second pass
        // handles events that the fit itself posted.
        QTest::qWait(0);
        QCoreApplication::processEvents();
    }
};

// Answers the kit's dialogs with `answer` while alive and counts them.
struct Answerer {
    // Has to close the dialog itself with accept, reject or a button click, because it takes the
    // place of the runner that would have waited for the user.
    std::function<void(QDialog &)> answer;
    int asked = 0;
    // The runner that was in force before, put back by the destructor so that a later test does
    // not call into a dead object.
    DialogRunner previous;

    explicit Answerer(std::function<void(QDialog &)> a)
        : answer(std::move(a))
    {
        // The installed runner captures this, so the object has to stay where it was built for as
        // long as a dialog may open. The count goes up before the answer runs, so it already
        // includes the dialog being answered.
        previous = setDialogRunner([this](QDialog &dialog) {
            ++asked;
            answer(dialog);
        });
    }
    ~Answerer() { setDialogRunner(previous); }
};

// The texts of the labels of a dialog, joined.
QString textsOf(QDialog &dialog)
{
    // The search goes through nested widgets as well, and the order of the labels is not relied
    // on: callers look for a piece of text in the joined string.
    QStringList texts;
    for (QLabel *l : dialog.findChildren<QLabel *>())
        texts << l->text();
    return texts.join(QLatin1Char('|'));
}

// Fills in straight ARGB first because fill() with a number stores it as it is. White at alpha 128
// is stored as (255, 255, 255, 128) and becomes (128, 128, 128, 128) on conversion; writing the
// straight value into a premultiplied image would give colours larger than their alpha.
QImage premultiplied(QSize size, QRgb straight)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(straight);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// Each test builds its own host, so the tests can run in any order. What they share is the
// temporary folder for the picture files.
class TestPaintHost : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails, Qt Test skips the remaining tests, so none of them runs without a
    // folder to write to.
    void initTestCase() { QVERIFY(m_files.isValid()); }

    void newHostIsABlankTransparentPicture()
    {
        Host h;
        const Document &d = *h.host.document;
        QCOMPARE(d.size, QSize(900, 520));
        QCOMPARE(d.layers.size(), 1);
        QCOMPARE(d.layers[0]->name, QStringLiteral("Факсимиле"));
        QCOMPARE(countPixels(d.layers[0]->image, [](QRgb v) { return v != 0; }), 0);
        QCOMPARE(h.host.currentToolId, QStringLiteral("brush"));
        // The cast gives both sides the type Tool *, which QCOMPARE needs to accept them.
        QCOMPARE(h.canvas().tool, static_cast<Tool *>(&h.host.brushTool));
        QCOMPARE(h.canvas().undoStack.count(), 0);
        QCOMPARE(h.host.tools.size(), 17);
        QCOMPARE(h.host.layersDock->layerList->count(), 1);
        // The view is fitted once the layout has settled.
        QTRY_COMPARE(h.canvas().zoom,
            std::min(
                double(h.canvas().width() - 48) / 900, double(h.canvas().height() - 48) / 520));
    }

    void toolBarButtonsChooseTheirTools()
    {
        Host h;
        for (QAbstractButton *button : h.host.toolsDock->toolGroup->buttons()) {
            const QString id = button->property("toolId").toString();
            if (!button->isEnabled())
                continue;
            // A real click is used so that the whole path is covered: button, group, host, then
            // canvas. The id stored on the button has to be a key of the host's tool registry, and
            // the button's tooltip has to equal the tool's own name.
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(h.host.currentToolId, id);
            QVERIFY2(h.canvas().tool == h.host.tools.value(id), qPrintable(id));
            QCOMPARE(h.canvas().tool->name(), button->toolTip());
            QCOMPARE(h.canvas().cursor().shape(), h.canvas().tool->cursor().shape());
        }
        // Asking for the stamp must end with the brush in use, both as the current id and as the
        // tool on the canvas; the two have to agree.
        h.host.selectTool(QStringLiteral("stamp"));
        QCOMPARE(h.host.currentToolId, QStringLiteral("brush"));
        QCOMPARE(h.canvas().tool, static_cast<Tool *>(&h.host.brushTool));
    }

    void panelsDriveTheCanvas()
    {
        Host h;
        // Colours: a preset, then an eyedropper pick, which the colour panel
        // adopts without announcing it again.
        for (QPushButton *preset : h.host.paletteDock->findChildren<QPushButton *>())
            if (preset->toolTip() == QLatin1String("#ff0000"))
                preset->click();
        // The colour is held by the canvas and by the brush separately, so both copies are
        // checked.
        QCOMPARE(h.canvas().primaryColor.name(), QStringLiteral("#ff0000"));
        QCOMPARE(h.host.brushTool.primary.name(), QStringLiteral("#ff0000"));
        // Created after the preset was clicked, so that click is not counted and any signal
        // recorded here comes from the pick below. An announcement would send the colour back to
        // the canvas it came from.
        QSignalSpy announced(h.host.paletteDock, &PaletteDock::primaryColorChanged);
        h.canvas().reportColorPicked(QColor(1, 2, 3));
        QCOMPARE(h.canvas().primaryColor, QColor(1, 2, 3));
        QCOMPARE(h.host.paletteDock->primaryColor, QColor(1, 2, 3));
        QVERIFY(announced.isEmpty());

        // Sizes from either panel; text style from the tool bar.
        h.host.toolsDock->findChild<QSlider *>()->setValue(21);
        // The size is likewise held twice, by the canvas and by the tool. The two values set here
        // differ, so the second check cannot pass on what the first panel left behind.
        QCOMPARE(h.canvas().toolSize, 21);
        QCOMPARE(h.host.brushTool.size, 21);
        h.host.paletteDock->findChild<QSpinBox *>()->setValue(150);
        QCOMPARE(h.canvas().toolSize, 150);
        // The signals are emitted directly, which tests the host's connections without depending
        // on how the tool bar's text controls are built.
        emit h.host.toolsDock->boldChanged(true);
        emit h.host.toolsDock->italicChanged(true);
        emit h.host.toolsDock->fontFamilyChanged(QStringLiteral("Serif"));
        QVERIFY(h.host.textTool.bold && h.host.textTool.italic);
        QCOMPARE(h.host.textTool.fontFamily, QStringLiteral("Serif"));

        // The layer panel's merge buttons reach the canvas, and the history
        // redraws the list.
        h.host.document->addLayer();
        // The layer was added straight to the document, past the canvas and its history, so the
        // list has to be told. After the merge and its undo below no refresh is called: the
        // history does it.
        h.host.layersDock->refresh();
        emit h.host.layersDock->mergeDownRequested();
        QCOMPARE(h.host.document->layers.size(), 1);
        QCOMPARE(h.host.layersDock->layerList->count(), 1);
        h.canvas().undo();
        QCOMPARE(h.host.layersDock->layerList->count(), 2);
        emit h.host.layersDock->flattenRequested();
        QCOMPARE(h.host.document->layers.size(), 1);
    }

    void failuresReachTheUser()
    {
        Host h;
        QString shown;
        Answerer answerer([&](QDialog &dialog) {
            shown = textsOf(dialog);
            dialog.accept();
        });
        h.canvas().reportOutOfMemory();
        // Waits with the event loop running, so the dialog may open after the report has returned
        // instead of inside it.
        QTRY_COMPARE(answerer.asked, 1);
        QVERIFY2(shown.contains(QStringLiteral("Недостаточно памяти: изменение не выполнено.")),
            qPrintable(shown));
    }

    void clearEmptiesOnlyTheActiveLayer()
    {
        Host h;
        h.layer(0).image.fill(Qt::red);
        h.host.document->addLayer();
        h.layer(1).image.fill(Qt::blue);
        // Makes the lower layer active, so that clearing the topmost or the last added layer by
        // mistake would show.
        h.host.document->activeIndex = 0;
        // The copy shares its pixels with the layer until one of them is written to; the layer
        // then gets its own data and this one stays red for the comparison after the undo.
        const QImage red = h.layer(0).image;
        h.action(QStringLiteral("Очистить"))->click();
        QCOMPARE(countPixels(h.layer(0).image, [](QRgb v) { return v != 0; }), 0);
        QCOMPARE(
            countPixels(h.layer(1).image, [](QRgb v) { return v == qRgb(0, 0, 255); }), 900 * 520);
        QCOMPARE(h.canvas().undoStack.undoText(), QStringLiteral("Очистить"));
        h.canvas().undo();
        QVERIFY(samePixels(h.layer(0).image, red));
    }

    void cropNeedsASelection()
    {
        Host h;
        // Waits for the first fit, which shrinks the 900-pixel picture below full size. Without
        // this the later wait for a zoom above 8 would not start from a known state.
        QTRY_VERIFY(h.canvas().zoom < 1.0);
        // With nothing selected the button must neither change the size nor leave an empty step in
        // the history.
        h.action(QStringLiteral("Обрезать по выделению"))->click();
        QCOMPARE(h.host.document->size, QSize(900, 520));
        QCOMPARE(h.canvas().undoStack.count(), 0);

        h.host.document->addLayer();
        h.canvas().setSelection(QRect(100, 50, 60, 40));
        h.action(QStringLiteral("Обрезать по выделению"))->click();
        QCOMPARE(h.host.document->size, QSize(60, 40));
        // The inactive layer has to be cut as well, since the layers of a document share its size.
        for (const auto &layer : h.host.document->layers)
            QCOMPARE(layer->image.size(), QSize(60, 40));
        QTRY_VERIFY(h.canvas().zoom > 8); // fitted to the small picture
        h.canvas().undo();
        QCOMPARE(h.host.document->size, QSize(900, 520));
    }

    void loadingAPicture_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size"); // empty: refused with a message

        const QString dir = m_files.path() + QLatin1Char('/');
        // Larger than the 900 x 520 of a new host in both directions, so a successful load is
        // visible in the document's size and in the zoom.
        QImage photo(3000, 2000, QImage::Format_RGB32);
        photo.fill(QColor(40, 120, 200));
        QVERIFY(photo.save(dir + QStringLiteral("photo.jpg"), "JPEG"));
        // The name says PNG but the content does not, so the refusal has to come from reading the
        // file and not from its suffix.
        QFile text(dir + QStringLiteral("notes.png"));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("just some text, not a picture\n");
        text.close();
        // One row more than the picture-file limit allows; a one-bit picture
        // keeps the file and the test small.
        const int width = 8000;
        // Integer division rounds down, so one more row is certain to pass the limit: with a limit
        // of 100 pixels and a width of 8, 12 + 1 rows make 104. At one bit per pixel a row takes
        // 1000 bytes.
        QImage huge(width, int(PictureFile::kMaxPixels / width) + 1, QImage::Format_Mono);
        huge.fill(0);
        QVERIFY(huge.save(dir + QStringLiteral("huge.png"), "PNG"));

        QTest::newRow("JPEG 3000 x 2000") << "photo.jpg" << QSize(3000, 2000);
        QTest::newRow("a text file") << "notes.png" << QSize();
        QTest::newRow("over the pixel limit") << "huge.png" << QSize();
    }
    void loadingAPicture()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        Host h;
        h.settle();
        // Gives the old document a recognisable colour and, with the next line, one undo step. A
        // refused file must keep both, while a loaded one must replace the picture and empty the
        // history.
        h.layer().image.fill(Qt::green);
        h.canvas().commitLayerSnapshot(premultiplied(QSize(900, 520), 0), QStringLiteral("x"));
        QCOMPARE(h.canvas().undoStack.count(), 1);
        Document *const before = h.host.document;

        QStringList seen;
        Answerer answerer([&](QDialog &dialog) {
            // The same runner serves two kinds of dialog: the file dialog first and, for a refused
            // file, the message after it. The cast tells them apart.
            if (auto *files = qobject_cast<QFileDialog *>(&dialog)) {
                seen << files->windowTitle() << files->nameFilters().join(QStringLiteral(";;"));
                files->selectFile(m_files.filePath(name));
                // QFileDialog makes accept() protected while QDialog has it public, hence the
                // cast; the call is virtual and still reaches the file dialog's version.
                static_cast<QDialog *>(files)->accept(); // the dialog's own checks run
                return;
            }
            seen << textsOf(dialog);
            dialog.accept();
        });
        h.action(QStringLiteral("Загрузить"))->click();

        // value() returns an empty string when the entry is absent, so a dialog that never opened
        // fails the comparison instead of stopping the program.
        QCOMPARE(seen.value(0), QStringLiteral("Загрузить изображение"));
        QCOMPARE(seen.value(1),
            QStringLiteral("Изображения (*.png *.jpg *.jpeg *.bmp *.webp);;Все файлы (*.*)"));
        if (size.isEmpty()) {
            // The file dialog and then the message.
            QCOMPARE(answerer.asked, 2);
            QVERIFY2(seen.value(2).contains(QStringLiteral("Не удалось открыть изображение.")),
                qPrintable(seen.value(2)));
            QCOMPARE(h.host.document, before);
            QCOMPARE(h.canvas().undoStack.count(), 1);
            QCOMPARE(h.layer().image.pixel(0, 0), qRgb(0, 255, 0));
            return;
        }
        QCOMPARE(answerer.asked, 1);
        const Document &d = *h.host.document;
        QCOMPARE(d.size, size);
        QCOMPARE(d.layers.size(), 1);
        QCOMPARE(d.layers[0]->name, QStringLiteral("Факсимиле"));
        QCOMPARE(d.layers[0]->image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(h.canvas().undoStack.count(), 0);
        // At 0.4 the 3000-pixel width would need 1200 pixels, more than the whole 1100-pixel
        // window, so a fitted view has to be below that.
        QTRY_VERIFY(h.canvas().zoom < 0.4);
    }

    void cancellingTheFileDialogChangesNothing()
    {
        Host h;
        Document *const before = h.host.document;
        Answerer answerer([](QDialog &dialog) { dialog.reject(); });
        // Called directly, without the button; the count is checked right after it, so the dialog
        // has to run before loadFile() returns.
        h.host.loadFile();
        QCOMPARE(answerer.asked, 1);
        QCOMPARE(h.host.document, before);
    }

    void backgroundFilter_data()
    {
        QTest::addColumn<QRgb>("pixel"); // straight ARGB
        QTest::addColumn<QRgb>("colour");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<bool>("removed");

        const QRgb white = qRgb(255, 255, 255);
        QTest::newRow("white") << white << white << 18 << true;
        // 255 - 237 = 18, which equals the tolerance: the limit itself still counts as background.
        QTest::newRow("237 at 18") << qRgb(237, 237, 237) << white << 18 << true;
        // One channel is 19 away and the other two match exactly. The largest difference decides,
        // not the average, so the pixel stays.
        QTest::newRow("one channel at 236") << qRgb(236, 255, 255) << white << 18 << false;
        QTest::newRow("near white at 0") << qRgb(254, 255, 255) << white << 0 << false;
        QTest::newRow("exact at 0") << white << white << 0 << true;
        // Stored premultiplied as 128 in each channel. It matches white at tolerance 0 only if the
        // colour is divided by its alpha before comparing.
        QTest::newRow("half-transparent white rim")
            << qRgba(255, 255, 255, 128) << white << 0 << true;
        // At alpha 9 the stored channels are rounded to 9, which turns back into 255 instead of
        // 250. Either value is within 18 of white, so the rounding does not matter here.
        QTest::newRow("faint white rim") << qRgba(250, 250, 250, 9) << white << 18 << true;
        // The counterpart of the white rim: the straight colour is 127 away from white, so being
        // half transparent does not make a pixel background.
        QTest::newRow("half-transparent grey stays")
            << qRgba(128, 128, 128, 128) << white << 18 << false;
        QTest::newRow("black stays") << qRgb(0, 0, 0) << white << 160 << false;
        QTest::newRow("black from black") << qRgb(10, 0, 5) << qRgb(0, 0, 0) << 10 << true;
    }
    void backgroundFilter()
    {
        QFETCH(QRgb, pixel);
        QFETCH(QRgb, colour);
        QFETCH(int, tolerance);
        QFETCH(bool, removed);
        const QImage picture = premultiplied(QSize(3, 2), pixel);
        const QImage result = removeBackground(picture, QColor::fromRgb(colour), tolerance);
        QCOMPARE(result.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(result.size(), picture.size());
        // The picture has a single colour, so the outcome is all or nothing. Removed pixels must
        // be zero in every channel, not just in alpha, and kept ones must come through unchanged.
        if (removed)
            QCOMPARE(countPixels(result, [](QRgb v) { return v != 0; }), 0);
        else
            QVERIFY(samePixels(result, picture));
    }

    void backgroundToTransparency_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("applied") << true;
        QTest::newRow("cancelled") << false;
    }
    void backgroundToTransparency()
    {
        QFETCH(bool, accept);
        Host h;
        h.settle();
        // A white background with a ring of near-white, a half-transparent
        // white rim and a dark mark.
        QImage picture(900, 520, QImage::Format_ARGB32);
        // Row 10 is at most 18 away from white, row 11 is 19 away in red, and row 12 is exact
        // white at alpha 100. So row 10 goes at tolerance 18 but not at 0, row 11 stays at both,
        // and row 12 goes at both.
        picture.fill(qRgb(255, 255, 255));
        for (int x = 0; x < 900; ++x) {
            picture.setPixel(x, 10, qRgb(237, 250, 255));
            picture.setPixel(x, 11, qRgb(236, 255, 255));
            picture.setPixel(x, 12, qRgba(255, 255, 255, 100));
        }
        for (int y = 200; y < 300; ++y)
            for (int x = 400; x < 500; ++x)
                picture.setPixel(x, y, qRgb(20, 20, 60));
        h.host.resetDocument(
            picture.size(), picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        // The new picture is fitted again, and the clicks below are placed through that zoom.
        h.settle();
        const QImage start = h.layer().image;
        // A tool other than the default brush, so that returning to the previous tool can be told
        // from falling back to the default.
        QTest::mouseClick(h.host.toolsDock->toolGroup->button(14), Qt::LeftButton); // line
        QCOMPARE(h.host.currentToolId, QStringLiteral("line"));

        h.action(QStringLiteral("Фон в прозрачность"))->click();
        QCOMPARE(h.host.currentToolId, QStringLiteral("eyedropper"));
        QVERIFY(h.host.pickHint && h.host.pickHint->isVisible());
        QCOMPARE(h.host.pickHint->text(),
            QStringLiteral("Кликните по пикселю фона,\nкоторый нужно сделать прозрачным"));
        QCOMPARE(h.host.pickHint->y(), 14);

        // A right click only sets the secondary colour; the pick stays armed.
        QTest::mouseClick(&h.canvas(), Qt::RightButton, Qt::NoModifier, h.at(QPoint(450, 250)));
        QCOMPARE(h.canvas().secondaryColor, QColor(20, 20, 60));
        QVERIFY(h.host.pickHint->isVisible());

        QString title;
        QString swatchStyle;
        QList<int> removedAt;
        // Runs while the dialog is open, so the layer it reads holds the live preview. The results
        // are collected here and most are compared after the dialog has closed.
        Answerer answerer([&](QDialog &dialog) {
            title = dialog.windowTitle();
            for (QLabel *l : dialog.findChildren<QLabel *>())
                if (l->styleSheet().startsWith(QLatin1String("background:")))
                    swatchStyle = l->styleSheet();
            const auto removedPixels
                = [&] { return countPixels(h.layer().image, [](QRgb v) { return v == 0; }); };
            // The preview is there at once, at tolerance 18.
            removedAt << removedPixels();
            QCOMPARE(h.layer().image.pixel(5, 10), 0u);
            QCOMPARE(qAlpha(h.layer().image.pixel(5, 11)), 255);
            QCOMPARE(h.layer().image.pixel(5, 12), 0u);
            auto *slider = dialog.findChild<QSlider *>();
            slider->setValue(0);
            removedAt << removedPixels();
            // Going back to 18 has to bring back the first count. That holds only if each preview
            // starts from the untouched picture; one built on the last preview could not restore
            // the pixels at 0.
            slider->setValue(18);
            removedAt << removedPixels();
            auto *box = dialog.findChild<QDialogButtonBox *>();
            QAbstractButton *button
                = box->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel);
            QCOMPARE(
                button->text(), accept ? QStringLiteral("Применить") : QStringLiteral("Отмена"));
            button->click();
        });
        // The hint, the tool and the primary colour are checked as soon as the click returns,
        // while the dialog is waited for.
        QTest::mouseClick(&h.canvas(), Qt::LeftButton, Qt::NoModifier, h.at(QPoint(100, 100)));
        QVERIFY(!h.host.pickHint->isVisible());
        QCOMPARE(h.host.currentToolId, QStringLiteral("line"));
        QCOMPARE(h.canvas().primaryColor, QColor(Qt::white));
        QTRY_COMPARE(answerer.asked, 1);

        QCOMPARE(title, QStringLiteral("Фон в прозрачность"));
        QVERIFY2(swatchStyle.contains(QStringLiteral("#ffffff")), qPrintable(swatchStyle));
        const int all = 900 * 520;
        const int dark = 100 * 100;
        // At 18: everything but the dark mark and the 236 row; at 0: only
        // exact white, opaque or not.
        QCOMPARE(removedAt, (QList<int> { all - dark - 900, all - dark - 1800, all - dark - 900 }));
        if (accept) {
            QCOMPARE(h.canvas().undoStack.count(), 1);
            QCOMPARE(h.canvas().undoStack.undoText(), QStringLiteral("Фон в прозрачность"));
            QCOMPARE(h.host.document->mergedImage().pixel(5, 5), 0u);
            h.canvas().undo();
        } else {
            QCOMPARE(h.canvas().undoStack.count(), 0);
        }
        // Reached from both branches: after an undo when applied, and directly when cancelled,
        // where closing the dialog must itself take the preview back.
        QVERIFY(samePixels(h.layer().image, start));

        // Later picks go on as usual: the pick was a single shot.
        h.canvas().reportColorPicked(Qt::red);
        // Gives a dialog that was queued by mistake the chance to open before the count is read.
        QCoreApplication::processEvents();
        QCOMPARE(answerer.asked, 1);
    }

    void pressingTheButtonTwiceReturnsToTheFirstTool()
    {
        Host h;
        h.settle();
        h.host.selectTool(QStringLiteral("pencil"));
        h.action(QStringLiteral("Фон в прозрачность"))->click();
        // By now the current tool is the eyedropper. The second press must not remember that as
        // the tool to return to, or the pencil would be lost. The pick also stays armed, as the
        // single dialog below shows.
        h.action(QStringLiteral("Фон в прозрачность"))->click();
        Answerer answerer([](QDialog &dialog) { dialog.reject(); });
        QTest::mouseClick(&h.canvas(), Qt::LeftButton, Qt::NoModifier, h.at(QPoint(10, 10)));
        QCOMPARE(h.host.currentToolId, QStringLiteral("pencil"));
        QTRY_COMPARE(answerer.asked, 1);
    }

private:
    // Removes the folder and the pictures in it when the test object is destroyed.
    QTemporaryDir m_files;
};

QTEST_MAIN(TestPaintHost)
#include "tst_painthost.moc"
