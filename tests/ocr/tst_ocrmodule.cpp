// The recognition libraries load on the first recognition and not before:
// the program starts without them, a module that cannot be loaded gives the
// user's message and breaks nothing, and the first engine loads it.

#include "ocr/ocrengine.h"
#include "ocr/ocrmodule.h"
#include "ocr/ocrprocessprotocol.h"
#include "tests/support/testsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Whether a library whose file name holds `name` is mapped in this process.
bool mapped(const QByteArray &name)
{
    return testsupport::readAll(QStringLiteral("/proc/self/maps")).contains(name);
}

QImage word()
{
    QImage image(600, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(60);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QRect(0, 0, 600, 160), Qt::AlignCenter, QStringLiteral("module"));
    return image;
}

} // namespace

class TestOcrModule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void unloadableModule_data();
    void unloadableModule();
    void firstEngineLoadsModule();
    void programStartsWithoutRecognitionLibraries();
    void workerWithoutModule();

private:
    QTemporaryDir m_dir;
};

void TestOcrModule::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The engine's library is linked in; the recogniser must not be.
    QVERIFY(!OcrModule::isLoaded());
    QVERIFY(!mapped("libtesseract"));
    QVERIFY(!mapped("liblept"));
    QVERIFY(QFileInfo::exists(OcrModule::libraryPath()));
}

void TestOcrModule::unloadableModule_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("not a library") << "text";
    QTest::newRow("no entry point") << "foreign";
}

void TestOcrModule::unloadableModule()
{
    QFETCH(QString, kind);
    QString path = m_dir.filePath(QStringLiteral("libqorl-ocrengine-%1.so").arg(kind));
    if (kind == QLatin1String("text")) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a shared object\n");
    } else if (kind == QLatin1String("foreign")) {
        // A real library of this program's folder with no recogniser in it.
        path = QDir(testsupport::binDir()).filePath(QStringLiteral("libpdfium.so"));
        QVERIFY(QFileInfo::exists(path));
    }
    OcrModule::setLibraryPath(path);

    OcrEngine engine;
    QVERIFY(!engine.init(QStringLiteral("eng")));
    const QString message = engine.initError();
    QVERIFY2(message.contains(QFileInfo(path).fileName()), qPrintable(message));
    QVERIFY2(
        message.startsWith(QStringLiteral("Распознавание текста недоступно")), qPrintable(message));
    QVERIFY(!OcrModule::isLoaded());
    QString direct;
    QVERIFY(!OcrModule::createRecognizer(&direct));
    QCOMPARE(direct, message);

    // The engine that did not start answers as any engine that is not ready.
    QVERIFY(engine.recognizeText(word()).isEmpty());
    QVERIFY(engine.recognizePage(word(), 0, 1.0, 160, OcrEngine::Output::Searchable).empty());
    QVERIFY(engine.recognizeCell(word(), 1.0, false).empty());
    QVERIFY(!mapped("libtesseract"));
    OcrModule::setLibraryPath(QString());
}

void TestOcrModule::firstEngineLoadsModule()
{
    OcrEngine engine;
    QVERIFY(engine.init(QStringLiteral("eng")));
    QVERIFY(engine.initError().isEmpty());
    QVERIFY(OcrModule::isLoaded());
    QVERIFY(mapped("libqorl-ocrengine.so"));
    QVERIFY(mapped("libtesseract"));
    QCOMPARE(engine.recognizeText(word()), QStringLiteral("module"));
    // Language data missing is not the module's failure: each command words
    // that itself.
    QVERIFY(!engine.init(QStringLiteral("qorlnone")));
    QVERIFY(engine.initError().isEmpty());
}

// The dynamic loader's own account of a start that ends before any
// recognition: the worker switch with too few arguments.
void TestOcrModule::programStartsWithoutRecognitionLibraries()
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
    child.setProcessEnvironment(env);
    child.start(QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-quillop")),
        { QString::fromLatin1(OcrProcessProtocol::kWorkerSwitch), QStringLiteral("x") });
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitCode(), int(OcrProcessProtocol::ExitBadArguments));
    const QByteArray log = child.readAllStandardError();
    QVERIFY2(log.contains("libQt6Core"), log.left(2000).constData());
    QVERIFY(!log.contains("libtesseract"));
    QVERIFY(!log.contains("liblept"));
    QVERIFY(!log.contains("libqorl-ocrengine"));
}

// A program whose folder lacks the module: the page worker ends with the
// set-up failure and the user's message, and writes no result.
void TestOcrModule::workerWithoutModule()
{
    const QString folder = m_dir.filePath(QStringLiteral("bare"));
    QVERIFY(QDir().mkpath(folder));
    const QString program = QDir(folder).filePath(QStringLiteral("qorl-worker"));
    QVERIFY(
        QFile::copy(QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-worker")), program));
    const QString picture = m_dir.filePath(QStringLiteral("page.png"));
    QVERIFY(word().save(picture));
    const QString result = m_dir.filePath(QStringLiteral("result.json"));
    const testsupport::ToolResult run = testsupport::run(program,
        { QString::fromLatin1(OcrProcessProtocol::kWorkerSwitch), picture, result,
            QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("160"),
            QStringLiteral("eng") },
        60000);
    QVERIFY(run.started);
    QCOMPARE(run.exitCode, int(OcrProcessProtocol::ExitEngineInit));
    const QString err = QString::fromUtf8(run.err);
    QVERIFY2(err.contains(QStringLiteral("Распознавание текста недоступно"))
            && err.contains(QStringLiteral("libqorl-ocrengine.so")),
        qPrintable(err));
    QVERIFY(!QFileInfo::exists(result));
}

QTEST_MAIN(TestOcrModule)
#include "tst_ocrmodule.moc"
