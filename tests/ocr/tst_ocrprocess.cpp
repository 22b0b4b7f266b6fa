// The parent side of the OCR worker against stand-in worker programs
// (shell scripts): what the child is given, progress, the output caps, the
// time-out, cancel, exit failures and the checks on the answer file.

#include "ocr/ocrprocess.h"
#include "ocr/ocrprocessprotocol.h"
#include "tests/support/testsupport.h"

#include <QtTest>

#include <cerrno>
#include <signal.h>

namespace {

// The tests compare whole messages, so wording, punctuation and trailing spaces count.
const QString kBadAnswer = QStringLiteral("Некорректный ответ процесса OCR.");
const QString kBadResult = QStringLiteral("Некорректный результат OCR; страница не изменена.");
const QString kNoResult
    = QStringLiteral("Результат OCR отсутствует или превышает допустимый размер.");

QImage pagePicture()
{
    // The format is a colour one but the pixels are all white. The worker still gets a grey file
    // for it, so the choice goes by the pixels and not by the format.
    QImage image(120, 80, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// What one run gave back: the result, the progress reports in the order they came, and the
// wall-clock time in milliseconds for the time-out and cancel checks.
struct Call {
    OcrProcess::Result result;
    QList<QPair<int, QString>> progress;
    qint64 ms = 0;
};

bool processGone(qint64 pid)
{
    // Signal 0 delivers nothing and only asks whether the process exists. A child that has ended
    // but was not waited for still exists, so true also means the parent has collected it.
    return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH;
}

} // namespace

// The scripts, their inputs and the traces they leave share one folder. Qt Test runs
// initTestCase() first, which puts good.json there for the scripts to copy as their answer.
class TestOcrProcess : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // A worker program: /bin/sh with `body`; "$D" names the test folder.
    QString script(const QString &name, const QByteArray &body)
    {
        return testsupport::shellProgram(dir.filePath(name), dir.path(), body);
    }

    QString file(const QString &name) const { return dir.filePath(name); }

    Call recognize(const QString &program, int timeoutMs = 20000,
        const std::function<bool(int)> &cancelOnPercent = {}, int page = 0,
        const QImage &image = pagePicture())
    {
        Call call;
        // Set from inside the progress callback, so a cancel reaches the call while the child is
        // still running.
        std::atomic<bool> cancel { false };
        QElapsedTimer clock;
        clock.start();
        call.result = OcrProcess::recognizeSearchable(
            program, image, page, 300.0 / 72, 842, QStringLiteral("rus+eng"), cancel,
            [&](int percent, const QString &stage) {
                call.progress << qMakePair(percent, stage);
                // The empty default has to be tested first, because calling an empty std::function
                // throws.
                if (cancelOnPercent && cancelOnPercent(percent))
                    cancel = true;
            },
            timeoutMs);
        call.ms = clock.elapsed();
        return call;
    }

    // A valid answer for page 0 with one block of one line and one word.
    static QByteArray answer(int page = 0)
    {
        TextBlock block;
        block.text = QStringLiteral("Слово");
        block.rect = QRectF(10, 20, 30, 12);
        block.fontFamily = QStringLiteral("Arial");
        TextBlock::Line line;
        line.text = block.text;
        line.rect = block.rect;
        line.words.push_back({ block.text, block.rect, 93 });
        block.lines.push_back(line);
        // Built with the protocol's own writer, so the canned answer follows the format when that
        // changes.
        return OcrProcessProtocol::resultJson(page, { block });
    }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(file(name));
        // QVERIFY leaves only this helper when it fails; the calling test is marked as failed but
        // runs on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        writeFile(QStringLiteral("good.json"), answer());
    }

