// Available memory: the kernel's figure, lowered to what the control
// group's memory limits leave.

#include "platform/sysmemory/sysmemory.h"

#include <QtTest>

namespace D = SystemMemory::detail;

namespace {

// Puts one file into a made-up control group tree, creating the folders above it first. Truncate
// lets a later call replace an earlier value whole, so a test can change a limit or a use step by
// step. The file is closed when the function returns, which makes the bytes visible to the next
// read.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// Checks the parsing helpers on literal texts first, then the walk over the group tree on files in
// a temporary folder, then how the two figures combine, and last the real machine.
class TestSysMemory : public QObject
{
    Q_OBJECT
private slots:
    void memAvailable_data()
    {
        QTest::addColumn<QByteArray>("meminfo");
        QTest::addColumn<qint64>("bytes"); // -1: none
        // The wanted line stands between others, so it has to be found by name and not by
        // position. The cast comes before the multiplication because 22105004 * 1024 = 22635524096
        // does not fit in 32 bits.
        QTest::newRow("kB") << QByteArray("MemTotal:       24000000 kB\nMemFree:  1 kB\n"
                                          "MemAvailable:   22105004 kB\nBuffers: 5 kB\n")
                            << qint64(22105004) * 1024;
        QTest::newRow("missing") << QByteArray("MemTotal: 5 kB\nMemFree: 1 kB\n") << qint64(-1);
        QTest::newRow("garbled") << QByteArray("MemAvailable: lots kB\n") << qint64(-1);
        QTest::newRow("other unit") << QByteArray("MemAvailable: 5 MB\n") << qint64(-1);
    }

    void memAvailable()
    {
        QFETCH(QByteArray, meminfo);
        QFETCH(qint64, bytes);
        const std::optional<quint64> got = D::memAvailable(meminfo);
        // A row with -1 expects an empty optional; the number is compared only when there is one.
        QCOMPARE(got.has_value(), bytes >= 0);
        if (got)
            QCOMPARE(qint64(*got), bytes);
    }

    void cgroupLines()
    {
        // The version 2 entry is the one with number 0 and no controller names; the older entries
        // ahead of it must be passed over.
        QCOMPARE(D::cgroup2Path("9:name=systemd:/\n4:memory:/x/y\n0::/user.slice/app-1.scope\n"),
            QStringLiteral("/user.slice/app-1.scope"));
        QCOMPARE(D::cgroup2Path("4:memory:/x/y\n"), QString());
        // The file system type in the third field decides, so the first row with a cgroup path is
        // not taken.
        QCOMPARE(D::cgroup2Mount("proc /proc proc rw 0 0\n"
                                 "cgroup /sys/fs/cgroup/memory cgroup rw,memory 0 0\n"
                                 "cgroup2 /sys/fs/cgroup/unified cgroup2 rw 0 0\n"),
            QStringLiteral("/sys/fs/cgroup/unified"));
        QCOMPARE(D::cgroup2Mount("cgroup /sys/fs/cgroup/memory cgroup rw,memory 0 0\n"), QString());
    }

    void headroomOverTheGroupTree()
    {
        QTemporaryDir root;
        const QString leaf = root.filePath(QStringLiteral("user.slice/app.scope"));
        put(root.filePath(QStringLiteral("memory.max")), "max\n");
        put(root.filePath(QStringLiteral("user.slice/memory.max")), "max\n");
        put(leaf + QStringLiteral("/memory.max"), "max\n");
        put(leaf + QStringLiteral("/memory.current"), "1000\n");
        // With "max" at every level there is no limit, and the use of 1000 alone gives no figure.
        QVERIFY(!D::cgroupHeadroom(root.path(), leaf).has_value());

        // The process's own group: its limit minus its use.
        put(leaf + QStringLiteral("/memory.max"), "8589934592\n");
        put(leaf + QStringLiteral("/memory.current"), "1073741824\n");
        QCOMPARE(D::cgroupHeadroom(root.path(), leaf), std::optional<quint64>(7516192768));

        // A tighter limit higher up binds too.
        put(root.filePath(QStringLiteral("user.slice/memory.max")), "4294967296\n");
        put(root.filePath(QStringLiteral("user.slice/memory.current")), "3221225472\n");
        // The parent leaves 4294967296 - 3221225472 = 1073741824, less than the leaf's 7516192768,
        // and the smallest wins.
        QCOMPARE(D::cgroupHeadroom(root.path(), leaf), std::optional<quint64>(1073741824));

        // Use above the limit leaves nothing.
        put(leaf + QStringLiteral("/memory.current"), "9999999999\n");
        // 9999999999 is above the leaf's limit of 8589934592, where an unsigned subtraction would
        // wrap to a huge number. The result is a present 0, which differs from no limit.
        QCOMPARE(D::cgroupHeadroom(root.path(), leaf), std::optional<quint64>(0));
    }

    void availableIsTheSmaller()
    {
        const QByteArray meminfo("MemAvailable: 1000 kB\n");
        QCOMPARE(D::availableBytes(meminfo, std::nullopt), quint64(1024000));
        QCOMPARE(D::availableBytes(meminfo, quint64(5000)), quint64(5000));
        QCOMPARE(D::availableBytes(meminfo, quint64(5000000)), quint64(1024000));
        // Without a kernel figure the answer is 0, even though the group would leave 5000.
        QCOMPARE(D::availableBytes("nothing", quint64(5000)), quint64(0));
    }

    void thisMachine()
    {
        const quint64 bytes = SystemMemory::availableBytes();
        QVERIFY(bytes > 0);
        const std::optional<quint64> kernel = D::memAvailable([] {
            QFile f(QStringLiteral("/proc/meminfo"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        }());
        // A file that cannot be opened gives empty text and so fails here, before the value is
        // used below.
        QVERIFY(kernel.has_value());
        // Never above the kernel's figure (allowing for its change meanwhile).
        QVERIFY(bytes <= *kernel + (quint64(256) << 20));
    }
};

QTEST_GUILESS_MAIN(TestSysMemory)
#include "tst_sysmemory.moc"
