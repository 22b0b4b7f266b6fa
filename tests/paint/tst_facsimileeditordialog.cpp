// The editor dialog: a picture goes in and comes back unchanged when saved
// without edits, transparency included; blank and page-editing starts; the
// icon bundle; and a grab of the dialog at its default size for review
// (written to artifacts/facsimile-editor.png in the build folder).

#include "paint/facsimileeditordialog.h"
#include "paint/facsimilepainthost.h"
#include "paint/layersdock.h"
#include "paint/palettedock.h"
#include "paint/toolsdock.h"
#include "painttestutil.h"
#include "tests/support/scriptedprompts.h"

#include <QtTest>
#include <QtWidgets>

using namespace painttest;

namespace {

// A picture with every kind of pixel the round trip must keep: opaque
// colours, half and faint transparency, and fully transparent ones.
QImage testPicture()
{
    // The first two channels stay below 256 (63 * 4 = 252, 39 * 6 = 234), while the blue product
    // and the alpha sum wrap. Alpha therefore sweeps its range across the picture: pixel (0, 0)
    // gets 0, (1, 0) gets 7, and (30, 15) gets 210 + 45 = 255, fully opaque. The loop sets each
    // pixel, which matters because a new QImage holds uninitialised memory.
    QImage image(64, 40, QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 6, (x * y) % 256, (x * 7 + y * 3) % 256));
    return image;
}

// Looks the button up by object name at any depth. The result is null when no child has that name,
// and the tests dereference it unchecked, so renaming the button crashes them instead of failing a
// comparison.
QPushButton *primaryButton(QDialog &dialog)
{
    return dialog.findChild<QPushButton *>(QStringLiteral("PrimaryAction"));
}

QString artifactsDir()
{
    // An unset and an empty variable are treated alike: the folder is then placed under the
    // current directory. Otherwise it becomes a sibling of the given one, so "/build/bin" yields
    // "/build/bin/../artifacts". Nothing is created here; the caller has to make the folder.
    const QByteArray bin = qgetenv("QORL_BIN_DIR");
    return bin.isEmpty() ? QDir::currentPath() + QStringLiteral("/artifacts")
                         : QString::fromLocal8Bit(bin) + QStringLiteral("/../artifacts");
}

} // namespace