    void goodChildAndWhatItIsGiven()
    {
        // In the script "$1" is the switch, "$2" the page picture and "$3" the path for the
        // answer. The picture is copied out because its folder is gone once the call returns.
        const QString program = script(QStringLiteral("good"),
            "printf '%s\\n' \"$@\" > \"$D/args.txt\"\n"
            "cp \"$2\" \"$D/seen.png\"\n"
            "env > \"$D/env.txt\"\n"
            // One line in two writes, a line with CR LF, noise, a bad line.
            "printf '{\"percent\":10,'; sleep 0.2; printf '\"stage\":\"Первый\"}\\n'\n"
            "printf 'Tesseract warning\\n{\"percent\":\"50\",\"stage\":\"x\"}\\n'\n"
            "printf '{\"percent\":150,\"stage\":\"Конец\"}\\r\\n'\n"
            "printf 'no line feed at the end'\n"
            "echo 'diagnostics' >&2\n"
            "cp \"$D/good.json\" \"$3\"\n");
        // The parent's own value is 8 so that the 1 found in the child below can only come from
        // the call. TESSDATA_PREFIX is cleared so that the tessdata folder next to the program
        // decides.
        qputenv("OMP_NUM_THREADS", "8");
        qunsetenv("TESSDATA_PREFIX");
        QDir(dir.path()).mkpath(QStringLiteral("tessdata"));
        const Call call = recognize(program);
        // Removed before the checks, since a failing check returns at once and the folder would
        // then change what later tests see.
        QDir(file(QStringLiteral("tessdata"))).removeRecursively();

        QCOMPARE(call.result.error, QString());
        QVERIFY(!call.result.cancelled);
        QCOMPARE(call.result.blocks.size(), size_t(1));
        QCOMPARE(call.result.blocks[0].text, QStringLiteral("Слово"));
        QCOMPARE(call.result.blocks[0].lines[0].words[0].confidence, 93.f);
        // Two reports remain of all that output. The line written in two pieces is joined, 150
        // becomes 100, and the warning, the percent given as text and the unfinished last line are
        // passed over without an error.
        QCOMPARE(
            call.progress, (QList<QPair<int, QString>> { { 10, "Первый" }, { 100, "Конец" } }));

        const QStringList args
            = QString::fromUtf8(testsupport::readAll(file(QStringLiteral("args.txt"))))
                  .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(args.size(), 7);
        QCOMPARE(args.at(0), QStringLiteral("--qorl-ocr-page"));
        // A grey page goes as raw grey bytes.
        QCOMPARE(QFileInfo(args.at(1)).fileName(), QStringLiteral("page.pgm"));
        QCOMPARE(QFileInfo(args.at(2)).fileName(), QStringLiteral("result.json"));
        QCOMPARE(QFileInfo(args.at(1)).path(), QFileInfo(args.at(2)).path());
        QVERIFY(QFileInfo(args.at(1)).path().startsWith(QDir::tempPath() + "/qorl-ocr-"));
        // Page, zoom, page height and languages. The zoom 300 / 72 is written with enough digits
        // to read back as the same double.
        QCOMPARE(args.mid(3), QStringList({ "0", "4.166666666666667", "842", "rus+eng" }));
        // The folder went with the call.
        QVERIFY(!QFileInfo::exists(QFileInfo(args.at(1)).path()));

        // P5 marks a binary PGM file. The copy is named .png, so the format is given by hand when
        // it is loaded.
        QVERIFY(testsupport::readAll(file(QStringLiteral("seen.png"))).startsWith("P5"));
        const QImage seen(file(QStringLiteral("seen.png")), "PGM");
        QCOMPARE(seen.size(), QSize(120, 80));
        QCOMPARE(seen.format(), QImage::Format_Grayscale8);
        QCOMPARE(qGray(seen.pixel(5, 5)), 255);

        const QByteArray env = testsupport::readAll(file(QStringLiteral("env.txt")));
        // The line feeds on both sides pin down the whole variable; without them a longer name or
        // value could match too.
        QVERIFY(env.contains("\nOMP_THREAD_LIMIT=1\n"));
        QVERIFY(env.contains("\nOMP_NUM_THREADS=1\n"));
        QVERIFY(
            env.contains("\nTESSDATA_PREFIX=" + file(QStringLiteral("tessdata")).toUtf8() + "\n"));
        QVERIFY(env.contains("\nHOME=")); // the rest of the environment comes along
    }

