// The compression window: the size search through a stand-in search program
// (its answers, failures, time limit and a close mid-search), the pick
// again from the forecast when the limit changes, and saving with the
// options the window shows.

#include "export/compressiondialog.h"

#include "app/filenames.h"
#include "export/compressionworkers.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

using namespace testsupport;

namespace {

const char kSmall[] = "compress-softmask.pdf"; // one page of 300 x 300 pt

QJsonObject optionsJson(int dpi, int quality, bool mono = false)
{
    PdfDocument::CompressionOptions o;
    o.imageDpi = dpi;
    o.jpegQuality = quality;
    o.monochrome = mono;
    return compression::optionsToJson(o);
}

// Sizes go out as strings, the form in which the answer's reader takes them.
QJsonObject variant(const QString &label, qint64 bytes, const QJsonObject &options)
{
    return QJsonObject { { "label", label }, { "bytes", QString::number(bytes) },
        { "options", options }, { "sampled", false } };
}

// Variants of 5, 3, 2 and 1 MB, in that order.
QByteArray ladderAnswer()
{
    QJsonArray estimates { variant("A", 5 * 1048576, optionsJson(300, 85)),
        variant("B", 3 * 1048576, optionsJson(240, 80)),
        variant("C", 2 * 1048576, optionsJson(180, 68)),
        variant("D", 1 * 1048576, optionsJson(72, 28)) };
    // The chosen variant C stands at the top level and again in the list. It is the right pick for
    // limits from 2 MB to just under 3 MB; other limits call for another entry.
    QJsonObject answer = variant("C", 2 * 1048576, optionsJson(180, 68));
    answer.insert("ok", true);
    answer.insert("matchedTarget", true);
    answer.insert("estimates", estimates);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace

// A test first installs a shell script as the search program with standIn(), then opens a window,
// which runs it; the script's log tells what was started and with what. The opened document is
// shared by the tests, while settings, prompts, log and time limit are reset by init() before each
// one. The script and the process checks need a POSIX system.
class TestCompressionDialog : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    ScriptedPrompts m_prompts;
    std::shared_ptr<PdfDocument> m_document;

    QString logPath() const { return m_dir.filePath("search.log"); }
    // Gives one entry per started run. init() removes the log, so a missing file means that no
    // search has run yet in this test.
    QStringList searchRuns() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        // The last line end would otherwise add an empty entry and make the count one too high.
        return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // A search program that logs its arguments and whether the copy exists,
    // then answers `out` on standard output and `err` on standard error and
    // ends with `code` (or, with `sleep`, waits to be killed).
    void standIn(const QByteArray &out, int code, const QByteArray &err = {}, bool sleep = false)
    {
        // The answer goes through a file, so quotes in the JSON need no escaping for the shell.
        // `err` is put between single quotes in the script and so must not contain one.
        QFile answer(m_dir.filePath("answer.txt"));
        QVERIFY(answer.open(QIODevice::WriteOnly | QIODevice::Truncate));
        answer.write(out);
        answer.close();
        QFile script(m_dir.filePath("fit.sh"));
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The log line has five fields parted by spaces: the mode, the limit in bytes, "copy" if
        // the input file exists, its path and the script's process id, for example
        // "--qorl-compression-fit 1048576 copy /tmp/x/y.pdf 4242". Tests split it at the spaces
        // and read fields by index, so their order matters and the path may hold no space.
        QByteArray body = "#!/bin/sh\n"
                          "echo \"$1 $3 $(test -f \"$2\" && echo copy) $2 $$\" >> '"
            + logPath().toUtf8() + "'\n";
        // exec puts sleep in the shell's place, so the logged process id is that of the process to
        // be killed and no child is left behind.
        if (sleep)
            body += "exec sleep 60\n";
        body += "cat '" + answer.fileName().toUtf8() + "'\n";
        if (!err.isEmpty())
            body += "echo '" + err + "' >&2\n";
        body += "exit " + QByteArray::number(code) + "\n";
        script.write(body);
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The property stays set after the test, as init() does not clear it, so a test that opens
        // a window sets its own program first.
        qApp->setProperty(compression::kWorkerProgramProperty, script.fileName());
    }

    // A shown window whose first search has ended.
    std::unique_ptr<CompressionDialog> searched(bool shell = false)
    {
        auto dialog = std::make_unique<CompressionDialog>(
            m_document, m_prompts, m_dir.filePath("out.pdf"), shell, nullptr);
        // The spy is there before show(), so the end of a fast search is not missed. A null result
        // means that no search ended within 20 seconds.
        QSignalSpy done(dialog.get(), &CompressionDialog::workFinished);
        dialog->show();
        if (!done.wait(20000))
            return nullptr;
        return dialog;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // QSettings() finds its store by these names, so they are set before it is first used, and
        // the tests keep to a store of their own.
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop-compressiondialog");
        qApp->setProperty("uiLanguage", "ru");
        const QString copy = copyFixture(kSmall, m_dir.filePath(kSmall));
        QVERIFY(!copy.isEmpty());
        m_document = std::make_shared<PdfDocument>();
        QVERIFY(m_document->open(copy));
    }

    void init()
    {
        QSettings().remove(QLatin1String(CompressionDialog::kSettingsGroup));
        QFile::remove(logPath());
        m_prompts = ScriptedPrompts();
        // An invalid QVariant removes the property, so a time limit set by one test does not reach
        // the next.
        qApp->setProperty(CompressionDialog::kFitTimeoutProperty, QVariant());
        // A result left by an earlier test would bring up the question about replacing it.
        QFile::remove(withLocalizedPdfSuffix(m_dir.filePath("out.pdf"), "compressed"));
    }

    // Stored defaults: the limit is clamped, a stage's options open on that
    // stage, a resolution the combo lacks shows the nearest one.
    void storedDefaults_data()
    {
        QTest::addColumn<QVariant>("targetMb");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("quality");
        QTest::addColumn<double>("shownTarget");
        QTest::addColumn<int>("shownDpi");
        QTest::addColumn<int>("stage");
        QTest::addColumn<QString>("title");
        // The limit 0 is raised to 0.1. 120 dpi with quality 42 is stage 3's own set, so the title
        // names the stage.
        QTest::newRow("limit 0, stage 3")
            << QVariant(0) << 120 << 42 << 0.1 << 120 << 3 << "Сильное сжатие";
        // 10000 is cut to 4096 and 96 dpi shows as 100. 96 dpi with quality 60 is no stage's own
        // set, so the slider rests on stage 3 while the title says custom.
        QTest::newRow("limit 10000, custom")
            << QVariant(10000) << 96 << 60 << 4096.0 << 100 << 3 << "Пользовательские настройки";
        // An invalid QVariant stores no key, and the window falls back to 1.0 for this document.
        QTest::newRow("no limit stored")
            << QVariant() << 150 << 55 << 1.0 << 150 << 2 << "Среднее сжатие";
    }
    void storedDefaults()
    {
        QFETCH(QVariant, targetMb);
        QFETCH(int, dpi);
        QFETCH(int, quality);
        QFETCH(double, shownTarget);
        QFETCH(int, shownDpi);
        QFETCH(int, stage);
        QFETCH(QString, title);
        standIn("{}", 1);
        {
            QSettings settings;
            settings.beginGroup(QLatin1String(CompressionDialog::kSettingsGroup));
            if (targetMb.isValid())
                settings.setValue("targetMb", targetMb);
            settings.setValue("imageDpi", dpi);
            settings.setValue("jpegQuality", quality);
        }
        CompressionDialog dialog(m_document, m_prompts, QString(), false, nullptr);
        const auto &c = dialog.controls();
        QCOMPARE(c.target->value(), shownTarget);
        QCOMPARE(c.dpi->currentData().toInt(), shownDpi);
        QCOMPARE(c.stage->value(), stage);
        QCOMPARE(c.stageTitle->text(), title);
        QVERIFY(!c.openResult);
        // The suggested name is the document's sibling with the marking word.
        QCOMPARE(c.path->text(), withLocalizedPdfSuffix(m_dir.filePath(kSmall), "compressed"));
        // Opening starts the search: everything but the cover waits for it.
        QVERIFY(!c.save->isEnabled() && !c.cancel->isEnabled() && !c.target->isEnabled());
    }

    // What the window says after each kind of search outcome.
    void searchOutcomes_data()
    {
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<QString>("forecast");
        // With a nonzero exit code the reason is not taken from standard output: the "hidden" text
        // must not show, and with nothing on standard error the general message appears.
        QTest::newRow("failed silently")
            << QByteArray(R"({"ok":false,"error":"hidden"})") << 4 << QByteArray()
            << "Не удалось подобрать настройки: процесс подбора завершился с ошибкой";
        QTest::newRow("failed with a reason") << QByteArray() << 2 << QByteArray("no such file")
                                              << "Не удалось подобрать настройки: no such file";
        // Exit code 0 with "ok" false is a refusal by the search itself, and here the JSON error
        // is shown.
        QTest::newRow("refused") << QByteArray(R"({"ok":false,"error":"too big"})") << 0
                                 << QByteArray() << "Не удалось подобрать настройки: too big";
        QTest::newRow("garbage") << QByteArray("not json") << 0 << QByteArray()
                                 << "Не удалось подобрать настройки: некорректный ответ процесса "
                                    "подбора";
        // The chosen size is 0, one entry has a blank name and the other a size that is no number,
        // so nothing usable remains although "ok" is true.
        QTest::newRow("no usable size") << QByteArray(
            R"({"ok":true,"label":"X","bytes":"0","estimates":[{"label":" ","bytes":"5"},{"label":"Y","bytes":"x"}]})")
                                        << 0 << QByteArray()
                                        << "Не удалось подобрать настройки: некорректный размер "
                                           "результата.";
        // Without a list of estimates the top-level variant alone makes the forecast; its
        // monochrome option adds the warning line.
        QTest::newRow("chosen variant only") << QByteArray(
            R"({"ok":true,"label":"Моно","bytes":"1000","matchedTarget":true,"options":{"imageDpi":72,"jpegQuality":35,"monochrome":true}})")
                                             << 0 << QByteArray()
                                             << "Подобрано под лимит 1.0 МБ: Моно.\nПрогноз "
                                                "итогового размера: около "
                + formatFileSize(1000)
                + ".\nВнимание: выбран монохромный режим, цвет будет удалён.";
    }
    void searchOutcomes()
    {
        QFETCH(QByteArray, out);
        QFETCH(int, code);
        QFETCH(QByteArray, err);
        QFETCH(QString, forecast);
        standIn(out, code, err);
        auto dialog = searched();
        QVERIFY(dialog);
        const auto &c = dialog->controls();
        QCOMPARE(c.forecast->text(), forecast);
        QVERIFY(c.save->isEnabled() && c.fit->isEnabled() && !c.overlay->isVisible());
        // The search read a copy of the document with the limit in bytes,
        // and the copy is gone.
        const QStringList runs = searchRuns();
        QCOMPARE(runs.size(), 1);
        const QStringList run = runs.first().split(' ');
        // init() has cleared the stored limit, so the default of 1 MB, 1048576 bytes, is passed
        // on.
        QCOMPARE(run.mid(0, 3), QStringList({ "--qorl-compression-fit", "1048576", "copy" }));
        QVERIFY(!QFileInfo::exists(run.at(3)));
        QVERIFY(!QFileInfo::exists(QFileInfo(run.at(3)).path()));
        // Without a forecast the next "Подобрать" runs the search again.
        QSignalSpy done(dialog.get(), &CompressionDialog::workFinished);
        // The second run is expected for the last row too: one chosen variant without a list does
        // not count as a forecast to pick from again.
        c.fit->click();
        QVERIFY(done.wait(20000));
        QCOMPARE(searchRuns().size(), 2);
    }

    void searchFailsToStart()
    {
        qApp->setProperty(compression::kWorkerProgramProperty, m_dir.filePath("missing-program"));
        // workFinished must come even though no process starts, or searched() would time out and
        // return null.
        auto dialog = searched();
        QVERIFY(dialog);
        QCOMPARE(dialog->controls().forecast->text(), "Не удалось запустить процесс подбора.");
    }

    // A search past its time limit is killed and reported, not waited for.
    void searchTimeLimit()
    {
        standIn({}, 0, {}, true);
        // The limit is set before the window starts its search. The script sleeps 60 seconds and
        // searched() waits 20, so only the time limit can end this search in time.
        qApp->setProperty(CompressionDialog::kFitTimeoutProperty, 300);
        auto dialog = searched();
        QVERIFY(dialog);
        QCOMPARE(dialog->controls().forecast->text(),
            "Не удалось подобрать настройки: подбор не уложился в отведённое время");
    }

    // The forecast serves every later limit: the pick changes, no new run.
    void limitChangeRepicksFromForecast()
    {
        standIn(ladderAnswer(), 0);
        // 2.5 MB is 2621440 bytes: A and B are too big and C, at 2097152, is the largest that
        // fits.
        QSettings().setValue(QLatin1String(CompressionDialog::kSettingsGroup) + "/targetMb", 2.5);
        auto dialog = searched();
        QVERIFY(dialog);
        const auto &c = dialog->controls();
        QCOMPARE(dialog->cachedEstimates().size(), 4);
        QCOMPARE(c.forecast->text().section('\n', 0, 0), "Подобрано под лимит 2.5 МБ: C.");
        QVERIFY(
            c.forecast->text().endsWith("Варианты сжатия посчитаны и сохранены для этого окна."));
        // 180 dpi is offered, so the chosen variant is shown as forecast.
        QCOMPARE(c.dpi->currentData().toInt(), 180);
        QCOMPARE(c.quality->value(), 68);
        QCOMPARE(c.stageTitle->text(), "Пользовательские настройки");

        c.target->setValue(0.5);
        // 0.5 MB is 524288 bytes, below even D with 1048576, so the smallest variant is taken and
        // the text says that the limit is missed.
        QStringList lines = c.forecast->text().split('\n');
        QCOMPARE(lines.value(0), "Даже самый жёсткий режим не укладывается в 0.5 МБ.");
        QVERIFY(lines.value(1).startsWith("Выбран минимальный найденный вариант: D, около "));
        QCOMPARE(lines.value(2), "Внимание: качество будет заметно снижено ради размера.");
        QCOMPARE(lines.value(3),
            "Повторный подбор не запускался: использованы уже посчитанные варианты.");
        QCOMPARE(c.dpi->currentData().toInt(), 72);

        // Moving onto a stage equal to a variant shows that variant's forecast.
        c.stage->setValue(0);
        // Variant A has the options of stage 0, 300 dpi at quality 85, so its size can be shown
        // without a search.
        QVERIFY(c.forecast->text().startsWith("Прогноз выбранного уровня: около "));
        QCOMPARE(c.stageTitle->text(), "Почти без потери качества");
        // A detail change turns the display custom and keeps the slider.
        c.grayscale->setChecked(true);
        QCOMPARE(c.stageTitle->text(), "Пользовательские настройки");
        QCOMPARE(c.stage->value(), 0);
        // No variant was computed in grayscale, so the old number no longer applies.
        QCOMPARE(c.forecast->text(), "Прогноз размера: настройки изменились, пересчитайте.");

        c.fit->click();
        // The click picks from the stored variants again, and the log still has the single run.
        QCOMPARE(searchRuns().size(), 1);
        // The 0.5 set in the window is not stored: the setting keeps the value from before it
        // opened.
        QCOMPARE(QSettings()
                     .value(QLatin1String(CompressionDialog::kSettingsGroup) + "/targetMb")
                     .toDouble(),
            2.5);
    }

    // Closing mid-search kills the search and removes its copy at once.
    void closeDuringSearch()
    {
        standIn({}, 0, {}, true);
        auto dialog
            = std::make_unique<CompressionDialog>(m_document, m_prompts, QString(), false, nullptr);
        dialog->show();
        // The log line shows that the script is running and gives its process id; closing earlier
        // could hit a search not yet started.
        QTRY_COMPARE_WITH_TIMEOUT(searchRuns().size(), 1, 20000);
        const QStringList run = searchRuns().first().split(' ');
        const pid_t pid = run.at(4).toInt();
        // Signal 0 sends nothing and only tests whether the process exists.
        QVERIFY(pid > 0 && ::kill(pid, 0) == 0);
        QVERIFY(dialog->isWorking());
        dialog->reject();
        dialog.reset();
        QVERIFY(!QFileInfo::exists(QFileInfo(run.at(3)).path()));
        // A killed process still answers signal 0 until its parent has collected its exit status,
        // hence the polling.
        QTRY_VERIFY(::kill(pid, 0) != 0);
    }

    // The cover's stop button ends the search and gives the window back.
    void stopSearch()
    {
        standIn({}, 0, {}, true);
        auto dialog
            = std::make_unique<CompressionDialog>(m_document, m_prompts, QString(), false, nullptr);
        dialog->show();
        QTRY_COMPARE_WITH_TIMEOUT(searchRuns().size(), 1, 20000);
        const auto &c = dialog->controls();
        QVERIFY(c.overlay->isVisible() && !c.save->isEnabled());
        QSignalSpy done(dialog.get(), &CompressionDialog::workFinished);
        c.overlayCancel->click();
        QVERIFY(done.wait(10000));
        QCOMPARE(c.forecast->text(), "Подбор остановлен.");
        QVERIFY(!c.overlay->isVisible() && c.save->isEnabled());
        const QStringList run = searchRuns().first().split(' ');
        QVERIFY(!QFileInfo::exists(QFileInfo(run.at(3)).path()));
    }

    // Saving writes the options shown (a ladder rung the combo offers), asks
    // before replacing a file and keeps the window open when told not to.
    void saveWritesShownOptions()
    {
        standIn(ladderAnswer(), 0);
        // 3.0 MB is 3145728 bytes, exactly the size of B: a variant equal to the limit fits, which
        // gives 240 dpi.
        QSettings().setValue(QLatin1String(CompressionDialog::kSettingsGroup) + "/targetMb", 3.0);
        auto dialog = searched();
        QVERIFY(dialog);
        const auto &c = dialog->controls();
        QCOMPARE(c.dpi->currentData().toInt(), 240);
        const PdfDocument::CompressionOptions shown = dialog->shownOptions();
        const QString target = withLocalizedPdfSuffix(m_dir.filePath("out.pdf"), "compressed");
        // The typed name has neither the extension nor the marking word; the window adds both and
        // has to arrive at `target`.
        c.path->setText(m_dir.filePath("out"));

        QFile existing(target);
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("keep");
        existing.close();
        // The answer is queued first because the prompt comes up during the click.
        m_prompts.answer(false);
        c.save->click();
        QCOMPARE(m_prompts.asked.back().text, "Файл уже существует. Перезаписать?");
        QVERIFY(dialog->isVisible() && !dialog->isWorking());
        // Four bytes are the "keep" from above, so the refused save has not touched the file.
        QCOMPARE(QFileInfo(target).size(), 4);

        m_prompts.answer(true);
        QSignalSpy accepted(dialog.get(), &QDialog::accepted);
        c.save->click();
        QVERIFY(accepted.wait(30000));
        QCOMPARE(dialog->writtenPath(), target);
        bool sampled = true;
        // For this one-page document the forecast for the same options must match the written file
        // to the byte.
        const qint64 forecast = m_document->estimateCompressedSize(shown, &sampled);
        QCOMPARE(dialog->writtenBytes(), forecast);
        QCOMPARE(QFileInfo(target).size(), forecast);
    }

    // "Оценить размер" of the re-encoding mode names the current size as
    // such; an empty path is refused without closing.
    void estimateAndEmptyPath()
    {
        // A failing search leaves a window without a forecast but with its controls free.
        standIn("{}", 1);
        auto dialog = searched();
        QVERIFY(dialog);
        const auto &c = dialog->controls();
        c.rasterize->setChecked(false);
        QSignalSpy done(dialog.get(), &CompressionDialog::workFinished);
        c.estimate->click();
        QVERIFY(dialog->isWorking());
        QVERIFY(done.wait(30000));
        const QStringList lines = c.forecast->text().split('\n');
        QVERIFY2(lines.value(0).startsWith("Текущий размер файла: "), qPrintable(lines.value(0)));
        QVERIFY(lines.value(1).startsWith("Минимальный прогноз: около "));
        QVERIFY(lines.value(2).startsWith("Для режима с сохранением объектов это ориентир"));

        c.path->setText("  ");
        c.save->click();
        QCOMPARE(m_prompts.asked.back().text, "Укажите файл результата.");
        QVERIFY(dialog->isVisible());
    }

    void savedMessage_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("source");
        QTest::addColumn<QString>("tail");
        // 1024 of 2048 bytes gives 50.0%. With a source size of 0 there is no ratio to give, so
        // the text ends with the file name.
        QTest::newRow("half") << qint64(1024) << qint64(2048) << "% от исходного)";
        QTest::newRow("source unknown") << qint64(1024) << qint64(0) << "x.pdf";
    }
    void savedMessage()
    {
        QFETCH(qint64, bytes);
        QFETCH(qint64, source);
        QFETCH(QString, tail);
        const QString message = CompressionDialog::savedMessage("/a/x.pdf", bytes, source);
        QVERIFY(message.startsWith("Сжатый PDF сохранён: x.pdf"));
        QVERIFY(message.endsWith(tail));
        if (source > 0)
            QVERIFY(message.contains(", 50.0% от исходного)"));
    }
};

// Widgets need a QApplication, which this main creates.
QTEST_MAIN(TestCompressionDialog)
#include "tst_compressiondialog.moc"
