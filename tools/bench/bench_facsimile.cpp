// Facsimiles: the layout dialog opened on 64 scans of 3000 x 2000 pixels
// beside ImageMagick reducing the same files to 1024 pixels; the picker over
// 100 such pictures beside ImageMagick's 120 x 75 thumbnails; and a saved
// 3-picture group inserted on page 1 of a 500-page PDF, committed and saved
// from the window, beside qpdf laying the same pictures (one one-page PDF)
// over that page. Every contender is a whole process.
// Usage: qorl-bench-facsimile [rounds [--insert-only]]
//        qorl-bench-facsimile --child layout|picker|insert ARGS...   (our side of one round)

#include "app/dialogkit.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/parts/savingpart.h"
#include "pdf/pdfdocument.h"
#include "stamps/facsimilelayout.h"
#include "stamps/facsimilelayoutdialog.h"
#include "stamps/facsimilelibrary.h"
#include "stamps/facsimilepicker.h"
#include "tools/bench/benchwindow.h"
#include "tools/bench/peertiming.h"
#include "view/pdfview.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTabWidget>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// A scan-like picture: paper with a soft gradient and ink strokes.
QImage scan(int seed)
{
    // A new QImage holds undefined pixels, so the gradient has to cover the whole rectangle before
    // any stroke is drawn.
    QImage image(3000, 2000, QImage::Format_RGB32);
    QPainter p(&image);
    QLinearGradient paper(0, 0, 3000, 2000);
    paper.setColorAt(0, QColor(250, 248, 240));
    paper.setColorAt(1, QColor(235, 232, 225));
    p.fillRect(image.rect(), paper);
    // A seed fixed per index gives repeatable strokes: scan(0) always starts from 1, so the
    // numbers of separate runs stay comparable.
    QRandomGenerator random(quint32(seed + 1));
    for (int i = 0; i < 12; ++i) {
        // bounded(10) yields 0 to 9, so strokes are 4 to 13 pixels wide.
        p.setPen(QPen(QColor(20, 40, 120, 200), 4 + random.bounded(10)));
        QPainterPath path(QPointF(random.bounded(3000), random.bounded(2000)));
        for (int k = 0; k < 4; ++k)
            path.cubicTo(random.bounded(3000), random.bounded(2000), random.bounded(3000),
                random.bounded(2000), random.bounded(3000), random.bounded(2000));
        p.drawPath(path);
    }
    return image;
}

// Decodes the scans at full size inside the measured process, then lays them out and shows the
// dialog once. Names and pictures are parallel lists: entry i of one belongs to entry i of the
// other.
int layoutChild(const QString &folder)
{
    const QStringList names = facsimileFiles(folder);
    QList<QImage> pictures;
    for (const QString &name : names)
        pictures << QImage(QDir(folder).filePath(name));
    const FacsimileLayout layout = FacsimileLayout::initial(names, pictures, QSizeF(210, 297));
    FacsimileLayoutDialog dialog(layout, pictures, nullptr, true);
    dialog.show();
    // show() leaves layout and painting to posted events. One pass through the queue handles those
    // pending, and the process can end without entering app.exec().
    QCoreApplication::processEvents();
    return layout.isValid() ? 0 : 1;
}

int pickerChild(const QString &folder)
{
    // Declared before the dialog so that it is destroyed after it; the dialog is built with a
    // reference to it.
    bench::PrintedPrompts prompts;
    std::unique_ptr<QDialog> picker(buildFacsimilePickerDialog(
        folder, facsimileFiles(folder), nullptr, { true, true, true, false }, prompts));
    picker->show();
    QCoreApplication::processEvents();
    // An empty list means the folder's pictures were not picked up, so the child reports failure
    // instead of a meaninglessly fast time.
    return picker->findChild<QListWidget *>("FacsimileImagesList")->count() > 0 ? 0 : 1;
}

// Takes the user's place when the signature command opens the picker: switches to the second tab,
// selects the first group and accepts. It relies on at least one saved group, because item(0) is
// used unchecked.
void chooseFirstGroup(QDialog &picker)
{
    picker.findChild<QTabWidget *>("FacsimileTabs")->setCurrentIndex(1);
    picker.findChild<QListWidget *>("FacsimileGroupsList")->item(0)->setSelected(true);
    picker.accept();
}

int insertChild(const QString &pdf)
{
    MainWindow window;
    bench::showBenchWindow(window);
    if (!window.openFile(pdf))
        return 1;
    // Must be installed before the trigger, which can run the command's dialog straight away.
    setDialogRunner(chooseFirstGroup);
    window.commands().command("signature")->trigger();
    // The saved group has three pictures, so fewer than three blocks on the page means that the
    // insertion did not happen.
    if (window.view->ocrBlocks.size() < 3)
        return 1;
    return window.saving()->saveCurrentDocument() ? 0 : 1;
}

