// Signing records, mode names and default outputs, and the revocation
// policy: settings, time-outs, chain texts and the judgement of a
// revocation worker's run.

#include "platform/crypto/crypto.h"
#include "signing/revocationpolicy.h"
#include "signing/signatureservice.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTest>

// Drives the static functions of the signing service and the revocation policy with tables of
// inputs and compares the exact texts and numbers that come back. Qt Test pairs each slot with the
// `_data` slot of the same name and runs it once per row, so a new case is normally one more row.
// Nothing is signed here and no worker process is started: worker runs are filled in by hand. The
// one state shared between rows is the settings store, which the settings test empties before and
// after use.
class TestSigningRecords : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots. A QSettings built without arguments finds
    // its store through these two names, so they must be set before the settings test writes a
    // key.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
        QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    }

    // Modes travel as plain numbers and are cast in the test, which lets a row hold a number that
    // is no known mode.
    void defaultOutputPath_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        // The detached form appends to the whole name, so the reader can still see which file the
        // signature belongs to.
        QTest::newRow("detached keeps every suffix") << "act.final.pdf" << 0 << "act.final.pdf.sig";
        // Only the text after the last dot goes: act.final.pdf becomes act.final, then .p7m is
        // added.
        QTest::newRow("attached drops the last suffix") << "act.final.pdf" << 1 << "act.final.p7m";
        QTest::newRow("time-stamped") << "act.final.pdf" << 2 << "act.final.pdf.sig";
        QTest::newRow("stamped copy") << "act.final.pdf" << 3 << "act.final.pdf.sig";
        QTest::newRow("embedded") << "act.final.pdf" << 4 << "act.final.signed.pdf";
        // A number outside the known modes falls back to the detached naming and is not refused.
        QTest::newRow("unknown mode signs detached") << "act.pdf" << 9 << "act.pdf.sig";
        // Without its suffix the name ".pdf" is empty, so "document" stands in for it. Otherwise
        // the result would be a bare ".p7m".
        QTest::newRow("suffix only, attached") << ".pdf" << 1 << "document.p7m";
        QTest::newRow("suffix only, embedded") << ".pdf" << 4 << "document.signed.pdf";
        QTest::newRow("suffix only, detached") << ".pdf" << 0 << ".pdf.sig";
    }
    void defaultOutputPath()
    {
        QFETCH(QString, name);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        // The folder is put in front of both the input and the expected name, which shows that the
        // output lands beside the source file.
        const QString folder = QStringLiteral("/srv/docs");
        QCOMPARE(SignatureService::defaultOutputPath(
                     folder + QLatin1Char('/') + name, SignatureMode(mode)),
            folder + QLatin1Char('/') + expected);
    }

    void modeDisplayName_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0") << 0 << "Отделённая CMS/CAdES-BES (*.sig)";
        QTest::newRow("1") << 1 << "Присоединённая CMS/CAdES-BES (*.p7m)";
        QTest::newRow("2") << 2 << "CAdES-T со штампом времени";
        QTest::newRow("3") << 3 << "PDF со штампом + отделённая подпись";
        QTest::newRow("4") << 4 << "PDF со встроенной подписью";
        // Numbers just past either end of the known range, 5 and -1, get the neutral word instead
        // of an empty text.
        QTest::newRow("5") << 5 << "Подпись";
        QTest::newRow("-1") << -1 << "Подпись";
    }
    void modeDisplayName()
    {
        QFETCH(int, mode);
        QFETCH(QString, expected);
        QCOMPARE(SignatureService::modeDisplayName(SignatureMode(mode)), expected);
    }

    // Each known bit adds one text, and the texts are joined with "; ". Zero bits give the success
    // text.
    void chainStatusText_data()
    {
        QTest::addColumn<quint32>("bits");
        QTest::addColumn<QString>("expected");
        QTest::newRow("clean") << quint32(0) << "ключ доступен, цепочка доверия и отзыв проверены";
        // The bits are combined into one number, so the order they are written in is lost. The
        // texts follow a fixed order of their own, with revocation ahead of the failed check.
        QTest::newRow("revoked before unknown")
            << quint32(Crypto::RevocationUnknown | Crypto::Revoked)
            << "сертификат отозван; не удалось проверить отзыв на портале УЦ/CRL/OCSP";
        QTest::newRow("offline") << quint32(Crypto::RevocationUnknown | Crypto::OfflineRevocation)
                                 << "не удалось проверить отзыв на портале УЦ/CRL/OCSP; портал "
                                    "УЦ/CRL/OCSP недоступен";
        // Five bits at once pin that order: expired, incomplete chain, untrusted root, bad
        // signature, wrong usage.
        QTest::newRow("table order")
            << quint32(Crypto::NotValidForUsage | Crypto::NotSignatureValid | Crypto::UntrustedRoot
                   | Crypto::PartialChain | Crypto::NotTimeValid)
            << "срок действия сертификата/цепочки истёк; не построена цепочка доверия; корневой "
               "сертификат не доверенный; подпись сертификата/цепочки некорректна; сертификат не "
               "предназначен для подписи";
        // With no known bit to describe, the number itself is shown as eight hexadecimal digits,
        // so a failure never reads as success.
        QTest::newRow("unknown bit alone")
            << quint32(0x200) << "ошибка проверки цепочки 0x00000200";
        // As soon as one known bit has a text, the unknown bit is left out of the result.
        QTest::newRow("unknown bit beside a known one")
            << quint32(0x200 | Crypto::UntrustedRoot) << "корневой сертификат не доверенный";
    }
    void chainStatusText()
    {
        QFETCH(quint32, bits);
        QFETCH(QString, expected);
        QCOMPARE(RevocationPolicy::chainStatusText(bits), expected);
    }

    // Below 60000 the result is whole seconds, from there on whole minutes, both rounded down. So
    // 59999 gives 59 seconds and 150000 gives 2 minutes.
    void timeoutText_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<QString>("expected");
        // Zero is lifted to one second, so the text never speaks of a wait of 0 seconds.
        QTest::newRow("0") << 0 << "1 сек.";
        QTest::newRow("1999") << 1999 << "1 сек.";
        QTest::newRow("2000") << 2000 << "2 сек.";
        QTest::newRow("20000") << 20000 << "20 сек.";
        QTest::newRow("59999") << 59999 << "59 сек.";
        QTest::newRow("60000") << 60000 << "1 мин.";
        // One and a half minutes reads as 1 minute. The "too slow" row of the worker test expects
        // this same wording for the same 90000.
        QTest::newRow("90000") << 90000 << "1 мин.";
        QTest::newRow("119999") << 119999 << "1 мин.";
        QTest::newRow("150000") << 150000 << "2 мин.";
        QTest::newRow("600000") << 600000 << "10 мин.";
    }
    void timeoutText()
    {
        QFETCH(int, ms);
        QFETCH(QString, expected);
        QCOMPARE(RevocationPolicy::timeoutText(ms), expected);
    }

    // Time-outs are stored in seconds and returned in milliseconds. An invalid QVariant in the
    // stored column means that the key is not written at all.
    void settings_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QVariant>("expected");
        const QString mode = QStringLiteral("signing/revocationMode");
        const QString revocation = QStringLiteral("signing/revocationTimeoutSec");
        const QString sign = QStringLiteral("signing/signTimeoutSec");
        QTest::newRow("mode unset") << mode << QVariant() << QVariant("sign");
        QTest::newRow("mode search") << mode << QVariant("search") << QVariant("search");
        QTest::newRow("mode never") << mode << QVariant("never") << QVariant("never");
        // Mode words are matched with their letter case, so "Search" counts as unknown and gives
        // the default "sign".
        QTest::newRow("mode in other letter case")
            << mode << QVariant("Search") << QVariant("sign");
        QTest::newRow("mode empty") << mode << QVariant("") << QVariant("sign");
        QTest::newRow("revocation unset") << revocation << QVariant() << QVariant(90000);
        // Values out of range are moved to the nearest bound: 5 s becomes 20 s, and 10000 s
        // becomes 600 s.
        QTest::newRow("revocation below") << revocation << QVariant(5) << QVariant(20000);
        QTest::newRow("revocation above") << revocation << QVariant(10000) << QVariant(600000);
        // Text that is no number gives the default of 90 s. Reading it as 0 would give the lower
        // bound of 20 s instead.
        QTest::newRow("revocation not a number")
            << revocation << QVariant("soon") << QVariant(90000);
        // A negative number is still a number, so it goes to the lower bound and not to the
        // default.
        QTest::newRow("revocation negative") << revocation << QVariant(-40) << QVariant(20000);
        QTest::newRow("sign unset") << sign << QVariant() << QVariant(600000);
        // Signing has bounds of its own, 30 s and 3600 s, with 600 s when nothing is stored.
        QTest::newRow("sign below") << sign << QVariant(1) << QVariant(30000);
        QTest::newRow("sign above") << sign << QVariant(99999) << QVariant(3600000);
    }
    void settings()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, stored);
        QFETCH(QVariant, expected);
        {
            QSettings settings;
            // The whole group goes first, so no key from another row or an earlier run can reach
            // this one.
            settings.remove(QStringLiteral("signing"));
            if (stored.isValid())
                settings.setValue(key, stored);
        }
        // A QVariant lets one comparison serve both the mode text and the millisecond numbers.
        QVariant actual;
        // This test has to come first: "signing/revocationMode" also begins with
        // "signing/revocation" and would otherwise be read as a time-out.
        if (key.endsWith(QLatin1String("Mode")))
            actual = RevocationPolicy::mode();
        else if (key.startsWith(QLatin1String("signing/revocation")))
            actual = RevocationPolicy::revocationTimeoutMs();
        else
            actual = RevocationPolicy::signTimeoutMs();
        QCOMPARE(actual, expected);
        // The check itself always ends before the worker's time-out.
        QVERIFY(RevocationPolicy::revocationCheckDeadlineMs()
            < RevocationPolicy::revocationTimeoutMs());
        // QCOMPARE and QVERIFY leave the slot when they fail, so this line is reached only by a
        // passing row. The removal at the start is what keeps the rows independent.
        QSettings().remove(QStringLiteral("signing"));
    }

    // The first four columns describe how the process ended, the next two what it wrote, and the
    // last two the verdict expected from that.
    void judgeWorker_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("inTime");
        QTest::addColumn<bool>("crashed");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QByteArray>("err");
        QTest::addColumn<bool>("passed");
        QTest::addColumn<QString>("status");
        // A pass needs a normal end, exit code 0 and "ok": true together. The line break after the
        // JSON does no harm.
        QTest::newRow("passed") << true << true << false << 0
                                << QByteArray("{\"ok\":true,\"status\":\"fine\"}\n") << QByteArray()
                                << true << "fine";
        // The exit code can overrule "ok": true, yet the status text from the JSON is still the
        // one reported.
        QTest::newRow("ok but exit 3")
            << true << true << false << 3 << QByteArray("{\"ok\":true,\"status\":\"odd\"}")
            << QByteArray() << false << "odd";
        QTest::newRow("revoked") << true << true << false << 3
                                 << QByteArray("{\"status\":\"сертификат отозван\",\"ok\":false}")
                                 << QByteArray() << false << "сертификат отозван";
        // Exit code 0 with no output is not a pass, since nothing confirms that the check took
        // place.
        QTest::newRow("nothing") << true << true << false << 0 << QByteArray() << QByteArray()
                                 << false << "изолированная проверка вернула некорректный ответ";
        // "[1]" is valid JSON but no object, so it holds no verdict. The error stream, trimmed, is
        // then preferred to the output.
        QTest::newRow("not an object, error text")
            << true << true << false << 1 << QByteArray("[1]") << QByteArray("  broken \n") << false
            << "broken";
        // With an empty error stream the trimmed output serves as the status, again without a
        // pass.
        QTest::newRow("not an object, output text")
            << true << true << false << 0 << QByteArray(" plain ") << QByteArray() << false
            << "plain";
        // A crash is judged before the exit code, which is 0 here and would say nothing useful.
        QTest::newRow("crashed") << true << true << true << 0 << QByteArray() << QByteArray()
                                 << false << "криптопровайдер аварийно завершил проверку отзыва";
        QTest::newRow("too slow") << true << false << false << 0 << QByteArray() << QByteArray()
                                  << false << "проверка отзыва не ответила за 1 мин.";
        // inTime is false here too, yet the text speaks of the failed start, so the start must be
        // judged before the time-out.
        QTest::newRow("not started")
            << false << false << false << 0 << QByteArray() << QByteArray() << false
            << "не удалось запустить изолированную проверку отзыва";
    }
    void judgeWorker()
    {
        QFETCH(bool, started);
        QFETCH(bool, inTime);
        QFETCH(bool, crashed);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        QFETCH(QByteArray, err);
        QFETCH(bool, passed);
        QFETCH(QString, status);
        RevocationPolicy::WorkerRun run;
        run.started = started;
        run.finishedInTime = inTime;
        run.crashed = crashed;
        run.exitCode = exitCode;
        run.standardOutput = out;
        run.standardError = err;
        // The limit is passed in only for the wording of the time-out text; whether the run was in
        // time is already settled by finishedInTime.
        const RevocationPolicy::WorkerVerdict verdict = RevocationPolicy::judgeWorker(run, 90000);
        QCOMPARE(verdict.passed, passed);
        QCOMPARE(verdict.status, status);
    }

    // Dates that cannot be read travel as empty texts, and a record comes
    // back from its JSON form unchanged.
    void recordJson()
    {
        SigningCertificate record;
        // The length is given because the third byte is zero. Without it the text constructor
        // would stop there and keep two bytes.
        record.der = QByteArray("\x30\x82\x00\x01", 4);
        record.id = QStringLiteral("CurrentUser\\MY|AB:CD");
        // validFrom is left unset on purpose of the check below: it is the unreadable date that
        // must come out as an empty text.
        record.validTo = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5));
        record.revoked = true;
        record.unavailableReason = QStringLiteral("сертификат отозван");
        const QJsonObject json = record.toJson();
        QCOMPARE(json.value(QStringLiteral("validFrom")).toString(), QString());
        QCOMPARE(json.value(QStringLiteral("validTo")).toString(),
            QStringLiteral("2030-01-02T03:04:05"));
        // Base64 of the four bytes 30 82 00 01. The zero byte survives as part of "IIAA", so the
        // certificate is not cut at it.
        QCOMPARE(json.value(QStringLiteral("der")).toString(), QStringLiteral("MIIAAQ=="));
        const SigningCertificate back = SigningCertificate::fromJson(json);
        QCOMPARE(back.der, record.der);
        QCOMPARE(back.validTo, record.validTo);
        // The empty text must turn back into an invalid date, not into some default day that would
        // look like a real start of validity.
        QVERIFY(!back.validFrom.isValid());
        QCOMPARE(back.revoked, true);
        QCOMPARE(back.unavailableReason, record.unavailableReason);
    }

    void publicKeyAlgorithmName_data()
    {
        QTest::addColumn<QString>("oid");
        QTest::addColumn<QString>("name");
        QTest::newRow("gost 256") << "1.2.643.7.1.1.1.1"
                                  << "ГОСТ Р 34.10-2012 256";
        QTest::newRow("gost 512") << "1.2.643.7.1.1.1.2"
                                  << "ГОСТ Р 34.10-2012 512";
        QTest::newRow("ecdsa") << "1.2.840.10045.2.1"
                               << "ECDSA";
        QTest::newRow("gost 2001") << "1.2.643.2.2.19"
                                   << "ГОСТ Р 34.10-2001";
        QTest::newRow("rsa") << "1.2.840.113549.1.1.1"
                             << "RSA";
        // An identifier without a name in the table is returned as it is, so the user still sees
        // something that can be looked up.
        QTest::newRow("other") << "1.3.101.112"
                               << "1.3.101.112";
        // An empty identifier stays empty and gets no substitute text.
        QTest::newRow("none") << ""
                              << "";
    }
    void publicKeyAlgorithmName()
    {
        QFETCH(QString, oid);
        QFETCH(QString, name);
        QCOMPARE(SignatureService::publicKeyAlgorithmName(oid), name);
    }
};

// Runs on a QCoreApplication, so the tests need no display. The moc include below is needed
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSigningRecords)
#include "tst_signingrecords.moc"
