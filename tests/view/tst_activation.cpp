// The active block in the view: when activation happens (the preparer's
// rules, indices out of range, picture blocks), frame drags and turns flowing
// back into the block as one undo step, paste routing and the editor's menu,
// the editor staying on its block when others are deleted, and formatting
// commands that have nothing to act on.

#include "tests/view/viewtestutil.h"
#include "text/textparagraph.h"
#include "view/editing/editordocument.h"
#include "view/editing/editorframe.h"
#include "view/editing/nativetextlayer.h"

#include <QClipboard>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QtTest>
#include <QtWidgets>

namespace {

TextBlock textBlock(const QRectF &rect, const QString &text)
{
    TextBlock block;
    block.rect = block.originalRect = rect;
    block.text = text;
    TextBlock::Line line;
    line.text = text;
    line.rect = rect;
    line.fontSize = 14;
    line.fontFamily = QStringLiteral("Liberation Sans");
    block.lines.push_back(line);
    return block;
}

TextBlock pictureBlock(const QRectF &rect)
{
    TextBlock block;
    block.rect = block.originalRect = rect;
    block.isImage = true;
    block.text = QStringLiteral("caption");
    block.image = QImage(40, 40, QImage::Format_RGB32);
    block.image.fill(Qt::red);
    return block;
}

// The width of `text` in points as the paragraph layout sets it.
double inkWidth(const QString &text, double size, bool advance = false)
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSizeF(size * TextParagraph::kLayoutScale);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font, TextParagraph::pointDevice());
    return (advance ? metrics.horizontalAdvance(text) : metrics.tightBoundingRect(text).width())
        / TextParagraph::kLayoutScale;
}

// A block as recognition hands it over: boxes from the scan's ink, one
// word box per word, the size the font matching found (`sizes`, 10 when
// missing), lines `pitch` points apart from the top of the block.
TextBlock recognisedBlock(const QStringList &lines, const QList<double> &sizes = {})
{
    const double left = 72, top = 700, pitch = 13;
    TextBlock block;
    block.fitToBox = true;
    block.fontFamily = QStringLiteral("Liberation Sans");
    double right = left;
    for (int i = 0; i < lines.size(); ++i) {
        TextBlock::Line line;
        line.text = lines[i];
        line.fontFamily = block.fontFamily;
        line.fontSize = float(i < sizes.size() ? sizes[i] : 10);
        double x = left;
        const double y = top - (i + 1) * pitch;
        for (const QString &word : lines[i].split(QLatin1Char(' '))) {
            TextBlock::Line::Word w;
            w.text = word;
            // The scan's ink is set at 10 points whatever the matching found.
            w.rect = QRectF(x, y, inkWidth(word, 10), 7.2);
            x += inkWidth(word + QLatin1Char(' '), 10, true);
            line.words.push_back(w);
        }
        line.rect = QRectF(left, y, line.words.back().rect.right() - left, 7.2);
        right = std::max(right, line.rect.right());
        block.lines.push_back(line);
        block.text += (i ? QStringLiteral("\n") : QString()) + line.text;
    }
    block.rect = block.originalRect
        = QRectF(left, top - lines.size() * pitch - 3, right - left, lines.size() * pitch + 3);
    return block;
}

} // namespace

class TestActivation : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<PdfDocument> m_doc;

    void setUpView(PdfView &view, const std::vector<TextBlock> &blocks)
    {
        viewtest::prepare(view, QSize(800, 900));
        view.setDocument(m_doc.get());
        view.setZoom(1.0);
        view.setEditMode(true);
        view.setOcrBlocks(blocks, 0, false);
    }

    std::vector<TextBlock> threeBlocks()
    {
        return { textBlock(QRectF(72, 700, 300, 20), QStringLiteral("First block")),
            textBlock(QRectF(72, 600, 300, 20), QStringLiteral("Second block")),
            pictureBlock(QRectF(72, 400, 100, 100)) };
    }

