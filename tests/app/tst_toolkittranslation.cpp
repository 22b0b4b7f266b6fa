// The toolkit's own texts (standard buttons, the file dialog) follow the
// interface language, including a change of language while dialogs are open.

#include "app/toolkittranslation.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// The box is built anew on each call, so its button takes the text of the catalogue installed at
// that moment.
QString cancelText()
{
    QDialogButtonBox box(QDialogButtonBox::Cancel);
    return box.button(QDialogButtonBox::Cancel)->text();
}

} // namespace

class TestToolkitTranslation : public QObject
{
    Q_OBJECT
private slots:
    void catalogueOfEachLanguage_data()
    {
        // "installed" is the expected return value. It is false for English and for an unknown
        // code, where the toolkit's built-in "Cancel" shows. Rows share one process, so "en" after
        // "zh" also proves that the Chinese catalogue no longer applies.
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QString>("cancel");
        QTest::newRow("ru") << "ru" << true << QStringLiteral("Отмена");
        QTest::newRow("de") << "de" << true << QStringLiteral("Abbrechen");
        QTest::newRow("uk") << "uk" << true << QStringLiteral("Скасувати");
        // Bare codes whose catalogues carry a region.
        QTest::newRow("pt") << "pt" << true << QStringLiteral("Cancelar");
        QTest::newRow("zh") << "zh" << true << QStringLiteral("取消");
        QTest::newRow("en") << "en" << false << QStringLiteral("Cancel");
        QTest::newRow("made-up") << "xx" << false << QStringLiteral("Cancel");
    }
    void catalogueOfEachLanguage()
    {
        QFETCH(QString, language);
        QFETCH(bool, installed);
        QFETCH(QString, cancel);
        // The Russian catalogue stands for the whole set here; rows that expect no catalogue pass
        // without it.
        QVERIFY2(!installed
                || QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                    + QStringLiteral("/qtbase_ru.qm")),
            "the toolkit's catalogues are missing (scripts/setup.sh installs them)");
        QCOMPARE(installToolkitTranslation(language), installed);
        QCOMPARE(cancelText(), cancel);
    }

    void openDialogsFollowTheLanguage()
    {
        qApp->setProperty("uiLanguage", QStringLiteral("ru"));
        followUiLanguageInToolkitTexts();
        // The second call checks that repeated setup does no harm to the results below.
        followUiLanguageInToolkitTexts();

        QMessageBox box(QMessageBox::Question, QStringLiteral("t"), QStringLiteral("q"),
            QMessageBox::Save | QMessageBox::Cancel);
        QFileDialog files;
        // A native dialog has no child widgets to search, so the label exists only in Qt's own
        // dialog, and the option must come before findChild.
        files.setOption(QFileDialog::DontUseNativeDialog);
        auto *lookIn = files.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        QVERIFY(lookIn);
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Отмена"));
        QCOMPARE(box.button(QMessageBox::Save)->text(), QStringLiteral("Сохранить"));
        QVERIFY2(!lookIn->text().startsWith(QLatin1String("Look in")), qPrintable(lookIn->text()));

        qApp->setProperty("uiLanguage", QStringLiteral("de"));
        // Open widgets learn of a new language through events, so the first check polls while the
        // event loop runs. Once Cancel has changed, Save in the same box can be compared directly.
        QTRY_COMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Abbrechen"));
        QCOMPARE(box.button(QMessageBox::Save)->text(), QStringLiteral("Speichern"));

        qApp->setProperty("uiLanguage", QStringLiteral("en"));
        QTRY_COMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancel"));
        // The file dialog is a separate window and may be updated later than the box, so it is
        // polled by itself.
        QTRY_VERIFY(lookIn->text().startsWith(QLatin1String("Look in")));
    }
};

QTEST_MAIN(TestToolkitTranslation)
#include "tst_toolkittranslation.moc"
