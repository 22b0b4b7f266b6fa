#pragma once
// A private CUPS scheduler for printing tests: configuration, spool, logs
// and socket in a temporary folder, CUPS_SERVER pointed at it, and one
// queue "qorl-test" whose device is a file, so the job's spooled PDF can be
// judged. Where cupsd cannot run, skipReason says why.

#include "tests/support/testsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <unistd.h>

namespace testsupport {

// A PDF printer (a device reading PDF), paper A4 and both sides.
inline const char *privateCupsPpd()
{
    return R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "QORLPDF.PPD"
*Manufacturer: "Test"
*Product: "(Test PDF file)"
*ModelName: "Test PDF file"
*ShortNickName: "Test PDF file"
*NickName: "Test PDF file"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter2: "application/vnd.cups-pdf application/pdf 0 -"
*OpenUI *PageSize: PickOne
*DefaultPageSize: A4
*PageSize A4/A4: "<</PageSize[595 842]>>setpagedevice"
*CloseUI: *PageSize
*OpenUI *Duplex/2-Sided Printing: PickOne
*DefaultDuplex: None
*Duplex None/Off: ""
*Duplex DuplexNoTumble/Long Edge: ""
*Duplex DuplexTumble/Short Edge: ""
*CloseUI: *Duplex
*DefaultImageableArea: A4
*ImageableArea A4: "0 0 595 842"
*DefaultPaperDimension: A4
*PaperDimension A4: "595 842"
)PPD";
}

class PrivateCups
{
public:
    ~PrivateCups() { stop(); }

    QString skipReason; // empty once the queue is there
    QString queueFile; // where the queue's device writes each job

    // Starts the scheduler under `folder` (which must be reachable by the
    // scheduler's job user) and adds the queue.
    void start(const QString &folder)
    {
        const QString cupsd = QStandardPaths::findExecutable("cupsd", { "/usr/sbin", "/sbin" });
        if (cupsd.isEmpty()) {
            skipReason = "cupsd is not installed";
            return;
        }
        const QString root = folder + "/cups";
        for (const char *sub : { "conf/ppd", "spool", "cache", "state", "tmp", "log", "out" })
            QDir().mkpath(root + "/" + sub);
        // The file device runs as the scheduler's job user.
        QFile::setPermissions(root, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        QFile::setPermissions(folder, QFile::permissions(folder) | QFile::ExeOther | QFile::ExeGroup);
        QFile::setPermissions(root + "/out", QFileDevice::Permissions(0x7777));
        const QString socket = root + "/cups.sock";
        write(root + "/conf/cupsd.conf",
            QString("Listen %1\nLogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Location /admin>\n  Order allow,deny\n  Allow all\n</Location>\n")
                .arg(socket).toUtf8());
        QString files = QString("FileDevice Yes\nServerRoot %1/conf\nRequestRoot %1/spool\n"
                                "CacheDir %1/cache\nStateDir %1/state\nTempDir %1/tmp\n"
                                "ErrorLog %1/log/error_log\nAccessLog %1/log/access_log\n"
                                "PageLog %1/log/page_log\n")
                            .arg(root);
        if (getuid() != 0) {
            const QString user = qEnvironmentVariable("USER", QString::number(getuid()));
            files += QString("User %1\n").arg(user);
        }
        write(root + "/conf/cups-files.conf", files.toUtf8());
        write(root + "/qorl.ppd", privateCupsPpd());
        m_cupsd.setProcessChannelMode(QProcess::MergedChannels);
        m_cupsd.start(cupsd, { "-f", "-c", root + "/conf/cupsd.conf", "-s", root + "/conf/cups-files.conf" });
        if (!m_cupsd.waitForStarted(5000)) {
            skipReason = "cupsd did not start";
            return;
        }
        qputenv("CUPS_SERVER", socket.toUtf8());
        QElapsedTimer wait;
        wait.start();
        while (!QFileInfo::exists(socket) && wait.elapsed() < 10000 && m_cupsd.state() == QProcess::Running)
            QTest::qWait(50);
        if (m_cupsd.state() != QProcess::Running || !QFileInfo::exists(socket)) {
            skipReason = "cupsd cannot run here: "
                + QString::fromUtf8(m_cupsd.readAll() + readAll(root + "/log/error_log")).simplified();
            return;
        }
        queueFile = root + "/out/spooled.pdf";
        const auto added
            = run("lpadmin", { "-p", "qorl-test", "-v", "file://" + queueFile, "-P", root + "/qorl.ppd", "-E" });
        if (added.exitCode != 0)
            skipReason = "lpadmin failed: " + QString::fromUtf8(added.err).simplified();
    }

    void stop()
    {
        if (m_cupsd.state() == QProcess::Running) {
            m_cupsd.terminate();
            if (!m_cupsd.waitForFinished(5000))
                m_cupsd.kill();
        }
    }

    // Waits until the queue is empty and its device file holds a job.
    bool waitForJob(int timeoutMs = 30000) const
    {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < timeoutMs) {
            if (run("lpstat", { "-o" }).out.trimmed().isEmpty() && QFileInfo(queueFile).size() > 0)
                return true;
            QTest::qWait(50);
        }
        return false;
    }

private:
    static void write(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(text);
    }

    QProcess m_cupsd;
};

} // namespace testsupport