private slots:
    void initTestCase()
    {
        m_doc = viewtest::blankDocument(2);
        QVERIFY(m_doc);
    }

    void activationRules()
    {
        PdfView view;
        setUpView(view, threeBlocks());
        QSignalSpy available(&view, &PdfView::activeTextEditorAvailable);
        view.activateOcrBlock(1);
        QCOMPARE(view.activeOcrBlock, 1);
        QTextEdit *editor = view.activeTextEditor();
        QVERIFY(editor);
        QCOMPARE(editor->toPlainText(), QStringLiteral("Second block"));
        QVERIFY(!available.isEmpty());
        QCOMPARE(available.last().first().toBool(), true);

        // The picture block gets the frame but no editor.
        view.activateOcrBlock(2);
        QCOMPARE(view.activeOcrBlock, 2);
        QVERIFY(!view.activeTextEditor());
        QCOMPARE(available.last().first().toBool(), false);
        view.deactivateOcrBlock();
        QCOMPARE(view.ocrBlocks[2].text, QStringLiteral("caption"));

        // Out of range closes whatever is open.
        view.activateOcrBlock(0);
        QVERIFY(view.activeTextEditor());
        view.activateOcrBlock(7);
        QCOMPARE(view.activeOcrBlock, -1);
        QVERIFY(!view.activeTextEditor());
        QCOMPARE(available.last().first().toBool(), false);
    }

    void preparer_data()
    {
        QTest::addColumn<int>("outcome"); // 0 none installed, 1 refuses, 2 layer changes, 3 ok
        QTest::addColumn<bool>("activated");
        QTest::newRow("no preparer") << 0 << false;
        QTest::newRow("refused") << 1 << false;
        QTest::newRow("layer changed meanwhile") << 2 << false;
        QTest::newRow("prepared") << 3 << true;
    }
    void preparer()
    {
        QFETCH(int, outcome);
        QFETCH(bool, activated);
        PdfView view;
        std::vector<TextBlock> blocks = threeBlocks();
        blocks[0].lines[0].matchFonts = true;
        setUpView(view, blocks);
        int calls = 0;
        if (outcome > 0) {
            view.ocrBlockPreparer = [&](TextBlock &block) {
                ++calls;
                // A request made while preparing is ignored.
                view.activateOcrBlock(1);
                if (outcome == 2)
                    view.markOcrBlocksDirty();
                block.lines[0].matchFonts = false;
                block.lines[0].fontFamily = QStringLiteral("Liberation Serif");
                return outcome != 1;
            };
        }
        view.activateOcrBlock(0);
        QCOMPARE(view.activeOcrBlock, activated ? 0 : -1);
        QCOMPARE(calls, outcome > 0 ? 1 : 0);
        QCOMPARE(view.ocrBlocks[0].lines[0].matchFonts, !activated);
        // A block that needs no matching never reaches the preparer.
        view.activateOcrBlock(1);
        QCOMPARE(view.activeOcrBlock, 1);
        QCOMPARE(calls, outcome > 0 ? 1 : 0);
    }

    // A recognised block opens as the scan showed it: every line of the
    // editor's paragraph where the page's line was, as wide, with the same
    // words, and the view draws as many lines as before.
    void recognisedBlockOpensAsShown_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QList<double>>("sizes");
        const QString a
            = QStringLiteral("The recognised paragraph runs across the whole width of the");
        QTest::newRow("hyphenated word")
            << QStringList { a, QStringLiteral("column, and its second line ends in a hyphen-"),
                   QStringLiteral("ated word whose other half starts the third line of"),
                   QStringLiteral("the block, which ends with a short line.") }
            << QList<double> {};
        QTest::newRow("table header under a paragraph") << QStringList { a,
            QStringLiteral("column, and a table follows it directly below the"),
            QStringLiteral("paragraph with a row of headings in its first row."),
            QStringLiteral("Item Quantity Price") } << QList<double> { 10, 10, 10, 20 };
        QTest::newRow("table header under running text") << QStringList {
            QStringLiteral(
                "Running text sets long lines, and the lines of this paragraph are long enough"),
            QStringLiteral(
                "to flow as one paragraph when it is edited; right below the last of its lines"),
            QStringLiteral(
                "the recognition put the first row of a table, which it read as one more line."),
            QStringLiteral("Item Quantity Unit price Total")
        } << QList<double> { 10, 10, 10, 20 };
    }
    void recognisedBlockOpensAsShown()
    {
        QFETCH(QStringList, lines);
        QFETCH(QList<double>, sizes);
        TextBlock block = recognisedBlock(lines, sizes);
        PdfView view;
        setUpView(view, { block });
        view.activateOcrBlock(0);
        QCOMPARE(view.activeOcrBlock, 0);
        const TextBlock &opened = view.ocrBlocks[0];
        QVERIFY(opened.paragraph);
        const std::vector<QRectF> boxes = TextParagraph::lineBoxes(opened);
        QCOMPARE(int(boxes.size()), lines.size());
        for (int i = 0; i < lines.size(); ++i) {
            const QRectF page = block.lines[size_t(i)].rect;
            const QRectF laid = boxes[size_t(i)];
            QVERIFY2(std::abs(laid.center().y() - page.center().y()) < 3,
                qPrintable(QStringLiteral("line %1 at %2, was at %3")
                               .arg(i)
                               .arg(laid.center().y())
                               .arg(page.center().y())));
            QVERIFY2(std::abs(laid.width() - page.width()) < 0.1 * page.width(),
                qPrintable(QStringLiteral("line %1 %2 wide, was %3")
                               .arg(i)
                               .arg(laid.width())
                               .arg(page.width())));
        }
        QCOMPARE(opened.text.simplified(), lines.join(QLatin1Char(' ')).simplified());

        // The drawn block: one band of black ink per line.
        const QImage shot = view.viewport()->grab().toImage();
        const QRect area = view.ocrBlockScreenRect(0).adjusted(3, 3, -3, -3);
        int bands = 0;
        bool inInk = false;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            bool ink = false;
            for (int x = area.left(); x <= area.right() && !ink; ++x)
                ink = qMax(qMax(qRed(shot.pixel(x, y)), qGreen(shot.pixel(x, y))),
                          qBlue(shot.pixel(x, y)))
                    < 110; // black text, not the frame's blue handles
            if (ink && !inInk)
                ++bands;
            inInk = ink;
        }
        QCOMPARE(bands, lines.size());
    }

    // One drag is one undo step however often the frame reports; a move
    // carries the lines, a resize leaves them; a tiny turn is stored
    // without counting as a change.
    void frameDragsAndTurns()
    {
        PdfView view;
        setUpView(view, threeBlocks());
        view.activateOcrBlock(0);
        BlockEditorFrame *frame = view.findChild<BlockEditorFrame *>();
        QVERIFY(frame && frame->isVisible());
        const QRect start = frame->contentScreenRect();
        const QRectF lineBefore = view.ocrBlocks[0].lines[0].rect;
        const QRectF blockBefore = view.ocrBlocks[0].rect;

        emit frame->interactionStarted();
        emit frame->rectChanged(start.translated(10, 0));
        emit frame->rectChanged(start.translated(20, 10));
        emit frame->interactionFinished();
        QCOMPARE(view.undoStack.size(), size_t(1));
        QVERIFY(view.ocrBlocksDirty);
        const QRectF moved = view.ocrBlocks[0].rect;
        QCOMPARE(moved.x(), 92.0);
        QCOMPARE(view.ocrBlocks[0].lines[0].rect.x(), lineBefore.x() + 20);
        QCOMPARE(view.ocrBlocks[0].lines[0].rect.y() - lineBefore.y(), moved.y() - blockBefore.y());
        QVERIFY(moved.y() < blockBefore.y() - 8);

        emit frame->interactionStarted();
        emit frame->rectChanged(
            QRect(start.topLeft() + QPoint(20, 10), QSize(start.width() + 50, start.height())));
        emit frame->interactionFinished();
        QCOMPARE(view.undoStack.size(), size_t(2));
        QCOMPARE(view.ocrBlocks[0].lines[0].rect.x(), lineBefore.x() + 20);
        QVERIFY(view.ocrBlocks[0].rect.width() > moved.width() + 40);

        view.setOcrBlocks(threeBlocks(), 0, false);
        view.activateOcrBlock(0);
        emit frame->interactionStarted();
        emit frame->rotationChanged(0.005);
        QVERIFY(!view.ocrBlocksDirty);
        QCOMPARE(view.ocrBlocks[0].rotation, 0.005);
        emit frame->rotationChanged(15);
        QVERIFY(view.ocrBlocksDirty);
        QCOMPARE(view.undoStack.size(), size_t(1));
    }

    // Dragged by its border, a one-line block smaller than the frame's
    // handles and at a fractional place moves by exactly the distance
    // dragged: same size, same fraction, its lines with it. (It used to be
    // stretched to the handles' reach and snapped to whole points, so a
    // recognised line left its picture behind and whitened the next line.)
    void smallBlockMovesWhole()
    {
        PdfView view;
        TextBlock small = textBlock(QRectF(99.36, 552, 86.94, 9.135), QStringLiteral("ANY DEFINED"));
        setUpView(view, { small });
        view.activateOcrBlock(0);
        BlockEditorFrame *frame = view.findChild<BlockEditorFrame *>();
        QVERIFY(frame && frame->isVisible());
        const TextBlock before = view.ocrBlocks[0];
        const QRect content = frame->contentRect();
        // The pointer's place on the screen; the frame moves under it.
        const QPointF press = frame->mapToGlobal(
            QPointF(content.left() + std::max(6, content.width() / 4), content.top() - 2));
        const auto send = [frame](QEvent::Type type, QPointF global, Qt::MouseButtons buttons) {
            QMouseEvent event(type, frame->mapFromGlobal(global), global, Qt::LeftButton, buttons,
                Qt::NoModifier);
            QCoreApplication::sendEvent(frame, &event);
        };
        send(QEvent::MouseButtonPress, press, Qt::LeftButton);
        send(QEvent::MouseMove, press + QPointF(10, 4), Qt::LeftButton);
        send(QEvent::MouseMove, press + QPointF(20, 10), Qt::LeftButton);
        send(QEvent::MouseButtonRelease, press + QPointF(20, 10), Qt::NoButton);
        const TextBlock &after = view.ocrBlocks[0];
        QCOMPARE(after.rect, before.rect.translated(20, -10));
        QCOMPARE(after.lines[0].rect, before.lines[0].rect.translated(20, -10));
        QCOMPARE(view.undoStack.size(), size_t(1));
    }

    // Text pastes into the editor only with the pointer over it; a picture,
    // or a paste aimed elsewhere, asks the window for a new block.
    void pasteRouting_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::addColumn<bool>("pointerOver");
        QTest::addColumn<bool>("intoEditor");
        QTest::newRow("text over editor") << false << true << true;
        QTest::newRow("text elsewhere") << false << false << false;
        QTest::newRow("picture over editor") << true << true << false;
    }
    void pasteRouting()
    {
        QFETCH(bool, picture);
        QFETCH(bool, pointerOver);
        QFETCH(bool, intoEditor);
        PdfView view;
        setUpView(view, threeBlocks());
        view.activateOcrBlock(0);
        QTextEdit *editor = view.activeTextEditor();
        QVERIFY(editor);
        editor->moveCursor(QTextCursor::End);
        if (picture) {
            QImage image(8, 8, QImage::Format_RGB32);
            image.fill(Qt::blue);
            QGuiApplication::clipboard()->setImage(image);
        } else {
            QGuiApplication::clipboard()->setText(QStringLiteral(" pasted"));
        }
        const QPoint over = editor->viewport()->mapToGlobal(editor->viewport()->rect().center());
        QCursor::setPos(pointerOver ? over : view.mapToGlobal(QPoint(790, 890)));
        QSignalSpy requests(&view, &PdfView::pasteRequested);
        QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(requests.size(), intoEditor ? 0 : 1);
        QCOMPARE(view.ocrBlocks[0].text.endsWith(" pasted"), intoEditor);
        QCOMPARE(view.undoStack.size(), size_t(intoEditor ? 1 : 0));
    }

    void contextMenu()
    {
        PdfView view;
        setUpView(view, threeBlocks());
        view.activateOcrBlock(0);
        QTextEdit *editor = view.activeTextEditor();
        QVERIFY(editor);
        QStringList seen;
        QList<bool> enabled;
        view.contextMenuRunner = [&](QMenu &menu, const QPoint &) -> QAction * {
            QAction *pick = nullptr;
            for (QAction *action : menu.actions()) {
                if (action->isSeparator())
                    continue;
                seen << action->text();
                enabled << action->isEnabled();
                if (action->text() == QStringLiteral("Выделить всё"))
                    pick = action;
            }
            if (pick)
                pick->trigger();
            return pick;
        };
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, QPoint(5, 5), editor->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(editor->viewport(), &event);
        QCOMPARE(seen,
            QStringList({ "Отменить\tCtrl+Z", "Повторить\tCtrl+Shift+Z", "Вырезать", "Копировать",
                "Вставить", "Выделить всё" }));
        // Nothing to undo, redo, cut or copy yet.
        QCOMPARE(enabled.mid(0, 4), QList<bool>({ false, false, false, false }));
        QCOMPARE(editor->textCursor().selectedText(), QStringLiteral("First block"));
    }

    // Deleting blocks before the active one keeps the editor on its own
    // block; what is typed afterwards lands there.
    void deletingOthersKeepsEditorOnItsBlock()
    {
        PdfView view;
        setUpView(view, threeBlocks());
        view.activateOcrBlock(1);
        QTextEdit *editor = view.activeTextEditor();
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "!");
        view.selectOcrBlock(0, false);
        view.deleteSelectedOcrBlocks();
        QCOMPARE(view.activeOcrBlock, 0);
        QTest::keyClicks(editor, "?");
        QCOMPARE(view.ocrBlocks[0].text, QStringLiteral("Second block!?"));
        QCOMPARE(view.ocrBlocks.size(), size_t(2));
        view.undo(); // the typing after the deletion
        QCOMPARE(view.ocrBlocks[0].text, QStringLiteral("Second block!"));
        view.undo();
        QCOMPARE(view.ocrBlocks.size(), size_t(3));
        QCOMPARE(view.ocrBlocks[0].text, QStringLiteral("First block"));
    }

    // A block laid out line by line and formatted at a small zoom stores
    // the sizes it would store at zoom 1, not sizes rounded at the zoom.
    void formattingAtSmallZoomKeepsSizes()
    {
        PdfView view;
        std::vector<TextBlock> blocks = threeBlocks();
        // Text that no longer matches its line: laid out line by line.
        blocks[0].text = QStringLiteral("First block, edited");
        setUpView(view, blocks);
        QStringList stored;
        for (double zoom : { 1.0, 0.23, 0.17 }) {
            view.setOcrBlocks(blocks, 0, false);
            view.setZoom(zoom);
            view.activateOcrBlock(0);
            QVERIFY(view.activeBlockUsesFixedLineLayout());
            QTextEdit *editor = view.activeTextEditor();
            QVERIFY(editor);
            editor->selectAll();
            view.setActiveTextBold(true);
            const QString html = view.ocrBlocks[0].html;
            static const QRegularExpression size(QStringLiteral("font-size:\\d+px"));
            QStringList sizes;
            for (auto it = size.globalMatch(html); it.hasNext();)
                sizes << it.next().captured(0);
            QVERIFY(!sizes.isEmpty());
            stored << sizes.join(',');
        }
        QCOMPARE(stored[1], stored[0]);
        QCOMPARE(stored[2], stored[0]);
    }

    // Commands with nothing to act on change nothing and leave no undo
    // step; sizes are kept within 1..300 points.
    void formattingLimits()
    {
        PdfView view;
        setUpView(view, threeBlocks());
        view.setActiveTextBold(true);
        view.setActiveTextFontSize(20);
        view.setActiveTextAlignment(Qt::AlignRight);
        QVERIFY(!view.insertTextIntoActiveEditor(QStringLiteral("x")));
        QVERIFY(view.undoStack.empty());

        view.activateOcrBlock(0);
        QTextEdit *editor = view.activeTextEditor();
        QVERIFY(editor);
        view.setActiveTextColor(QColor());
        view.setActiveTextBackgroundColor(QColor());
        QVERIFY(!view.insertTextIntoActiveEditor(QString()));
        QVERIFY(view.undoStack.empty());

        QSignalSpy format(&view, &PdfView::activeTextFormatChanged);
        editor->selectAll();
        view.setActiveTextFontSize(0);
        // A block laid out as a paragraph keeps its sizes in points.
        QVERIFY(view.ocrBlocks[0].paragraph);
        QCOMPARE(editor->textCursor().charFormat().fontPointSize(), 1.0);
        view.setActiveTextFontSize(500);
        QCOMPARE(editor->textCursor().charFormat().fontPointSize(), 300.0);
        QCOMPARE(format.last().at(1).toInt(), 300);
        QCOMPARE(view.undoStack.size(), size_t(2));
        QVERIFY(view.ocrBlocks[0].richEdited);

        QVERIFY(view.insertTextIntoActiveEditor(QStringLiteral("§")));
        QVERIFY(view.ocrBlocks[0].text.contains(QStringLiteral("§")));
        QCOMPARE(view.undoStack.size(), size_t(3));
    }

    // The font box names the installed family the text is drawn in, not the
    // PDF's own name of the font.
    void formatReportNamesTheDrawnFamily_data()
    {
        QTest::addColumn<QString>("pdfName");
        QTest::addColumn<int>("kind");
        QTest::newRow("TeX roman") << "ABCDEF+CMR10" << int(FaceChoice::Kind::Serif);
        QTest::newRow("TeX typewriter") << "ABCDEF+CMTT10" << int(FaceChoice::Kind::Mono);
        QTest::newRow("unknown fixed pitch") << "QWERTY+F12" << int(FaceChoice::Kind::Mono);
    }
    void formatReportNamesTheDrawnFamily()
    {
        QFETCH(QString, pdfName);
        QFETCH(int, kind);
        TextBlock block = textBlock(QRectF(72, 700, 300, 20), QStringLiteral("Native line"));
        block.fontFamily = pdfName;
        block.fontKind = FaceChoice::Kind(kind);
        TextBlock::Line &line = block.lines.front();
        line.fontFamily = pdfName;
        line.fontKind = FaceChoice::Kind(kind);
        line.fitToBox = false;
        TextBlock::Line::Span span;
        span.text = line.text;
        span.fontFamily = pdfName;
        span.fontSize = line.fontSize;
        span.fontKind = line.fontKind;
        line.spans.push_back(span);

        PdfView view;
        setUpView(view, { block });
        QSignalSpy format(&view, &PdfView::activeTextFormatChanged);
        view.activateOcrBlock(0);
        QTRY_VERIFY(!format.isEmpty());
        const QString family = format.last().at(0).toString();
        QCOMPARE(family, FaceChoice::family(pdfName, FaceChoice::Kind(kind)));
        QVERIFY(!family.contains(pdfName.section(QLatin1Char('+'), 1)));
        QCOMPARE(QFontInfo(QFont(family)).fixedPitch(), kind == int(FaceChoice::Kind::Mono));
    }
    // A ragged paragraph read from the page: a change on one of its lines
    // leaves the lines above as the page broke them, and the changed line
    // and those after it flow again at the block's width. What the block
    // stores reads the page's line ends as spaces.
    void raggedParagraphReflowsFromTheChangedLine_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("keptLines");
        QTest::addColumn<QString>("together"); // words that must now share a line
        QTest::newRow("line 2 shortened: line 3 flows up") << "for a second line of plain running "
                                                           << "" << 1 << "text nevertheless";
        QTest::newRow("line 2 widened: its end flows down")
            << "plain"
            << "remarkably plainer and plainer" << 1 << "text nevertheless";
        QTest::newRow("last line changed") << "stops here"
                                           << "stops right here" << 2 << "right here";
        QTest::newRow("first line shortened: line 2 flows up") << "at the left margin of the page"
                                                               << "at the left" << 0 << "left and";
    }

    void raggedParagraphReflowsFromTheChangedLine()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, keptLines);
        QFETCH(QString, together);
        auto doc = viewtest::openFixture(QStringLiteral("edit-reader-paragraphs.pdf"));
        QVERIFY(doc);
        PdfView view;
        viewtest::prepare(view, QSize(800, 900));
        view.setDocument(doc.get());
        view.setZoom(1.0);
        view.setEditMode(true);
        view.setOcrBlocks(nativeTextBlocksForPage(*doc, 0), 0, false);
        QVERIFY(!view.ocrBlocks.empty());
        const std::vector<TextBlock::Line> page = view.ocrBlocks[0].lines;
        QCOMPARE(page.size(), size_t(3));
        view.activateOcrBlock(0);
        QTextEdit *editor = view.activeTextEditor();
        QVERIFY(editor);
        QVERIFY(view.ocrBlocks[0].softBreaks);
        // Opened, the paragraph holds the page's line ends and stores spaces.
        const QString stored = view.ocrBlocks[0].text;
        QVERIFY(!stored.contains(QLatin1Char('\n')));
        QCOMPARE(editor->document()->toRawText().count(QChar::LineSeparator), 2);

        QString typed = stored;
        QVERIFY(typed.contains(from));
        typed.replace(from, to);
        QVERIFY(typeEditorText(editor, typed));
        QCOMPARE(view.ocrBlocks[0].text, typed);

        const QTextBlock paragraph = editor->document()->begin();
        const QTextLayout *layout = paragraph.layout();
        QVERIFY(layout);
        QStringList shown;
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            shown << paragraph.text()
                         .mid(line.textStart(), line.textLength())
                         .remove(QChar::LineSeparator)
                         .trimmed();
        }
        for (int i = 0; i < keptLines; ++i)
            QCOMPARE(shown.value(i), page[size_t(i)].text);
        // The breaks from the changed line on are spaces again.
        QCOMPARE(editor->document()->toRawText().count(QChar::LineSeparator), keptLines);
        QVERIFY2(std::any_of(shown.cbegin() + keptLines, shown.cend(),
                     [&](const QString &l) { return l.contains(together); }),
            qPrintable(shown.join(QStringLiteral(" | "))));
        view.deactivateOcrBlock();
        QCOMPARE(view.ocrBlocks[0].text, typed);
    }
};

QTEST_MAIN(TestActivation)
#include "tst_activation.moc"
