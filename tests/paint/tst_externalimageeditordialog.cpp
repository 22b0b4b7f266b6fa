// The round trip of a page picture through an outside PNG editor, driven
// offscreen: a fake editor (a launcher entry running a script that negates
// the picture with ImageMagick and renames the result over the file), saves
// written by the test itself, the limits of the background read, and
// cancelling.

#include "app/dialogkit.h"
#include "paint/externalimageeditordialog.h"
#include "tests/support/xdgtestfolders.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

namespace {

const QString kPreparing = QStringLiteral("Подготовка PNG...");
const QString kWaiting = QStringLiteral(
    "Ожидаем сохранения изменений. Завершение процесса само по себе не заменяет страницу.");
const QString kNoChanges
    = QStringLiteral("Сохранённых изменений пока нет. Сохраните PNG в редакторе.");
const QString kChanging = QStringLiteral("Файл изменяется. Ожидаем завершения сохранения...");
const QString kChecking = QStringLiteral("Проверяем, что сохранение PNG завершено...");
const QString kConfirmed = QStringLiteral(
    "Изменения сохранены. Проверьте предпросмотр и примените результат к странице.");
const QString kUnavailable
    = QStringLiteral("PNG пока недоступен, не полностью сохранён или превышает лимит 50 Мп / "
                     "128 МБ. Ожидаем корректный файл...");

// The status line is the last subtitle label of the dialog.
QLabel *statusLabel(QDialog &dialog)
{
    const QList<QLabel *> labels = dialog.findChildren<QLabel *>(QStringLiteral("DialogSubtitle"));
    return labels.isEmpty() ? nullptr : labels.last();
}

QString statusOf(QDialog &dialog)
{
    QLabel *l = statusLabel(dialog);
    return l ? l->text() : QString();
}

QPushButton *applyButton(QDialog &dialog)
{
    return dialog.findChild<QPushButton *>(QStringLiteral("ApplyPageImage"));
}

QAbstractButton *cancelButton(QDialog &dialog)
{
    auto *box = dialog.findChild<QDialogButtonBox *>();
    for (QAbstractButton *button : box->buttons()) {
        if (box->buttonRole(button) == QDialogButtonBox::RejectRole)
            return button;
    }
    return nullptr;
}

QString pngPathOf(QDialog &dialog)
{
    const QString prefix = QStringLiteral("Временный файл: ");
    for (QLabel *l : dialog.findChildren<QLabel *>(QStringLiteral("DialogHint"))) {
        if (l->text().startsWith(prefix))
            return l->text().mid(prefix.size());
    }
    return QString();
}

// Every status the dialog shows, in order, sampled often enough for the
// statuses that last until the next one-second poll.
class StatusLog : public QObject
{
public:
    explicit StatusLog(QDialog &dialog)
        : m_dialog(dialog)
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { sample(); });
        m_timer.start(5);
        sample();
    }
    const QStringList &statuses() const { return m_statuses; }

    // True when `expected` occurs in the log in this order (others between).
    bool containsInOrder(const QStringList &expected) const
    {
        int at = 0;
        for (const QString &status : m_statuses) {
            if (at < expected.size() && status == expected.at(at))
                ++at;
        }
        return at == expected.size();
    }

private:
    void sample()
    {
        const QString status = statusOf(m_dialog);
        if (m_statuses.isEmpty() || m_statuses.last() != status)
            m_statuses << status;
    }
    QDialog &m_dialog;
    QTimer m_timer;
    QStringList m_statuses;
};

QImage gradient(int width, int height, int seed)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 2 + seed) % 256, (y * 3 + seed) % 256, (x + y) % 256));
    }
    return image;
}

