// The dialog kit: factories, the outcome of every way of closing the four
// dialogs and the prompts' Yes/No question, the page-picture look, the busy ring, and the unsaved-changes
// question read back from a screenshot by tesseract in two languages.

#include "app/busyring.h"
#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/widgetlocalizer.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <QtWidgets>

#include <functional>

namespace {

// Runs `act` on the next dialog of the kit instead of its modal loop: the
// dialog is shown (modeless, so the test keeps control), answered and must
// be closed when `act` returns.
void whenModal(std::function<void(QDialog *)> act)
{
    // Installing the runner opens nothing: it must be in place before the call that opens the
    // dialog, so every test calls this helper ahead of the question it checks. `act` is captured
    // by copy because this parameter is gone by the time the dialog appears.
    setDialogRunner([act](QDialog &dialog) {
        // One dialog only; this runner stays alive until it returns.
        const DialogRunner self = setDialogRunner({});
        // Checked before show(), which does not make a dialog modal by itself, so the kit must
        // have set the flag. A failing check leaves this lambda, not the test function, which goes
        // on with its own comparisons.
        QVERIFY(dialog.isModal());
        dialog.show();
        act(&dialog);
        // A click that is wired to nothing would leave the dialog open, and is caught here even if
        // the returned value happens to match.
        QVERIFY(!dialog.isVisible());
    });
}

// Closes a dialog by pressing the button with `how` as its text, by Escape
// or by its close button.
void answer(QDialog *dialog, const QString &how)
{
    // The three lower-case words are keywords and everything else is taken as a caption, so a
    // button labelled "close" could not be pressed by its text.
    if (how == QLatin1String("escape")) {
        QTest::keyClick(dialog, Qt::Key_Escape);
    } else if (how == QLatin1String("enter")) {
        // The key goes to the dialog, not to a button, so QDialog presses its default button.
        QTest::keyClick(dialog, Qt::Key_Return);
    } else if (how == QLatin1String("close")) {
        // For a visible QDialog, close() ends in reject(), which is also where Escape leads.
        dialog->close();
    } else {
        // Captions are compared whole, so a changed text or an added "&" mnemonic ends in the
        // QFAIL below.
        for (QPushButton *b : dialog->findChildren<QPushButton *>()) {
            if (b->text() == how) {
                b->click();
                // Returning after the first match keeps a second button with the same text from
                // being pressed too.
                return;
            }
        }
        QFAIL(qPrintable(QStringLiteral("no button ") + how));
    }
}

QStringList buttonsOf(QDialog *dialog)
{
    // Each entry reads text/object name, for example "Отмена/SecondaryDialogButton".
    // findChildren() follows the order of the children, so the lists compared in the tests pin
    // that order as well.
    QStringList result;
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        result << b->text() + QLatin1Char('/') + b->objectName();
    return result;
}

QString ocr(const QImage &image, const QString &languages)
{
    // The folder and the picture in it vanish on return, so the recogniser must have finished by
    // then; its output is read in this same function.
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("dialog.png"));
    // Three times larger with smooth scaling: interface-sized text is below
    // what the recogniser reads reliably.
    image.scaled(image.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(png);
    QStringList args { png, QStringLiteral("stdout"), QStringLiteral("-l"), languages };
    // Language data in a tessdata folder under binDir() takes precedence; without that folder
    // tesseract searches its own default place.
    const QString tessdata = QDir(testsupport::binDir()).filePath(QStringLiteral("tessdata"));
    if (QFileInfo::exists(tessdata))
        args << QStringLiteral("--tessdata-dir") << tessdata;
    // The output name "stdout" makes tesseract print the text instead of writing a file, and it
    // prints UTF-8.
    return QString::fromUtf8(testsupport::run(QStringLiteral("tesseract"), args).out);
}

} // namespace