// Each test builds its own dialog, so no edits, undo history or window state carry over from one
// test to the next.
class TestFacsimileEditorDialog : public QObject
{
    Q_OBJECT

private slots:
    void savingWithoutEditsGivesThePictureBack()
    {
        FacsimileEditorDialog dialog;
        const QImage picture = testPicture();
        dialog.setImage(picture);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        primaryButton(dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        const QImage result = dialog.image();
        QCOMPARE(result.format(), QImage::Format_ARGB32_Premultiplied);
        // Premultiplying rounds colours at low alpha and drops them entirely at alpha 0, so the
        // straight-alpha source has to go through the same conversion before the two can be equal.
        QVERIFY(samePixels(result, picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    }

    void aNullPictureGivesABlankCanvas()
    {
        FacsimileEditorDialog dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Редактор факсимиле"));
        QCOMPARE(dialog.size(), QSize(1120, 760));
        QCOMPARE(dialog.image().size(), QSize(900, 520)); // never given a picture
        // Loading a real picture first shows that a null one replaces the canvas: if it were
        // ignored, the size would stay 64 x 40.
        dialog.setImage(testPicture());
        dialog.setImage(QImage());
        const QImage blank = dialog.image();
        QCOMPARE(blank.size(), QSize(900, 520));
        // A fully transparent premultiplied pixel is zero in all its channels, so a count of zero
        // means that nothing at all is drawn.
        QCOMPARE(countPixels(blank, [](QRgb v) { return v != 0; }), 0);
        QCOMPARE(dialog.host()->document->layers.size(), 1);
    }

    void aNewPictureDropsEditsAndHistory()
    {
        FacsimileEditorDialog dialog;
        dialog.setImage(testPicture());
        FacsimilePaintHost &host = *dialog.host();
        host.clearImage();
        host.document->addLayer();
        // One entry on the stack beforehand makes the later zero meaningful; on an untouched
        // dialog the count would prove nothing about the reset.
        QCOMPARE(host.canvas->undoStack.count(), 1);
        dialog.setImage(testPicture());
        QCOMPARE(host.canvas->undoStack.count(), 0);
        QCOMPARE(host.document->layers.size(), 1);
        QVERIFY(samePixels(
            dialog.image(), testPicture().convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    }

    void pageEditingWording()
    {
        FacsimileEditorDialog dialog;
        // The mode is set before the picture arrives, so the layer created by setImage must pick
        // up the page name by itself.
        dialog.setPageEditingMode();
        dialog.setImage(testPicture());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Редактирование изображения страницы"));
        QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("FacsimileTitle"))->text(),
            QStringLiteral("Редактор изображения страницы"));
        auto *hint = dialog.findChild<QLabel *>(QStringLiteral("FacsimileHint"));
        QVERIFY(hint->wordWrap());
        QCOMPARE(hint->text(),
            QStringLiteral("Измените изображение и нажмите «Применить к странице». Размер "
                           "страницы PDF сохранится."));
        QCOMPARE(primaryButton(dialog)->text(), QStringLiteral("Применить к странице"));
        QListWidget *layers = dialog.host()->layersDock->layerList;
        QCOMPARE(layers->count(), 1);
        QCOMPARE(layers->item(0)->text(), QStringLiteral("Страница"));
    }

    void pageWordingRenamesTheLayerShown()
    {
        FacsimileEditorDialog dialog;
        dialog.setImage(testPicture());
        // Here the layer already exists when the mode changes, the reverse of pageEditingWording.
        // Both the document's name and the row in the list are checked, since a rename that
        // reached only the document would leave the old text on screen.
        dialog.setPageEditingMode();
        QCOMPARE(dialog.host()->document->layers[0]->name, QStringLiteral("Страница"));
        QCOMPARE(dialog.host()->layersDock->layerList->item(0)->text(), QStringLiteral("Страница"));
    }

    void cancelAndEscapeReject_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Отмена") << false;
        QTest::newRow("Escape") << true;
    }
    void cancelAndEscapeReject()
    {
        QFETCH(bool, escape);
        FacsimileEditorDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // A dialog's result starts as Rejected, so without this the final comparison would pass
        // even if closing never set a result.
        dialog.setResult(QDialog::Accepted);
        if (escape) {
            QTest::keyClick(&dialog, Qt::Key_Escape);
        } else {
            auto *box = dialog.findChild<QDialogButtonBox *>();
            // The button is picked by role, not by its label, so the test doesn't depend on the
            // wording or on the order of buttons.
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::RejectRole)
                    b->click();
        }
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
        QVERIFY(!dialog.isVisible());
    }

    // Cancel, Escape (with the focus in a field, away from the canvas) and
    // the window's close button ask before edits are thrown away; "keep
    // editing" leaves the editor open with its work.
    void closingWithChangesAsksFirst_data()
    {
        QTest::addColumn<QString>("way");
        QTest::addColumn<bool>("discard");
        // Three ways of closing times two answers make six rows. The row names are built from the
        // same strings that the test compares against.
        for (const char *way : { "Отмена", "Escape", "close" }) {
            QTest::addRow("%s, keep editing", way) << QString::fromUtf8(way) << false;
            QTest::addRow("%s, discard", way) << QString::fromUtf8(way) << true;
        }
    }
    void closingWithChangesAsksFirst()
    {
        QFETCH(QString, way);
        QFETCH(bool, discard);
        // Declared before the dialog, so it is destroyed after it and the pointer handed to
        // setPrompts stays valid for the dialog's whole life.
        ScriptedPrompts prompts;
        prompts.answer(discard);
        FacsimileEditorDialog dialog;
        dialog.setPrompts(&prompts);
        dialog.setPageEditingMode();
        dialog.setImage(testPicture());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // This is the edit that makes closing ask; without a change the dialog would close with no
        // question.
        dialog.host()->clearImage();
        QVERIFY(dialog.hasChanges());
        auto *sizeBox = dialog.host()->paletteDock->findChild<QSpinBox *>();
        QVERIFY(sizeBox);
        sizeBox->setFocus();
        if (way == QLatin1String("Escape")) {
            // The key goes to the spin box, not to the dialog, so it has to travel up from the
            // focused field before it can close anything.
            QTest::keyClick(sizeBox, Qt::Key_Escape);
        } else if (way == QLatin1String("close")) {
            dialog.close();
        } else {
            auto *box = dialog.findChild<QDialogButtonBox *>();
            for (QAbstractButton *b : box->buttons())
                if (box->buttonRole(b) == QDialogButtonBox::RejectRole)
                    b->click();
        }
        // Exactly one question: a closing path that asked both on the close event and again on
        // rejecting would be caught here.
        QCOMPARE(int(prompts.asked.size()), 1);
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("question"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Отменить изменения?"));
        QCOMPARE(dialog.isVisible(), !discard);
        // After discarding, the dialog must count as rejected. After keeping, the picture must
        // still be the cleared one, so refusing to close neither restores nor loses the edit.
        if (discard)
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        else
            QCOMPARE(countPixels(dialog.image(), [](QRgb v) { return v != 0; }), 0); // still cleared
    }

    // Nothing to lose: undone back to the start, the editor closes at once.
    void closingAfterUndoingEverythingDoesNotAsk()
    {
        ScriptedPrompts prompts;
        FacsimileEditorDialog dialog;
        dialog.setPrompts(&prompts);
        dialog.setImage(testPicture());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.host()->clearImage();
        // The clear is the only edit, so a single undo returns to the starting state. No answer is
        // scripted, because no question is expected.
        dialog.host()->canvas->undo();
        QVERIFY(!dialog.hasChanges());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(prompts.asked.empty());
        QVERIFY(!dialog.isVisible());
    }

    // Return in the size box sets the size; the picture is not applied.
    void returnInAFieldNeverApplies()
    {
        ScriptedPrompts prompts;
        FacsimileEditorDialog dialog;
        dialog.setPrompts(&prompts);
        dialog.setPageEditingMode();
        dialog.setImage(testPicture());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.host()->clearImage();
        auto *sizeBox = dialog.host()->paletteDock->findChild<QSpinBox *>();
        QVERIFY(sizeBox);
        sizeBox->setFocus();
        // With the old value selected, the typed digits replace it; otherwise they would be
        // inserted next to it and give another number.
        sizeBox->selectAll();
        QTest::keyClicks(sizeBox, QStringLiteral("24"));
        QTest::keyClick(sizeBox, Qt::Key_Return);
        // Key_Enter is the keypad key and distinct from Key_Return. A QDialog reacts to both by
        // pressing its default button, so both must be stopped in the field.
        QTest::keyClick(sizeBox, Qt::Key_Enter);
        QCOMPARE(sizeBox->value(), 24);
        QCOMPARE(dialog.host()->canvas->toolSize, 24);
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), int(QDialog::Rejected)); // never accepted
        QVERIFY(prompts.asked.empty());
        // The button still applies.
        primaryButton(dialog)->click();
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }

