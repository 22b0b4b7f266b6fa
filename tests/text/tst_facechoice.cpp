/*
 * Checks how FaceChoice turns a PDF font's name and descriptor into a class, a style and an
 * installed family. Two table-driven tests do most of the work: QTest runs each _data slot first
 * and then calls the slot of the same name once per row. The faceOf rows have fixed expectations,
 * while the family rows depend on the fonts of the machine and are skipped where the expected one
 * is absent. The helpers ahead of the class ask the font database directly, so a chosen family is
 * judged by more than FaceChoice's own answer. A last test compares different spellings of one
 * name.
 */
#include "text/facechoice.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QtTest>

using FaceChoice::Kind;

// addColumn<Kind> and QFETCH(Kind, ...) pass the enum through QTest's data table, which identifies
// column types by meta type. The macro has to stand at global scope, so it cannot move into the
// unnamed namespace below.
Q_DECLARE_METATYPE(FaceChoice::Kind)

namespace {

// Serif and sans families a Debian system with the project's fonts has,
// as an outside list to judge the class of a face by.
const QStringList kSerifFamilies = { QStringLiteral("Liberation Serif"),
    QStringLiteral("DejaVu Serif"), QStringLiteral("CMU Serif"), QStringLiteral("CMU Serif Extra"),
    QStringLiteral("Nimbus Roman"), QStringLiteral("TeX Gyre Termes"), QStringLiteral("C059"),
    QStringLiteral("P052"), QStringLiteral("Caladea"), QStringLiteral("Latin Modern Roman") };
// Fixed-pitch families are in neither list, because QFontInfo can report that property itself. The
// lookups are exact and case-sensitive: if FaceChoice learns a new serif or sans substitute, add
// it here too or the family test fails on it.
const QStringList kSansFamilies = { QStringLiteral("Liberation Sans"),
    QStringLiteral("DejaVu Sans"), QStringLiteral("Nimbus Sans"), QStringLiteral("Carlito"),
    QStringLiteral("CMU Sans Serif"), QStringLiteral("TeX Gyre Heros") };

// The family without the foundry the database adds when two ship it.
QString plain(const QString &family)
{
    // Without a foundry suffix indexOf gives -1, and left(-1) returns the whole string, so "Foo"
    // stays "Foo" while "Foo [Bar]" becomes "Foo".
    return family.left(family.indexOf(QLatin1String(" [")));
}

// Compares without regard to case and foundry, so it tells only that such a family exists, not
// that the caller spelled it as the database does.
bool installed(const QString &family)
{
    for (const QString &f : QFontDatabase::families()) {
        if (plain(f).compare(family, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

// Each data slot must keep the name of its test plus "_data", since QTest pairs them by name
// alone.
class TestFaceChoice : public QObject
{
    Q_OBJECT
private slots:
    // Class and style from the name and the descriptor, never from stem
    // widths (which the descriptor does not even carry here).
    void faceOf_data()
    {
        // The values streamed into a row must follow these columns in order and type. The flags
        // are sums of descriptor bits: 1 fixed pitch, 2 serif, 32 nonsymbolic, 64 italic, so 98 =
        // 64 + 32 + 2 is an italic serif face.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("flags");
        QTest::addColumn<double>("angle");
        QTest::addColumn<bool>("fillStroke");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");

        // pdfTeX writes Flags 4 for every Computer Modern font.
        QTest::newRow("CMR10") << "ABCDEF+CMR10" << 4 << 0.0 << false << Kind::Serif << false
                               << false;
        QTest::newRow("CMBX12") << "CMBX12" << 4 << 0.0 << false << Kind::Serif << true << false;
        QTest::newRow("CMTI10") << "CMTI10" << 4 << -14.04 << false << Kind::Serif << false << true;
        // The angle is 0 and the italic bit is unset, so the slant can come from the name alone.
        // CMTI10 above has both a telling name and an angle; CMMI10 below is again decided by
        // name.
        QTest::newRow("CMSL10 by name")
            << "CMSL10" << 4 << 0.0 << false << Kind::Serif << false << true;
        QTest::newRow("CMTT10") << "CMTT10" << 4 << 0.0 << false << Kind::Mono << false << false;
        QTest::newRow("CMSS10") << "CMSS10" << 4 << 0.0 << false << Kind::Sans << false << false;
        QTest::newRow("CMSSBX10") << "CMSSBX10" << 4 << 0.0 << false << Kind::Sans << true << false;
        QTest::newRow("CMMI10") << "CMMI10" << 4 << 0.0 << false << Kind::Serif << false << true;
        QTest::newRow("CMSY10") << "CMSY10" << 4 << 0.0 << false << Kind::Symbol << false << false;
        QTest::newRow("SFRM1095") << "SFRM1095" << 4 << 0.0 << false << Kind::Serif << false
                                  << false;
        QTest::newRow("SFBX1200") << "SFBX1200" << 4 << 0.0 << false << Kind::Serif << true
                                  << false;
        QTest::newRow("SFTT1000") << "SFTT1000" << 4 << 0.0 << false << Kind::Mono << false
                                  << false;
        QTest::newRow("ECTI1000") << "ECTI1000" << 4 << 0.0 << false << Kind::Serif << false
                                  << true;
        QTest::newRow("LM italic")
            << "LMRoman10-Italic" << 4 << 0.0 << false << Kind::Serif << false << true;
        QTest::newRow("LM mono") << "LMMono10-Regular" << 4 << 0.0 << false << Kind::Mono << false
                                 << false;
        // Lower case and no flags at all: the name still has to give serif and bold.
        QTest::newRow("lmbx10") << "lmbx10" << 0 << 0.0 << false << Kind::Serif << true << false;
        // A heavy book face: regular, whatever its stems.
        QTest::newRow("Century Schoolbook")
            << "CenturySchL-Roma" << 34 << 0.0 << false << Kind::Serif << false << false;
        QTest::newRow("Century Schoolbook bold")
            << "CenturySchL-Bold" << 34 << 0.0 << false << Kind::Serif << true << false;
        QTest::newRow("Nimbus italic")
            << "NimbusRoman-Italic" << 98 << -15.5 << false << Kind::Serif << false << true;
        QTest::newRow("Nimbus mono")
            << "NimbusMonoPS-Regular" << 33 << 0.0 << false << Kind::Mono << false << false;
        // Flags 32 has neither the serif nor the fixed-pitch bit. A missing serif bit is not read
        // as sans, so the class stays Unknown while the name still makes the face bold.
        QTest::newRow("semibold") << "Foo-Semibold" << 32 << 0.0 << false << Kind::Unknown << true
                                  << false;
        // Looking for "Demi" alone would call this bold; the "Light" after it has to count as
        // well.
        QTest::newRow("demi light is no bold")
            << "Foo-DemiLight" << 32 << 0.0 << false << Kind::Unknown << false << false;
        QTest::newRow("Adobe short italic")
            << "MinionPro-It" << 0 << 0.0 << false << Kind::Serif << false << true;
        QTest::newRow("comma style")
            << "Arial,BoldItalic" << 0 << 0.0 << false << Kind::Sans << true << true;
        // The name holds both "Sans" and "Serif", so a search that tried "Serif" first would give
        // the wrong class.
        QTest::newRow("sans serif is sans")
            << "MS Sans Serif" << 0 << 0.0 << false << Kind::Sans << false << false;
        // Same kind of clash: "Sans" and "Mono" both occur, and Mono has to win.
        QTest::newRow("mono before sans")
            << "DejaVuSansMono" << 0 << 0.0 << false << Kind::Mono << false << false;
        // An unknown name: the descriptor speaks.
        QTest::newRow("fixed pitch flag")
            << "F12" << 33 << 0.0 << false << Kind::Mono << false << false;
        QTest::newRow("serif flag") << "F13" << 34 << 0.0 << false << Kind::Serif << false << false;
        QTest::newRow("italic flag")
            << "F14" << 96 << 0.0 << false << Kind::Unknown << false << true;
        QTest::newRow("italic angle")
            << "F15" << 32 << -12.0 << false << Kind::Unknown << false << true;
        QTest::newRow("force bold")
            << "F16" << (32 | (1 << 18)) << 0.0 << false << Kind::Unknown << true << false;
        // No flag and no telling name: text that is filled and also stroked has thickened
        // outlines, and that alone makes it bold.
        QTest::newRow("fill and stroke")
            << "F17" << 32 << 0.0 << true << Kind::Unknown << true << false;
        QTest::newRow("nothing said")
            << "F18" << 0 << 0.0 << false << Kind::Unknown << false << false;
    }
    void faceOf()
    {
        QFETCH(QString, name);
        QFETCH(int, flags);
        QFETCH(double, angle);
        QFETCH(bool, fillStroke);
        QFETCH(Kind, kind);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        // One row sets all three inputs; any other member of the descriptor keeps its default.
        FaceChoice::Descriptor d;
        d.flags = flags;
        d.italicAngle = angle;
        d.fillAndStroke = fillStroke;
        const FaceChoice::Face face = FaceChoice::faceOf(name, d);
        // QCOMPARE leaves the slot at the first mismatch, so a wrong class hides the style results
        // of that row.
        QCOMPARE(face.kind, kind);
        QCOMPARE(face.bold, bold);
        QCOMPARE(face.italic, italic);
    }

    // The installed family chosen for a name and class, judged by the face
    // Qt really draws: its family, and for fixed pitch QFontInfo.
    void family_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<QString>("expected"); // empty: judged by class only
        QTest::addColumn<Kind>("drawnKind");

        QTest::newRow("CMR10") << "ABCDEF+CMR10" << Kind::Serif << "CMU Serif" << Kind::Serif;
        QTest::newRow("CMBX12") << "CMBX12" << Kind::Serif << "CMU Serif" << Kind::Serif;
        QTest::newRow("CMTT10") << "CMTT10" << Kind::Mono << "CMU Typewriter Text" << Kind::Mono;
        QTest::newRow("CMSS10") << "CMSS10" << Kind::Sans << "CMU Sans Serif" << Kind::Sans;
        // Serif like CMR10 but expected in another family: the class alone does not settle the
        // choice, the name does.
        QTest::newRow("CMSL10") << "CMSL10" << Kind::Serif << "CMU Serif Extra" << Kind::Serif;
        QTest::newRow("LM roman") << "LMRoman12-Bold" << Kind::Serif << "CMU Serif" << Kind::Serif;
        QTest::newRow("Century Schoolbook")
            << "CenturySchL-Roma" << Kind::Serif << "C059" << Kind::Serif;
        QTest::newRow("Nimbus mono")
            << "NimbusMonoPS-Regular" << Kind::Mono << "Nimbus Mono PS" << Kind::Mono;
        QTest::newRow("old Nimbus name")
            << "NimbusRomNo9L-Regu" << Kind::Serif << "Nimbus Roman" << Kind::Serif;
        QTest::newRow("Palatino") << "Palatino-Roman" << Kind::Serif << "P052" << Kind::Serif;
        QTest::newRow("ArialMT") << "ArialMT" << Kind::Sans << "Liberation Sans" << Kind::Sans;
        QTest::newRow("Times") << "Times-Bold" << Kind::Serif << "Liberation Serif" << Kind::Serif;
        QTest::newRow("Courier") << "Courier" << Kind::Mono << "Liberation Mono" << Kind::Mono;
        QTest::newRow("Calibri") << "Calibri" << Kind::Sans << "Carlito" << Kind::Sans;
        QTest::newRow("Cambria") << "Cambria-Bold" << Kind::Serif << "Caladea" << Kind::Serif;
        QTest::newRow("installed with style")
            << "CMUSerif-Italic" << Kind::Serif << "CMU Serif" << Kind::Serif;
        QTest::newRow("unknown fixed pitch") << "F12" << Kind::Mono << QString() << Kind::Mono;
        QTest::newRow("unknown serif")
            << "XYZ+Qwertyuiop-Regular" << Kind::Serif << QString() << Kind::Serif;
        QTest::newRow("unknown sans") << "Qwertyuiop" << Kind::Sans << QString() << Kind::Sans;
        // The class passed in is Unknown, yet a serif face must be drawn, so family() has to read
        // the class from the name itself.
        QTest::newRow("unknown serif by name")
            << "FooSerif-Regular" << Kind::Unknown << QString() << Kind::Serif;
    }
    void family()
    {
        QFETCH(QString, name);
        QFETCH(Kind, kind);
        QFETCH(QString, expected);
        QFETCH(Kind, drawnKind);
        // Skips before asking FaceChoice, since a fallback would be a correct answer on a machine
        // that lacks the font. Rows with an empty expectation are never skipped.
        if (!expected.isEmpty() && !installed(expected))
            QSKIP("the expected family is not installed here");
        const QString family = FaceChoice::family(name, kind);
        // This check ignores case, but the comparison after it is exact. Together they require the
        // returned name to have no foundry suffix and to be spelled as Qt reports it.
        QVERIFY2(installed(family), qPrintable(family));
        // What Qt draws for the family is the family itself.
        QCOMPARE(plain(QFontInfo(QFont(family)).family()), family);
        if (!expected.isEmpty())
            QCOMPARE(family, expected);
        // Works both ways: a Mono row must draw fixed pitch, and a serif or sans row must not.
        const bool fixed = QFontInfo(QFont(family)).fixedPitch();
        QCOMPARE(fixed, drawnKind == Kind::Mono);
        if (drawnKind == Kind::Serif)
            QVERIFY2(kSerifFamilies.contains(family), qPrintable(family));
        if (drawnKind == Kind::Sans)
            QVERIFY2(kSansFamilies.contains(family), qPrintable(family));
        QCOMPARE(FaceChoice::installedKind(family), drawnKind);
    }

    // The result never depends on the letter case or the subset tag.
    void sameFamilyForSpellings()
    {
        // Called without a class, so the name alone leads to the family in both spellings.
        QCOMPARE(FaceChoice::family(QStringLiteral("AAAAAA+CMTT10")),
            FaceChoice::family(QStringLiteral("cmtt10")));
        // A tag with nothing after it leaves an empty name. It has three letters here, so
        // stripping is not limited to six-letter tags.
        QCOMPARE(FaceChoice::strippedName(QStringLiteral("ABC+")), QString());
    }
};

// QTEST_MAIN creates the application object before the tests run; QFontDatabase and QFontInfo need
// it. The moc include follows because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFaceChoice)
#include "tst_facechoice.moc"