class TestDialogKit : public QObject
{
    Q_OBJECT
private slots:
    void factories()
    {
        // The factories return objects without a parent here, so the unique_ptr owns them and
        // deletes them at the end of the test.
        std::unique_ptr<QLabel> plain(label(QStringLiteral("Текст"), QString()));
        QCOMPARE(plain->text(), QStringLiteral("Текст"));
        // An empty name argument must leave the object unnamed, so that style rules selecting by
        // name do not apply to it.
        QVERIFY(plain->objectName().isEmpty());
        QVERIFY(!plain->parent());
        std::unique_ptr<QLabel> titled(label(QStringLiteral("Т"), QStringLiteral("DialogTitle")));
        QCOMPARE(titled->objectName(), QStringLiteral("DialogTitle"));
        std::unique_ptr<QPushButton> button(dialogButton(QStringLiteral("Да"), QString()));
        QCOMPARE(button->text(), QStringLiteral("Да"));
        QVERIFY(button->objectName().isEmpty());
        std::unique_ptr<QLineEdit> edit(dialogLineEdit(QStringLiteral("abc")));
        QCOMPARE(edit->text(), QStringLiteral("abc"));
        QCOMPARE(edit->objectName(), QStringLiteral("DialogLineEdit"));
        QCOMPARE(I(QStringLiteral("highlight")), QStringLiteral(":/resources/icons/highlight.svg"));
    }