    // A crop keeps the kept area's scale and place on a page: the picture
    // comes back at the page picture's size, the cut-away rest transparent;
    // undone, the picture is whole again. A facsimile is simply cut.
    void croppingKeepsThePlaceOnAPage_data()
    {
        QTest::addColumn<bool>("page");
        QTest::newRow("page") << true;
        QTest::newRow("facsimile") << false;
    }
    void croppingKeepsThePlaceOnAPage()
    {
        QFETCH(bool, page);
        FacsimileEditorDialog dialog;
        if (page)
            dialog.setPageEditingMode();
        // Converted up front, so that the results can be compared with it directly, without a
        // rounding difference.
        const QImage picture = testPicture().convertToFormat(QImage::Format_ARGB32_Premultiplied);
        dialog.setImage(picture);
        CanvasWidget *canvas = dialog.host()->canvas;
        const QRect kept(10, 8, 20, 12);
        canvas->setSelection(kept);
        dialog.host()->cropSelection();
        // The document shrinks to 20 x 12 in both rows. Only the picture that image() hands back
        // differs between a page and a facsimile.
        QCOMPARE(dialog.host()->document->size, kept.size());
        const QImage result = dialog.image();
        if (page) {
            QCOMPARE(result.size(), picture.size());
            QVERIFY(samePixels(result.copy(kept), picture.copy(kept)));
            // One point lies above and left of the kept area (x 10 to 29, y 8 to 19), the next
            // below and right of it. Their source alphas are 50 and 114, so a zero can only come
            // from the crop.
            QCOMPARE(qAlpha(result.pixel(5, 5)), 0);
            QCOMPARE(qAlpha(result.pixel(40, 30)), 0);
            // A second crop moves on from the first one's place.
            canvas->setSelection(QRect(4, 2, 6, 6));
            // The selection is in the coordinates of the already cropped document: (4, 2) added to
            // the first crop's corner (10, 8) is (14, 10) on the page.
            dialog.host()->cropSelection();
            QVERIFY(samePixels(dialog.image().copy(QRect(14, 10, 6, 6)), picture.copy(QRect(14, 10, 6, 6))));
            canvas->undo();
        } else {
            QVERIFY(samePixels(result, picture.copy(kept)));
        }
        // The page row has already undone its second crop, so in both rows this undo takes back
        // the first one.
        canvas->undo();
        QVERIFY(samePixels(dialog.image(), picture));
    }