    // A page in colour keeps its colours: it goes as a PNG.
    void colourPageGoesAsPng()
    {
        const QString program = script(QStringLiteral("colour"),
            "printf '%s\\n' \"$2\" > \"$D/colour-path.txt\"\n"
            "cp \"$2\" \"$D/colour.png\"\n"
            "cp \"$D/good.json\" \"$3\"\n");
        QImage picture = pagePicture();
        // A single coloured pixel is enough to switch the page from PGM to PNG, and PNG gives it
        // back unchanged.
        picture.setPixel(3, 3, qRgb(200, 20, 20));
        const Call call = recognize(program, 20000, {}, 0, picture);
        QCOMPARE(call.result.error, QString());
        QCOMPARE(QFileInfo(QString::fromUtf8(
                               testsupport::readAll(file(QStringLiteral("colour-path.txt"))))
                               .trimmed())
                     .fileName(),
            QStringLiteral("page.png"));
        const QImage seen(file(QStringLiteral("colour.png")), "PNG");
        QCOMPARE(seen.pixel(3, 3), qRgb(200, 20, 20));
    }

    void languageDataFolder_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QByteArray>("inherited");
        QTest::addColumn<QByteArray>("expected"); // empty: not set
        QTest::newRow("no folder") << false << QByteArray() << QByteArray();
        QTest::newRow("inherited wins")
            << true << QByteArray("/elsewhere") << QByteArray("/elsewhere");
    }

    void languageDataFolder()
    {
        QFETCH(bool, folder);
        QFETCH(QByteArray, inherited);
        QFETCH(QByteArray, expected);
        if (folder)
            QDir(dir.path()).mkpath(QStringLiteral("tessdata"));
        if (inherited.isEmpty())
            qunsetenv("TESSDATA_PREFIX");
        else
            qputenv("TESSDATA_PREFIX", inherited);
        const QString program
            = script(QStringLiteral("env"), "env > \"$D/env2.txt\"\ncp \"$D/good.json\" \"$3\"\n");
        const Call call = recognize(program);
        // The variable and the folder are cleaned up before the first check, because a failing
        // check would return and leave both to the tests that follow.
        qunsetenv("TESSDATA_PREFIX");
        QDir(file(QStringLiteral("tessdata"))).removeRecursively();
        QCOMPARE(call.result.error, QString());
        const QByteArray env = testsupport::readAll(file(QStringLiteral("env2.txt")));
        if (expected.isEmpty())
            QVERIFY(!env.contains("TESSDATA_PREFIX="));
        else
            QVERIFY(env.contains("\nTESSDATA_PREFIX=" + expected + "\n"));
    }

    void failures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("timeoutMs");
        QTest::addColumn<QString>("error");
        // This child never ends by itself. Getting the bad answer message instead of the time-out
        // one shows that the cap on output stopped it. The exec replaces the shell, so a kill hits
        // the program and not just its parent.
        QTest::newRow("endless line") << QByteArray(
            "exec python3 -c 'import sys\nwhile True: sys.stdout.write(\"x\" * 4096)'")
                                      << 20000 << kBadAnswer;
        // A clean exit and a valid answer file do not make up for the overlong line.
        QTest::newRow("70,000 bytes without a line feed, then exit 0")
            << QByteArray("head -c 70000 /dev/zero | tr '\\0' x\ncp \"$D/good.json\" \"$3\"")
            << 20000 << kBadAnswer;
        // Lines of three bytes stay far below the limit for one line, so it is the total that
        // stops this child, after roughly 350,000 of them.
        QTest::newRow("more than 1 MiB of lines")
            << QByteArray("exec python3 -c 'while True: print(\"{}\")'") << 20000 << kBadAnswer;
        // The message names whole seconds, rounded down: 1500 ms reads as 1 and 2500 ms as 2.
        QTest::newRow("sleep past the time-out")
            << QByteArray("exec sleep 30") << 1500
            << QStringLiteral("Превышено время распознавания страницы (1 с). Страница пропущена.");
        QTest::newRow("time-out of 2.5 s")
            << QByteArray("exec sleep 30") << 2500
            << QStringLiteral("Превышено время распознавания страницы (2 с). Страница пропущена.");
        QTest::newRow("wrong schema")
            << QByteArray("printf '{\"schema\":2,\"page\":0,\"blocks\":[]}' > \"$3\"") << 20000
            << kBadResult;
        // The answer is well formed but speaks of page 1 while page 0 was asked for, so it must
        // not be applied.
        QTest::newRow("other page")
            << QByteArray("sed 's/\"page\":0/\"page\":1/' \"$D/good.json\" > \"$3\"") << 20000
            << kBadResult;
        QTest::newRow("not json") << QByteArray("echo hello > \"$3\"") << 20000 << kBadResult;
        QTest::newRow("no result file") << QByteArray("exit 0") << 20000 << kNoResult;
        QTest::newRow("result is a folder") << QByteArray("mkdir \"$3\"") << 20000 << kNoResult;
        // Opening a pipe that has no writer would block, so it has to be refused as no regular
        // file before anything tries to read it.
        QTest::newRow("result is a pipe") << QByteArray("mkfifo \"$3\"") << 20000 << kNoResult;
        // The child's error text is trimmed and put after the message. With a silent child the
        // message just ends in the space, as the next row shows.
        QTest::newRow("exit 4 with an error line")
            << QByteArray(
                   "echo '{\"percent\":5,\"stage\":\"a\"}'\necho '  Нет языка rus  ' >&2\nexit 4")
            << 20000
            << QStringLiteral(
                   "Процесс OCR завершился с ошибкой (4). Страница не изменена. Нет языка rus");
        QTest::newRow("exit 4 silently")
            << QByteArray("exit 4") << 20000
            << QStringLiteral("Процесс OCR завершился с ошибкой (4). Страница не изменена. ");
        // On Unix the code after a crash is the signal number, 11 for SIGSEGV. The valid answer
        // written before the crash is not used.
        QTest::newRow("crash after progress")
            << QByteArray("echo '{\"percent\":50,\"stage\":\"a\"}'\ncp \"$D/good.json\" \"$3\"\n"
                          "kill -SEGV $$")
            << 20000
            << QStringLiteral("Процесс OCR завершился с ошибкой (11). Страница не изменена. ");
    }

    void failures()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, timeoutMs);
        QFETCH(QString, error);
        const Call call = recognize(script(QStringLiteral("failing"), body), timeoutMs);
        QCOMPARE(call.result.error, error);
        QVERIFY(call.result.blocks.empty());
        QVERIFY(!call.result.cancelled);
        // Only the time-out rows are timed. The 4 extra seconds leave room for starting and
        // killing the child, yet stay far below the 30 seconds it would sleep.
        if (error.startsWith(QStringLiteral("Превышено")))
            QVERIFY2(call.ms < timeoutMs + 4000, qPrintable(QString::number(call.ms)));
    }

    void errorTailKeepsTheLastBytes()
    {
        // The letter takes two bytes in UTF-8, so 10,000 bytes come before the last line. That
        // line has 33 bytes, which leaves 4063 of the last 4096 for the letters: an odd number, so
        // a plain cut would split one.
        const Call call = recognize(script(QStringLiteral("chatty"),
            "python3 -c 'import sys; sys.stderr.write(\"ж\" * 5000)'\necho ' последняя строка' "
            ">&2\nexit 5"));
        const QString prefix
            = QStringLiteral("Процесс OCR завершился с ошибкой (5). Страница не изменена. ");
        QVERIFY(call.result.error.startsWith(prefix));
        const QString tail = call.result.error.mid(prefix.size());
        QVERIFY(tail.endsWith(QStringLiteral("последняя строка")));
        QVERIFY(tail.toUtf8().size() <= 4096);
        // Half a letter at the cut would be decoded as a replacement character, so it has to be
        // dropped instead.
        QVERIFY(!tail.contains(QChar::ReplacementCharacter));
    }

    void resultSizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("error");
        // 32 × 1024 × 1024 bytes; the limit itself is still accepted.
        QTest::newRow("exactly 32 MiB") << qint64(33554432) << QString();
        QTest::newRow("one byte more") << qint64(33554433) << kNoResult;
    }

    void resultSizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(QString, error);
        // A valid answer padded with spaces to the size, which JSON allows.
        QByteArray bytes = answer();
        bytes.append(QByteArray(size - bytes.size(), ' '));
        writeFile(QStringLiteral("big.json"), bytes);
        const Call call = recognize(script(QStringLiteral("big"), "cp \"$D/big.json\" \"$3\""));
        // Removed before the checks so that a failure does not leave 32 MiB in the folder for the
        // rest of the run.
        QFile::remove(file(QStringLiteral("big.json")));
        QCOMPARE(call.result.error, error);
        QCOMPARE(call.result.blocks.size(), size_t(error.isEmpty() ? 1 : 0));
    }

    void cancelKillsTheChild()
    {
        const QString pidFile = file(QStringLiteral("pid"));
        QFile::remove(pidFile);
        // The process number is written before the progress line, so the file is there when the
        // cancel comes. The exec keeps the same number for the sleep.
        const QString program = script(QStringLiteral("cancel"),
            "echo $$ > \"$D/pid\"\necho '{\"percent\":20,\"stage\":\"a\"}'\nexec sleep 30");
        const Call call = recognize(program, 60000, [](int percent) { return percent == 20; });
        QVERIFY(call.result.cancelled);
        QVERIFY(call.result.error.isEmpty());
        QVERIFY(call.result.blocks.empty());
        // Neither the 30 second sleep nor the 60 second time-out can end the call this early; only
        // the cancel can.
        QVERIFY2(call.ms < 5000, qPrintable(QString::number(call.ms)));
        const qint64 pid = testsupport::readAll(pidFile).trimmed().toLongLong();
        // An unreadable file gives 0, and kill() with 0 would ask about the test's own process
        // group.
        QVERIFY(pid > 0);
        QVERIFY(processGone(pid));
    }

    void cancelBeforeTheStartRunsNothing()
    {
        const QString marker = file(QStringLiteral("ran"));
        QFile::remove(marker);
        // Already set when the call starts, so the script must not run at all. The marker file
        // would give it away.
        std::atomic<bool> cancel { true };
        const OcrProcess::Result r
            = OcrProcess::recognizeSearchable(script(QStringLiteral("never"), "touch \"$D/ran\""),
                pagePicture(), 0, 4, 842, QStringLiteral("eng"), cancel, {}, 20000);
        QVERIFY(r.cancelled);
        QVERIFY(r.error.isEmpty());
        QVERIFY(!QFile::exists(marker));
    }

    void unusableStart_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<bool>("nullImage");
        QTest::addColumn<QString>("error");
        QTest::newRow("no program")
            << QString() << false << QStringLiteral("Фоновый процесс OCR не настроен.");
        // The program is a real one here, so the null picture is the one thing that can fail.
        QTest::newRow("no picture")
            << QStringLiteral("/bin/true") << true
            << QStringLiteral("Не удалось подготовить временное изображение "
                              "OCR. Проверьте свободное место.");
        // No process ever ran, so there is no exit code to show and the message carries -1.
        QTest::newRow("program missing")
            << QStringLiteral("/nonexistent/qorl-quillop") << false
            << QStringLiteral("Процесс OCR завершился с ошибкой (-1). Страница не изменена. ");
    }

    void unusableStart()
    {
        QFETCH(QString, program);
        QFETCH(bool, nullImage);
        QFETCH(QString, error);
        const Call call = recognize(program, 20000, {}, 0, nullImage ? QImage() : pagePicture());
        QCOMPARE(call.result.error, error);
        QVERIFY(call.result.blocks.empty());
    }

    void noFolderIsLeftBehind()
    {
        // A temporary folder of this test's own: other tests running beside
        // it make their own working folders in the shared one.
        QTemporaryDir own;
        QVERIFY(own.isValid());
        const QByteArray previous = qgetenv("TMPDIR");
        // QDir::tempPath() follows TMPDIR on Unix, so the working folders of the next two runs are
        // made in here.
        qputenv("TMPDIR", QFile::encodeName(own.path()));
        // One run ends with an exit failure and the other is killed at the time-out; both paths
        // have to remove their folder.
        recognize(script(QStringLiteral("quick"), "exit 3"));
        recognize(script(QStringLiteral("slow"), "exec sleep 30"), 1000);
        const QStringList left = QDir(own.path()).entryList({ QStringLiteral("qorl-ocr-*") });
        // A null value means that the variable was not set, so it is removed again rather than set
        // to nothing. The comparison comes last so that a failure cannot skip this.
        if (previous.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", previous);
        QCOMPARE(left, QStringList());
    }
};

// The pictures are plain QImage objects, so no GUI application and no display are needed.
QTEST_GUILESS_MAIN(TestOcrProcess)
#include "tst_ocrprocess.moc"
