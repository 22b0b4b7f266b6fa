// The optional layout model beside the program. This test is built into a
// folder of its own: the model it lays beside itself would otherwise be
// found by every window the other tests open at the same time.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/layoutmodelpart.h"
#include "ocr/layoutdetector.h"

#include <QtTest>
#include <QtWidgets>

class TestLayoutModel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
        qApp->setProperty("uiLanguage", "ru");
        // The model runs on the ONNX Runtime library beside the programs.
        const QString runtime = QStringLiteral("libonnxruntime.so.1");
        const QString here = QCoreApplication::applicationDirPath() + '/' + runtime;
        if (!QFileInfo::exists(here))
            QVERIFY(QFile::link(qEnvironmentVariable("QORL_BIN_DIR") + '/' + runtime, here));
    }

    // Loaded by a normal start, not by a dialog-only one; without it
    // nothing is said.
    void layoutModelBesideTheProgram()
    {
        const QString target = QCoreApplication::applicationDirPath() + "/layout.onnx";
        QFile::remove(target);
        {
            MainWindow window;
            QVERIFY(!window.layoutModel()->model().isLoaded());
            QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Готово"));
        }
        QVERIFY(QFile::copy(
            qEnvironmentVariable("QORL_SOURCE_DIR") + "/tests/data/layout/postnms.onnx", target));
        const struct Remove {
            QString path;
            ~Remove() { QFile::remove(path); }
        } remove { target };
        qApp->setProperty("qorlShellDialogMode", true);
        {
            MainWindow window;
            QVERIFY(!window.layoutModel()->model().isLoaded());
        }
        qApp->setProperty("qorlShellDialogMode", false);
        MainWindow window;
        QVERIFY(window.layoutModel()->model().isLoaded());
        QCOMPARE(
            window.chrome().statusLabel->text(), QStringLiteral("Layout модель загружена: layout.onnx"));
    }
};

QTEST_MAIN(TestLayoutModel)
#include "tst_layoutmodel.moc"