QByteArray pngBytes(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void overwrite(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Pixel values only: an editor may tag its PNG with a colour space, which
// QImage's own comparison would count as a difference.
bool samePixels(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return false;
    for (int row = 0; row < x.height(); ++row) {
        for (int column = 0; column < x.width(); ++column) {
            if (x.pixel(column, row) != y.pixel(column, row))
                return false;
        }
    }
    return true;
}

// A picked program that starts and ends at once, for tests that save the
// file themselves.
ImageEditorApplication idleEditor()
{
    ImageEditorApplication app;
    QString error;
    if (!imageEditorFromProgram(
            QStandardPaths::findExecutable(QStringLiteral("true")), &app, &error))
        qWarning("no program \"true\": %s", qPrintable(error));
    return app;
}

// Answers the cancel question with `answer`, recording what it asked.
struct QuestionAnswerer {
    QMessageBox::StandardButton answer = QMessageBox::No;
    int asked = 0;
    QString title;
    QString text;
    DialogRunner previous;

    explicit QuestionAnswerer(QMessageBox::StandardButton a)
        : answer(a)
    {
        previous = setDialogRunner([this](QDialog &dialog) {
            ++asked;
            auto *box = qobject_cast<QMessageBox *>(&dialog);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            box->show();
            box->button(answer)->click();
        });
    }
    ~QuestionAnswerer() { setDialogRunner(previous); }
};

} // namespace

class TestExternalImageEditorDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        qApp->setProperty("uiLanguage", QStringLiteral("ru"));
        QVERIFY(m_files.isValid());
    }

    // The whole trip through a fake editor found as a desktop application,
    // with a temporary folder and an Exec argument full of quotes and "$(...)".
    void roundTripThroughFakeEditor()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty())
            QSKIP("ImageMagick's convert is not installed");
        XdgTestFolders xdg;
        QTemporaryDir work;
        const QString oldCwd = QDir::currentPath();
        const QByteArray oldTmp = qgetenv("TMPDIR");
        const auto restore = qScopeGuard([&] {
            QDir::setCurrent(oldCwd);
            qputenv("TMPDIR", oldTmp);
        });
        QVERIFY(QDir::setCurrent(work.path()));
        const QString tmp = xdg.path(QStringLiteral("tmp it's \"q\" $(touch x)"));
        QVERIFY(QDir().mkpath(tmp));
        qputenv("TMPDIR", QFile::encodeName(tmp));

        const QString record = xdg.path(QStringLiteral("arguments"));
        const QString script = QStringLiteral("my tools/fake editor.sh");
        xdg.writeNegatingEditor(QStringLiteral("fake-editor"), "Фальшивый редактор", script,
            "--title \"it's \\\\\"q\\\\\" \\\\$(touch x)\"", record);
        const QList<ImageEditorApplication> apps = pngApplications();
        QCOMPARE(apps.size(), 1);

        const QImage page = gradient(120, 90, 7);
        ExternalImageEditorDialog dialog(page, apps.first());
        QCOMPARE(statusOf(dialog), kPreparing);
        QCOMPARE(
            dialog.windowTitle(), QStringLiteral("Редактирование страницы в Фальшивый редактор"));
        const QString pngPath = pngPathOf(dialog);
        QVERIFY2(pngPath.startsWith(tmp + QLatin1Char('/')), qPrintable(pngPath));
        QVERIFY(pngPath.endsWith(QStringLiteral("/page.png")));
        StatusLog log(dialog);
        dialog.show();

        // The log samples the status: it is waited for, so the last state
        // reached is in it before it is read.
        QTRY_VERIFY_WITH_TIMEOUT(log.statuses().contains(kConfirmed), 30000);
        QVERIFY2(log.containsInOrder(
                     { kPreparing, kWaiting, kNoChanges, kChanging, kChecking, kConfirmed }),
            qPrintable(log.statuses().join(QLatin1Char('\n'))));
        QVERIFY(!log.statuses().contains(kUnavailable));
        QVERIFY(applyButton(dialog)->isEnabled());

        QImage negated = page;
        negated.invertPixels();
        auto *preview
            = dialog.findChild<QFrame *>(QStringLiteral("PreviewCard"))->findChild<QLabel *>();
        const QImage shown = preview->pixmap().toImage();
        QVERIFY(!shown.isNull());
        const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
        const QColor expected
            = negated.scaled(shown.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)
                  .pixelColor(shown.width() / 2, shown.height() / 2);
        QVERIFY2(qAbs(centre.red() - expected.red()) <= 3
                && qAbs(centre.green() - expected.green()) <= 3
                && qAbs(centre.blue() - expected.blue()) <= 3,
            qPrintable(centre.name() + QLatin1Char(' ') + expected.name()));

        QTest::mouseClick(applyButton(dialog), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(dialog.QDialog::result(), int(QDialog::Accepted), 10000);
        QVERIFY(samePixels(dialog.result, negated));

        QFile args(record);
        QVERIFY(args.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
            QStringList({ "--title", "it's \"q\" $(touch x)", pngPath }));
        for (const QString &dir : { work.path(), tmp, QFileInfo(pngPath).absolutePath(),
                 QFileInfo(xdg.path(script)).absolutePath(), xdg.path(QString()) })
            QVERIFY2(!QFileInfo::exists(dir + QStringLiteral("/x")), qPrintable(dir));
    }

    // Saves written in place: content equal to the original is no change, a
    // half-written file is not yet available, a complete one is confirmed.
    // Then an editor that renames a new file over "page.png" while the old
    // one is still open: the watch follows the new file, so a later write is
    // noticed at once, not only by the next poll.
    void savesInPlaceAndByRenaming()
    {
        ExternalImageEditorDialog dialog(gradient(64, 48, 1), idleEditor());
        const QString pngPath = pngPathOf(dialog);
        QVERIFY(!pngPath.isEmpty());
        const QByteArray original = [&] {
            QFile f(pngPath);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }();
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), kNoChanges, 10000);

        {
            StatusLog log(dialog);
            overwrite(pngPath, original);
            QTRY_VERIFY_WITH_TIMEOUT(log.containsInOrder({ kChanging, kNoChanges }), 10000);
            QVERIFY(!applyButton(dialog)->isEnabled());
        }

        const QImage second = gradient(64, 48, 90);
        const QByteArray secondBytes = pngBytes(second);
        overwrite(pngPath, secondBytes.left(secondBytes.size() / 2));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), kUnavailable, 10000);
        QVERIFY(!applyButton(dialog)->isEnabled());
        overwrite(pngPath, secondBytes);
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), kConfirmed, 10000);
        QVERIFY(applyButton(dialog)->isEnabled());

        QFile held(pngPath);
        QVERIFY(held.open(QIODevice::ReadOnly));
        {
            StatusLog log(dialog);
            QSaveFile renamed(pngPath);
            QVERIFY(renamed.open(QIODevice::WriteOnly));
            renamed.write(pngBytes(gradient(64, 48, 150)));
            QVERIFY(renamed.commit());
            QTRY_VERIFY_WITH_TIMEOUT(
                log.containsInOrder({ kChanging, kChecking, kConfirmed }), 10000);
        }

        auto *poll = dialog.findChild<QTimer *>(QStringLiteral("ExternalEditorPoll"));
        QVERIFY(poll);
        poll->stop();
        overwrite(pngPath, pngBytes(gradient(64, 48, 200)));
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), kChanging, 5000);
        QVERIFY(!applyButton(dialog)->isEnabled());
    }

    // A page that could not be rendered arrives as an empty picture: the
    // dialog says so, writes and launches nothing, and cancels at once.
    void pageNotRendered()
    {
        QuestionAnswerer answerer(QMessageBox::Yes);
        ExternalImageEditorDialog dialog(QImage(), idleEditor());
        dialog.show();
        QCoreApplication::processEvents();
        QCOMPARE(statusOf(dialog), QStringLiteral("Не удалось отрисовать страницу."));
        QVERIFY(pngPathOf(dialog).isEmpty());
        QVERIFY(!applyButton(dialog)->isEnabled());
        cancelButton(dialog)->click();
        QCOMPARE(answerer.asked, 0);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.QDialog::result(), int(QDialog::Rejected));
    }

    void cancelAfterLaunchAsks()
    {
        ExternalImageEditorDialog dialog(gradient(32, 32, 3), idleEditor());
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), kWaiting, 5000);
        {
            QuestionAnswerer no(QMessageBox::No);
            cancelButton(dialog)->click();
            QCOMPARE(no.asked, 1);
            QCOMPARE(no.title, QStringLiteral("Отменить замену страницы?"));
            QVERIFY(no.text.endsWith(QStringLiteral("\n\nОтменить замену?")));
            QVERIFY(dialog.isVisible());
            // Closing by the window's button is refused the same way.
            QVERIFY(!dialog.close());
            QCOMPARE(no.asked, 2);
        }
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog), kNoChanges, 5000);
        QuestionAnswerer yes(QMessageBox::Yes);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(yes.asked, 1);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.QDialog::result(), int(QDialog::Rejected));
    }

    void launchFailureCancelsAtOnce()
    {
        const ImageEditorApplication gone { QStringLiteral("Gone"),
            QStringLiteral("/nonexistent/gone.desktop"), false };
        QuestionAnswerer answerer(QMessageBox::No);
        ExternalImageEditorDialog dialog(gradient(32, 32, 3), gone);
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(statusOf(dialog),
            QStringLiteral("Не удалось открыть редактор: Не удалось запустить приложение для PNG "
                           "(код 00000000)."),
            5000);
        auto *poll = dialog.findChild<QTimer *>(QStringLiteral("ExternalEditorPoll"));
        QVERIFY(poll && !poll->isActive());
        cancelButton(dialog)->click();
        QCOMPARE(answerer.asked, 0);
        QVERIFY(!dialog.isVisible());
    }

    void readLimits_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size"); // empty: refused

        const QString dir = m_files.path() + QLatin1Char('/');
        const auto mono = [&](const QString &name, int width, int height) {
            QImage image(width, height, QImage::Format_Mono);
            image.fill(0);
            for (int x = 0; x < width; x += 3)
                image.setPixel(x, height / 2, 1);
            QVERIFY(image.save(dir + name, "PNG"));
        };
        // Pixel count: 8000 x 6250 is exactly the limit.
        mono(QStringLiteral("largest.png"), 8000, 6250);
        mono(QStringLiteral("row-more.png"), 8000, 6251);
        // File size: a small PNG followed by zeros (decoders stop at its end).
        const QByteArray small = pngBytes(gradient(16, 16, 5));
        for (const auto &[name, size] : { std::pair { "exact-size.png", 134217728LL },
                 std::pair { "byte-more.png", 134217729LL } }) {
            QFile f(dir + QLatin1String(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(small);
            QVERIFY(f.resize(size));
        }
        QFile truncated(dir + QStringLiteral("truncated.png"));
        QVERIFY(truncated.open(QIODevice::WriteOnly));
        truncated.write(small.left(small.size() - 20));
        truncated.close();
        QFile empty(dir + QStringLiteral("empty.png"));
        QVERIFY(empty.open(QIODevice::WriteOnly));
        empty.close();
        QVERIFY(gradient(16, 16, 5).save(dir + QStringLiteral("jpeg.png"), "JPEG"));

        QTest::newRow("8000 x 6250") << "largest.png" << QSize(8000, 6250);
        QTest::newRow("one row more") << "row-more.png" << QSize();
        QTest::newRow("exactly 128 MiB") << "exact-size.png" << QSize(16, 16);
        QTest::newRow("one byte more") << "byte-more.png" << QSize();
        QTest::newRow("truncated") << "truncated.png" << QSize();
        QTest::newRow("empty") << "empty.png" << QSize();
        QTest::newRow("not a PNG") << "jpeg.png" << QSize();
        QTest::newRow("missing") << "missing.png" << QSize();
    }
    void readLimits()
    {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const QString path = m_files.filePath(name);
        const ExternalImageEditorDialog::Snapshot snapshot
            = ExternalImageEditorDialog::readPng(path);
        if (size.isEmpty()) {
            QVERIFY(snapshot.sha256.isEmpty());
            QVERIFY(snapshot.image.isNull());
            return;
        }
        QCOMPARE(snapshot.image.size(), size);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCryptographicHash hash(QCryptographicHash::Sha256);
        QVERIFY(hash.addData(&f));
        QCOMPARE(snapshot.sha256, hash.result());
        // A one-bit picture stays one bit deep: the largest one costs a few
        // megabytes, not two hundred.
        if (name == QLatin1String("largest.png"))
            QCOMPARE(snapshot.image.depth(), 1);
    }

private:
    QTemporaryDir m_files;
};

QTEST_MAIN(TestExternalImageEditorDialog)
#include "tst_externalimageeditordialog.moc"