    void unsavedChangesQuestion_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        // The result is an index: 0 saves, 1 discards and 2 cancels. Escape and the close button
        // must give 2, so that leaving without a choice is not taken for permission to discard.
        QTest::newRow("save") << "Сохранить" << 0;
        QTest::newRow("don't save") << "Не сохранять" << 1;
        QTest::newRow("cancel") << "Отмена" << 2;
        QTest::newRow("escape") << "escape" << 2;
        QTest::newRow("close button") << "close" << 2;
    }
    void unsavedChangesQuestion()
    {
        QFETCH(QString, how);
        QFETCH(int, expected);
        QStringList buttons;
        QString title;
        whenModal([&](QDialog *d) {
            buttons = buttonsOf(d);
            // Several properties are folded into one string, so that a single comparison covers
            // them: title, object name, minimum width and the close button flag as 0 or 1.
            title = d->windowTitle() + QLatin1Char('/') + d->objectName() + QLatin1Char('/')
                + QString::number(d->minimumWidth())
                + QString::number(bool(d->windowFlags() & Qt::WindowCloseButtonHint));
            answer(d, how);
        });
        // The runner acts inside this call, so `title` and `buttons` are filled when it returns
        // and can be compared below.
        QCOMPARE(appUnsavedChangesQuestion(nullptr), expected);
        // The final "4401" is two values without a separator: the width 440, then 1 for the close
        // button being present.
        QCOMPARE(title, QStringLiteral("Несохранённые изменения/AppDialog/4401"));
        QCOMPARE(buttons,
            QStringList({ "Не сохранять/SecondaryDialogButton", "Отмена/SecondaryDialogButton",
                "Сохранить/PrimaryDialogButton" }));
    }

    void question_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        // These captions have to match the ones passed to appQuestion() below, because the buttons
        // are found by their text.
        QTest::newRow("primary") << "Заменить" << true;
        QTest::newRow("secondary") << "Оставить" << false;
        QTest::newRow("escape") << "escape" << false;
        QTest::newRow("close button") << "close" << false;
    }
    void question()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        QStringList buttons;
        whenModal([&](QDialog *d) {
            buttons = buttonsOf(d);
            answer(d, how);
        });
        // Of the two captions the first stands for true and the second for false, yet the buttons
        // are created the other way round, as the list below shows.
        QCOMPARE(appQuestion(nullptr, QStringLiteral("Вопрос"), QStringLiteral("Заменить файл?"),
                     QStringLiteral("Заменить"), QStringLiteral("Оставить")),
            expected);
        QCOMPARE(buttons,
            QStringList({ "Оставить/SecondaryDialogButton", "Заменить/PrimaryDialogButton" }));
    }

    // Only a deliberate "Да" answers yes: Enter takes the default "Нет".
    void yesNoQuestion_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        QTest::newRow("yes") << "Да" << true;
        QTest::newRow("no") << "Нет" << false;
        QTest::newRow("enter") << "enter" << false;
        QTest::newRow("escape") << "escape" << false;
    }
    void yesNoQuestion()
    {
        QFETCH(QString, how);
        QFETCH(bool, expected);
        QString look;
        // The lambda captures locals by reference, which holds because yesNo() runs it before this
        // function ends.
        whenModal([&](QDialog *d) {
            look = d->objectName() + QLatin1Char('/') + d->windowTitle();
            answer(d, how);
        });
        QCOMPARE(Prompts().yesNo(nullptr, QStringLiteral("Вопрос"), QStringLiteral("Заменить?")),
            expected);
        QCOMPARE(look, QStringLiteral("AppDialog/Вопрос"));
    }

    void pdfFileQuestion_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("expected");
        // The numbers are not shared with the unsaved-changes question: there the primary button
        // gives 0, here "Открыть как новый документ" gives 1.
        QTest::newRow("first") << "Добавить как страницы" << 0;
        QTest::newRow("primary") << "Открыть как новый документ" << 1;
        QTest::newRow("cancel") << "Отмена" << 2;
        QTest::newRow("escape") << "escape" << 2;
    }
    void pdfFileQuestion()
    {
        QFETCH(QString, how);
        QFETCH(int, expected);
        QStringList labels;
        whenModal([&](QDialog *d) {
            for (QLabel *l : d->findChildren<QLabel *>())
                labels << l->text() + QLatin1Char('/') + l->objectName();
            answer(d, how);
        });
        QCOMPARE(
            appPdfFileQuestion(nullptr, QStringLiteral("PDF файл"),
                QStringLiteral("Что сделать с \"a.pdf\"?"), QStringLiteral("Добавить как страницы"),
                QStringLiteral("Открыть как новый документ"), QStringLiteral("Отмена")),
            expected);
        // The comparison covers the whole list, so an extra label in the dialog fails it as much
        // as a wrong text or a swapped order.
        QCOMPARE(labels,
            QStringList({ "PDF файл/DialogTitle", "Что сделать с \"a.pdf\"?/DialogSubtitle" }));
    }

    void info()
    {
        QString seen;
        // appInfo() gives no result to compare, so the test rests on the look recorded here and on
        // OK closing the dialog.
        whenModal([&](QDialog *d) {
            seen = d->windowTitle() + QLatin1Char('|') + buttonsOf(d).join(QLatin1Char(','))
                + QLatin1Char('|') + QString::number(d->minimumWidth());
            answer(d, QStringLiteral("OK"));
        });
        appInfo(nullptr, QStringLiteral("Готово"), QStringLiteral("Файл сохранён."));
        QCOMPARE(seen, QStringLiteral("Готово|OK/PrimaryDialogButton|300"));
    }

    void pageImageLook_data()
    {
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QStringList>("texts");
        using B = QMessageBox;
        // The caption of Ok depends on its company: beside Cancel it becomes "Продолжить", alone
        // it stays a plain confirmation.
        QTest::newRow("ok and cancel")
            << int(B::Ok | B::Cancel) << QStringList({ "Продолжить", "Отмена" });
        QTest::newRow("ok alone") << int(B::Ok) << QStringList({ "ОК" });
        QTest::newRow("yes and no") << int(B::Yes | B::No) << QStringList({ "Да", "Нет" });
    }
    void pageImageLook()
    {
        QFETCH(int, buttons);
        QFETCH(QStringList, texts);
        // The box is never shown, so no runner is needed; styling has to work on the bare object.
        QMessageBox box(QMessageBox::Question, QStringLiteral("Т"), QStringLiteral("Т"),
            QMessageBox::StandardButtons(buttons));
        stylePageImageDialog(box, nullptr);
        QStringList shown;
        // The captions are gathered in the order of this list, not in the order on screen, and the
        // expected texts follow it. button() gives null for a button the box does not have, which
        // skips it.
        for (QMessageBox::StandardButton b :
            { QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel }) {
            if (QAbstractButton *button = box.button(b)) {
                shown << button->text();
                // With a null primary button no role may be set at all; an unset dynamic property
                // reads as an invalid QVariant.
                QVERIFY(!button->property("dialogRole").isValid());
            }
        }
        QCOMPARE(shown, texts);
        QCOMPARE(box.objectName(), QStringLiteral("AppDialog"));
        QCOMPARE(box.property("pageImageWorkflow").toBool(), true);
    }

    // Properties set after polishing reach the style sheet.
    void pageImageLookRepolishes()
    {
        // The rule applies only if the dialog and the button both carry their properties, so the
        // width of 333 proves that both were set and that the style was worked out again.
        qApp->setStyleSheet(QStringLiteral(
            "QDialog[pageImageWorkflow=\"true\"] QPushButton[dialogRole=\"primary\"] "
            "{ min-width: 333px; }"));
        QDialog dialog;
        auto *layout = new QVBoxLayout(&dialog);
        auto *primary = new QPushButton(QStringLiteral("Готово"));
        // The layout already belongs to the dialog, so adding the button gives it that parent,
        // which then deletes it.
        layout->addWidget(primary);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Showing the dialog first gets the button polished without the properties. Qt does not
        // look at property selectors again by itself, so this is the state the styling call must
        // change.
        QVERIFY(primary->minimumWidth() < 333);
        stylePageImageDialog(dialog, primary);
        QCOMPARE(primary->property("dialogRole").toString(), QStringLiteral("primary"));
        QVERIFY(primary->minimumWidth() >= 333);
        // The sheet belongs to the whole application and would otherwise reach the dialogs of
        // later tests.
        qApp->setStyleSheet(QString());
    }

    void busyRing()
    {
        BusyRing ring;
        QCOMPARE(ring.size(), QSize(54, 54));
        QCOMPARE(ring.angle, 0);
        // Constructing the ring does not start it; the ticks below are therefore the only thing
        // moving the angle.
        QVERIFY(!ring.timer.isActive());
        // Twelve ticks end at 0 again and the thirteenth gives 30, which fits steps of 30 degrees
        // wrapping at 360: 12 × 30 = 360.
        for (int i = 0; i < 12; ++i)
            ring.tick();
        QCOMPARE(ring.angle, 0);
        ring.tick();
        QCOMPARE(ring.angle, 30);

        // The arc runs counter-clockwise from its start angle over the track.
        ring.angle = 0;
        QImage image(54, 54, QImage::Format_ARGB32);
        image.fill(Qt::white);
        // DrawChildren without DrawWindowBackground keeps the white fill, so pixels the ring does
        // not paint stay white.
        ring.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Measured from the centre (27, 27), this pixel lies 10 to the right and 17 up, about 20
        // away at 60 degrees. The track pixel lies 20 to the left.
        const QColor arc = image.pixelColor(37, 10); // 60 degrees: on the arc
        const QColor track = image.pixelColor(7, 27); // 180 degrees: the track only
        QVERIFY2(arc.blue() > 200 && arc.red() < 90, qPrintable(arc.name()));
        // The upper bound on red tells the pale track from the white background, whose red is 255.
        QVERIFY2(
            track.red() > 200 && track.blue() > 220 && track.red() < 250, qPrintable(track.name()));
        QCOMPARE(image.pixelColor(27, 27), QColor(Qt::white));

        // The angle was set back to 0 above, so a change now can only come from the timer reaching
        // tick(). Five milliseconds merely keeps the wait short.
        ring.timer.start(5);
        QTRY_VERIFY(ring.angle != 0);
        ring.timer.stop();
    }

    void unsavedChangesQuestionOnScreen_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("ocrLanguages");
        QTest::addColumn<QString>("primary");
        QTest::addColumn<QStringList>("words");
        // The search is case-sensitive, so "Save" and "save" have to be found separately. The
        // `primary` column is the caption that shows the translation has taken place.
        QTest::newRow("en") << "en"
                            << "eng"
                            << "Save" << QStringList({ "Save", "Cancel", "save" });
        QTest::newRow("ru") << "ru"
                            << "rus"
                            << "Сохранить" << QStringList({ "Сохранить", "Отмена", "сохранять" });
    }
    void unsavedChangesQuestionOnScreen()
    {
        QFETCH(QString, language);
        QFETCH(QString, ocrLanguages);
        QFETCH(QString, primary);
        QFETCH(QStringList, words);
        ShowEventLocalizer localizer;
        // The filter sits on the application because the dialog does not exist yet; it and the
        // language must be set before the question opens.
        qApp->installEventFilter(&localizer);
        qApp->setProperty("uiLanguage", language);
        QImage shot;
        whenModal([&](QDialog *d) {
            // Looked up by object name, since the text is the very thing that changes.
            auto *button = d->findChild<QPushButton *>(QStringLiteral("PrimaryDialogButton"));
            // The localisation runs on the turn after the dialog is shown.
            if (QTest::qWaitFor([&] { return button->text() == primary; }, 5000))
                shot = d->grab().toImage();
            // Reached after a timeout too, so the question returns 2 either way and the dialog
            // does not stay open.
            d->reject();
        });
        QCOMPARE(appUnsavedChangesQuestion(nullptr), 2);
        qApp->removeEventFilter(&localizer);
        // A null picture means the button did not take the expected caption within five seconds;
        // it is reported here, before the recogniser gets an empty image.
        QVERIFY(!shot.isNull());
        // Only single words are looked for, so misread characters elsewhere or different line
        // breaks do no harm.
        const QString text = ocr(shot, ocrLanguages);
        for (const QString &word : words)
            QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" not in: ") + text));
    }
};

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestDialogKit)
#include "tst_dialogkit.moc"