    // The page picture's resolution reaches the document that sizes text.
    void aPagePictureKeepsItsResolution()
    {
        FacsimileEditorDialog dialog;
        dialog.setPageEditingMode();
        QImage picture(300, 200, QImage::Format_ARGB32);
        picture.fill(Qt::white);
        // QImage stores whole dots per metre: 300 dpi becomes 11811, which converts back to about
        // 299.9994. The expected ratio is 300 / 96 = 3.125, and the tolerance below absorbs the
        // rounding.
        picture.setDotsPerMeterX(qRound(300 / 0.0254));
        picture.setDotsPerMeterY(qRound(300 / 0.0254));
        dialog.setImage(picture);
        QVERIFY(qAbs(dialog.host()->document->pixelsPerScreenPixel - 300.0 / 96) < 0.01);
    }

    void everyIconLoads()
    {
        FacsimileEditorDialog dialog;
        QStringList paths { QStringLiteral(":/resources/icons/open.svg"),
            QStringLiteral(":/icons/background-transparent.svg"),
            QStringLiteral(":/icons/crop-selection.svg"),
            QStringLiteral(":/resources/icons/clear-page.svg"),
            QStringLiteral(":/resources/icons/undo.svg"),
            QStringLiteral(":/resources/icons/redo.svg") };
        for (const PaintToolEntry &entry : paintToolEntries())
            paths << QString::fromLatin1(entry.icon);
        // Six fixed paths plus 18 tool entries. Adding or removing a tool means changing this
        // number.
        QCOMPARE(paths.size(), 24);
        for (const QString &path : paths) {
            const QImage drawn = QIcon(path).pixmap(QSize(24, 24)).toImage();
            QVERIFY2(!drawn.isNull(), qPrintable(path));
            // An icon can load and still draw nothing, so more than 20 pixels of the drawing must
            // be over half opaque.
            QVERIFY2(countPixels(drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                         [](QRgb v) { return qAlpha(v) > 128; })
                    > 20,
                qPrintable(path));
        }
        // The buttons carry them.
        for (QPushButton *b : dialog.findChildren<QPushButton *>(QStringLiteral("PaintAction")))
            QVERIFY2(!b->icon().isNull(), qPrintable(b->text()));
        for (QAbstractButton *b : dialog.host()->toolsDock->toolGroup->buttons())
            QVERIFY(!b->icon().isNull());
    }

    void grabForReview()
    {
        FacsimileEditorDialog dialog;
        // Something to look at: a signature-like stroke on transparency.
        QImage picture(600, 260, QImage::Format_ARGB32_Premultiplied);
        picture.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the picture is handed to the dialog.
            QPainter p(&picture);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(QColor(20, 40, 140), 6, Qt::SolidLine, Qt::RoundCap));
            QPainterPath path(QPointF(40, 180));
            path.cubicTo(120, 20, 160, 240, 240, 120);
            path.cubicTo(300, 40, 340, 220, 420, 140);
            path.cubicTo(470, 90, 520, 170, 570, 110);
            p.drawPath(path);
        }
        dialog.setImage(picture);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(1120, 760));
        // The zoom may be set only after the window is shown, so the test waits for it; a grab
        // taken too early could show the picture unfitted.
        QTRY_VERIFY(dialog.host()->canvas->zoom > 1.0); // fitted
        const QString dir = artifactsDir();
        QVERIFY(QDir().mkpath(dir));
        const QString path = dir + QStringLiteral("/facsimile-editor.png");
        QVERIFY(dialog.grab().save(path, "PNG"));
        // canonicalFilePath removes the ".." from the folder but returns an empty string for a
        // file that doesn't exist, so it is called after saving.
        qInfo("grab written to %s", qPrintable(QFileInfo(path).canonicalFilePath()));
    }
};

// Creates the application object and runs the private slots. The moc include below is needed
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestFacsimileEditorDialog)
#include "tst_facsimileeditordialog.moc"