// Builds a document of blank A4 pages, sized in points. Stops at the first page that cannot be
// inserted, before anything is written to the path.
bool makeDocument(const QString &path, int pages)
{
    PdfDocument doc;
    if (!doc.createEmpty())
        return false;
    for (int i = 0; i < pages; ++i)
        if (!doc.insertBlankPage(i, QSizeF(595.28, 841.89)))
            return false;
    return doc.saveAs(path);
}

// The contenders come in by reference because the rounds store their timings in them; main reads
// the qpdf seconds back after this returns.
void report(std::vector<bench::Contender> &contenders, int rounds, int units, const char *unit)
{
    bench::runRounds(contenders, rounds);
    bench::printRounds(contenders, units, unit);
}

} // namespace

int main(int argc, char **argv)
{
    // Only a default: a platform already set in the environment wins, and the child processes
    // inherit the choice.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("qorl"));
    QApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    const QStringList args = app.arguments();
    // Children leave here, before the temporary folders are set up, and so keep the data and
    // config folders inherited from the parent.
    if (args.size() == 4 && args[1] == QLatin1String("--child")) {
        if (args[2] == QLatin1String("layout"))
            return layoutChild(args[3]);
        if (args[2] == QLatin1String("picker"))
            return pickerChild(args[3]);
        if (args[2] == QLatin1String("insert"))
            return insertChild(args[3]);
        return 2;
    }
    // Text that is no number converts to 0 and becomes one round. The switch is read only as the
    // second argument: "--insert-only" alone gives one round of everything, while "5
    // --insert-only" works.
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 5;
    const bool insertOnly = args.value(2) == QLatin1String("--insert-only");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    QTemporaryDir dir;
    // The children find the library in this run's own data folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    // Both variables have to be set before the library folder is looked up and before a child
    // starts, so that parent and children agree on the location and the user's own settings stay
    // out of it.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    const QString scans = dir.filePath(QStringLiteral("scans"));
    const QString hundred = dir.filePath(QStringLiteral("hundred"));
    QDir().mkpath(scans);
    QDir().mkpath(hundred);
    if (!insertOnly)
        std::printf("making 64 scans of 3000 x 2000 pixels...\n");
    // Drawing and encoding is slow, so only 64 pictures are made. The other 36 are copies under
    // new names: 64 repeats scan-000 and 99 repeats scan-035.
    for (int i = 0; i < (insertOnly ? 0 : 100); ++i) {
        const QString name = QStringLiteral("scan-%1.png").arg(i, 3, 10, QLatin1Char('0'));
        if (i < 64) {
            scan(i).save(QDir(scans).filePath(name), "PNG");
            QFile::copy(QDir(scans).filePath(name), QDir(hundred).filePath(name));
        } else {
            QFile::copy(QDir(scans).filePath(QStringLiteral("scan-%1.png").arg(i % 64, 3, 10,
                            QLatin1Char('0'))),
                QDir(hundred).filePath(name));
        }
    }
    const QString self = app.applicationFilePath();
    const QString out = dir.filePath(QStringLiteral("out"));
    // mogrify's -path needs an existing folder; with it the results land there and the scans are
    // not overwritten.
    QDir().mkpath(out);

    if (!insertOnly) {
        std::printf("Layout dialog with 64 pictures (%d rounds)\n", rounds);
        std::vector<bench::Contender> c;
        c.push_back({ QStringLiteral("qorl"), self, { "--child", "layout", scans }, {}, {} });
        // The shell is needed to expand *.png. The resize keeps proportions, so 3000 x 2000
        // becomes 1024 x 683.
        c.push_back({ QStringLiteral("mogrify"), QStringLiteral("/bin/sh"),
            { "-c", QStringLiteral("mogrify -path '%1' -resize 1024x1024 '%2'/*.png").arg(out, scans) },
            {}, {} });
        report(c, rounds, 64, "pictures");
    }
    if (!insertOnly) {
        std::printf("Picker over 100 pictures (%d rounds)\n", rounds);
        std::vector<bench::Contender> c;
        c.push_back({ QStringLiteral("qorl"), self, { "--child", "picker", hundred }, {}, {} });
        c.push_back({ QStringLiteral("mogrify"), QStringLiteral("/bin/sh"),
            { "-c", QStringLiteral("mogrify -path '%1' -thumbnail 120x75 '%2'/*.png").arg(out, hundred) },
            {}, {} });
        report(c, rounds, 100, "pictures");
    }

    // The group: three library pictures of signature, stamp and label shape.
    const QString library = facsimileDir();
    QDir().mkpath(library + QStringLiteral("/groups"));
    const QList<QSize> sizes { { 900, 360 }, { 600, 600 }, { 1200, 240 } };
    QStringList names;
    QList<QImage> pictures;
    for (int i = 0; i < 3; ++i) {
        // scaled() ignores the aspect ratio by default, so the 3:2 scan is stretched to exactly
        // the listed size.
        QImage picture = scan(i).scaled(sizes[i]);
        const QString name = QStringLiteral("part-%1.png").arg(i);
        picture.save(QDir(library).filePath(name), "PNG");
        names << name;
        pictures << picture;
    }
    // The layout is made on an A4 sheet in millimetres; mappedToPage below turns it into
    // rectangles on the same sheet in points.
    const FacsimileLayout group = FacsimileLayout::initial(names, pictures, QSizeF(210, 297));
    group.save(library + QStringLiteral("/groups/three.json"), QStringLiteral("three"));
    const QSizeF page(595.28, 841.89);
    const QList<QRectF> rects = group.mappedToPage(page);
    PdfDocument overlay;
    overlay.createEmpty();
    overlay.insertBlankPage(0, page);
    // The rectangles count y from the top, the PDF page from the bottom, so the lower edge is
    // flipped: a bottom of 150 becomes 841.89 - 150 = 691.89.
    for (int i = 0; i < 3; ++i)
        overlay.addImageToPage(0, QPointF(rects[i].x(), page.height() - rects[i].bottom()),
            rects[i].size(), pictures[i]);
    const QString overlayPdf = dir.filePath(QStringLiteral("overlay.pdf"));
    overlay.saveAs(overlayPdf);
    const QString source = dir.filePath(QStringLiteral("long.pdf"));
    if (!makeDocument(source, 500)) {
        std::fprintf(stderr, "cannot make the 500-page document\n");
        return 1;
    }
    std::printf("A 3-picture group inserted, committed and saved into 500 pages (%d rounds)\n", rounds);
    {
        // Each round saves into its own copy of the document.
        const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
        std::vector<bench::Contender> c;
        // The child saves over the file it opened. Copying afresh keeps groups from piling up over
        // the rounds, and && passes a failed copy on as a failed round.
        c.push_back({ QStringLiteral("qorl"), QStringLiteral("/bin/sh"),
            { "-c", QStringLiteral("cp '%1' '%2' && '%3' --child insert '%2'").arg(source, ours, self) },
            {}, {} });
        // The same copy step is included here, so both sides pay for it. --to=1 limits the overlay
        // to page 1, and the lone -- ends the overlay's options.
        c.push_back({ QStringLiteral("qpdf"), QStringLiteral("/bin/sh"),
            { "-c", QStringLiteral("cp '%1' '%2' && qpdf '%2' --overlay '%3' --to=1 -- '%4'")
                        .arg(source, dir.filePath(QStringLiteral("peer-in.pdf")), overlayPdf,
                            dir.filePath(QStringLiteral("peer.pdf"))) },
            {}, {} });
        report(c, rounds, 1, "documents");

        // The window does the work in its running process: the same steps
        // without starting one, with and without opening the document.
        MainWindow window;
        bench::showBenchWindow(window);
        setDialogRunner(chooseFirstGroup);
        std::vector<double> whole, work;
        for (int r = 0; r < rounds; ++r) {
            const QString copy = dir.filePath(QStringLiteral("inside-%1.pdf").arg(r));
            // Copied before the clock starts, so unlike in the process rounds above the copy is
            // not counted.
            QFile::copy(source, copy);
            QElapsedTimer t;
            t.start();
            if (!window.openFile(copy))
                return 1;
            // Splits the round: with 0.5 s to open and 2.0 s in all, "whole" gets 2.0 and "work"
            // about 1.5.
            const qint64 opened = t.nsecsElapsed();
            window.commands().command("signature")->trigger();
            if (!window.saving()->saveCurrentDocument())
                return 1;
            whole.push_back(t.nsecsElapsed() / 1e9);
            work.push_back((t.nsecsElapsed() - opened) / 1e9);
        }
        // -1 marks that qpdf has no timings; the ratio is then left out and no median of an empty
        // list is taken.
        const double peer = c[1].seconds.empty() ? -1 : bench::median(c[1].seconds);
        for (const auto &[label, times] :
            { std::pair { "open, insert, save", whole }, std::pair { "insert, save", work } }) {
            const double s = bench::median(times);
            std::printf("  %-10s median %8.3f s  %s in this process", "qorl", s, label);
            // Above 1 means qorl is faster: 1.2 s for qpdf against 0.4 s here prints 3.00. The
            // qpdf figure still includes its process start and the copy.
            if (peer > 0)
                std::printf("   qpdf process/qorl %.2f", peer / s);
            std::printf("\n");
        }
    }
    return 0;
}
