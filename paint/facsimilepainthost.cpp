// The editor frame: construction, layout, the wiring of the panels, the
// canvas and the tools, tool selection and new documents. The host's own
// commands live in hostcommands.cpp.

#include "paint/facsimilepainthost.h"

#include "app/dialogkit.h"
#include "app/translation.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/layersdock.h"
#include "paint/painticons.h"
#include "paint/palettedock.h"
#include "paint/toolsdock.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

// The order matters: buildLayout and connectTools use the canvas and the panels, and resetDocument
// needs both the panels and the tool table. It runs last, so the host has a blank document from
// the start, before any caller supplies a picture.
FacsimilePaintHost::FacsimilePaintHost(QWidget *parent)
    : QFrame(parent)
    , layerName(uiTranslate(QStringLiteral("Факсимиле")))
    , currentToolId(QStringLiteral("brush"))
{
    ensurePaintIcons();
    setObjectName(QStringLiteral("FacsimilePaintFrame"));
    setFrameShape(QFrame::StyledPanel);

    canvas = new CanvasWidget(this);
    canvas->setMinimumSize(520, 360);
    canvas->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    toolsDock = new ToolsDock(this);
    toolsDock->setObjectName(QStringLiteral("FacsimileTools"));
    toolsDock->setMovable(false);
    toolsDock->setFloatable(false);
    toolsDock->setIconSize(QSize(24, 24));

    layersDock = new LayersDock(this);
    paletteDock = new PaletteDock(this);
    // Both docks are cast to their common base because the braced list needs a single element
    // type.
    for (QDockWidget *dock :
        { static_cast<QDockWidget *>(layersDock), static_cast<QDockWidget *>(paletteDock) }) {
        dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
        dock->setMinimumWidth(210);
    }

    buildLayout();
    connectTools();
    resetDocument(QSize(900, 520), QImage());
}

// The tools are members and are destroyed right after this body, while the canvas and panels are
// child widgets that live until the QWidget base destructor runs. Without the unhooking they would
// spend that time pointing at a deleted document and a dead tool.
FacsimilePaintHost::~FacsimilePaintHost()
{
    // The canvas and the panels point at the document: unhook them first.
    canvas->tool = nullptr;
    canvas->setDocument(nullptr);
    layersDock->setDocument(nullptr);
    delete document;
}

void FacsimilePaintHost::buildLayout()
{
    auto *title = label(
        uiTranslate(QStringLiteral("Редактор факсимиле")), QStringLiteral("FacsimileTitle"));
    auto *hint = label(uiTranslate(QStringLiteral(
                           "Используйте инструменты QorlPaint, затем нажмите «Сохранить».")),
        QStringLiteral("FacsimileHint"));
    // Wrapped, so the header fits the dialog's default width whatever the
    // interface font and language.
    hint->setWordWrap(true);
    auto *textColumn = new QVBoxLayout;
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->setSpacing(2);
    textColumn->addWidget(title);
    textColumn->addWidget(hint);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 4);
    header->addLayout(textColumn, 1);

    const QList<QAction *> history = canvas->installHistoryActions(this);
    // Relies on the order of the returned list: undo first, redo second.
    history.at(0)->setIcon(QIcon(QStringLiteral(":/resources/icons/undo.svg")));
    history.at(1)->setIcon(QIcon(QStringLiteral(":/resources/icons/redo.svg")));
    for (QAction *action : history) {
        auto *button = new QToolButton(this);
        // As the default action, it gives the button its icon and keeps the enabled state in step
        // with the history.
        button->setDefaultAction(action);
        button->setIconSize(QSize(20, 20));
        header->addWidget(button);
    }

    struct ActionButton {
        const char *caption;
        const char *icon;
        // A member function pointer lets the loop below connect each button from its table row, so
        // a new command needs only a new row.
        void (FacsimilePaintHost::*operation)();
    };
    const ActionButton actions[] = {
        { "Загрузить", ":/resources/icons/open.svg", &FacsimilePaintHost::loadFile },
        { "Фон в прозрачность", ":/icons/background-transparent.svg",
            &FacsimilePaintHost::makeBackgroundTransparent },
        { "Обрезать по выделению", ":/icons/crop-selection.svg",
            &FacsimilePaintHost::cropSelection },
        { "Очистить", ":/resources/icons/clear-page.svg", &FacsimilePaintHost::clearImage },
    };
    for (const ActionButton &action : actions) {
        auto *button = new QPushButton(QIcon(QString::fromLatin1(action.icon)),
            uiTranslate(QString::fromUtf8(action.caption)), this);
        button->setObjectName(QStringLiteral("PaintAction"));
        button->setIconSize(QSize(20, 20));
        connect(button, &QPushButton::clicked, this, action.operation);
        header->addWidget(button);
    }

    auto *side = new QVBoxLayout;
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(8);
    // Stretch factors share the spare height 2 to 3: of 500 spare pixels the palette gets about
    // 200 and the layers about 300, as far as their size limits allow.
    side->addWidget(paletteDock, 2);
    side->addWidget(layersDock, 3);

    auto *body = new QHBoxLayout;
    body->setContentsMargins(12, 0, 12, 12);
    body->setSpacing(10);
    body->addWidget(canvas, 1);
    body->addLayout(side);

    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(8);
    frame->addLayout(header);
    frame->addWidget(toolsDock);
    frame->addLayout(body, 1);
}

void FacsimilePaintHost::connectTools()
{
    // The ids are the keys selectTool looks up, so the ids sent by the tool bar have to match
    // them. The table stores pointers to the host's own members, which nobody may delete.
    const std::pair<const char *, Tool *> registry[] = {
        { "brush", &brushTool },
        { "eraser", &eraserTool },
        { "line", &lineTool },
        { "rect", &rectTool },
        { "ellipse", &ellipseTool },
        { "fill", &fillTool },
        { "pencil", &pencilTool },
        { "eyedropper", &eyedropperTool },
        { "zoom", &zoomTool },
        { "hand", &handTool },
        { "move", &moveTool },
        { "select", &selectionTool },
        { "text", &textTool },
        { "gradient", &gradientTool },
        { "wand", &wandTool },
        { "lasso", &lassoTool },
        { "crop", &cropTool },
    };
    for (const auto &[id, tool] : registry)
        tools.insert(QString::fromLatin1(id), tool);

    connect(toolsDock, &ToolsDock::toolSelected, this, &FacsimilePaintHost::selectTool);
    connect(toolsDock, &ToolsDock::sizeChanged, canvas, &CanvasWidget::setToolSize);
    // The font settings go to two places: the tool keeps them for the next text, and the canvas
    // applies them to a text still being edited. Dropping either would leave one of the two with
    // the old font.
    connect(toolsDock, &ToolsDock::fontFamilyChanged, this, [this](const QString &family) {
        textTool.fontFamily = family;
        canvas->setPendingTextFontFamily(family);
    });
    connect(toolsDock, &ToolsDock::boldChanged, this, [this](bool bold) {
        textTool.bold = bold;
        canvas->setPendingTextBold(bold);
    });
    connect(toolsDock, &ToolsDock::italicChanged, this, [this](bool italic) {
        textTool.italic = italic;
        canvas->setPendingTextItalic(italic);
    });
    connect(paletteDock, &PaletteDock::primaryColorChanged, canvas, &CanvasWidget::setPrimaryColor);
    connect(
        paletteDock, &PaletteDock::secondaryColorChanged, canvas, &CanvasWidget::setSecondaryColor);
    // The size can be changed in the tool bar or in the palette, and both lead to the same canvas
    // slot.
    connect(paletteDock, &PaletteDock::sizeChanged, canvas, &CanvasWidget::setToolSize);
    // A picked colour has to reach both the canvas, which paints with it, and the palette, which
    // would otherwise go on showing the previous one.
    connect(canvas, &CanvasWidget::colorPicked, canvas, &CanvasWidget::setPrimaryColor);
    connect(canvas, &CanvasWidget::colorPicked, paletteDock, &PaletteDock::externalSetPrimary);
    // update has several overloads, so the one without arguments is named explicitly.
    connect(layersDock, &LayersDock::changed, canvas, qOverload<>(&QWidget::update));
    connect(layersDock, &LayersDock::mergeDownRequested, canvas, &CanvasWidget::mergeDown);
    connect(layersDock, &LayersDock::flattenRequested, canvas, &CanvasWidget::flattenAll);
    connect(canvas, &CanvasWidget::historyChanged, layersDock, &LayersDock::refresh);
    // Failures are told after the event that caused them, not inside a
    // mouse handler.
    connect(
        canvas, &CanvasWidget::operationFailed, this,
        [this](const QString &message) {
            showFailure(uiTranslate(QStringLiteral("Редактор изображений")), message);
        },
        Qt::QueuedConnection);
    layersDock->canvas = canvas;
}

void FacsimilePaintHost::selectTool(const QString &id)
{
    // Comes before the switch, so an unfinished shape or text is committed while the tool that was
    // current is still set. Choosing the same tool again commits it too.
    canvas->commitPendingShape();
    Tool *tool = tools.value(id, nullptr);
    const bool known = tool != nullptr;
    if (!known)
        tool = &brushTool;
    canvas->tool = tool;
    // The canvas holds the current colours and size; the tool receives them here, so it starts
    // with what the user last chose, whichever tool was active then.
    tool->setPrimaryColor(canvas->primaryColor);
    tool->setSecondaryColor(canvas->secondaryColor);
    tool->setSize(canvas->toolSize);
    canvas->setCursor(tool->cursor());
    // Records the tool really in use: an unknown id such as "spray" is stored as "brush".
    currentToolId = known ? id : QStringLiteral("brush");
}

void FacsimilePaintHost::resetDocument(const QSize &size, const QImage &picture)
{
    // Each side is raised to at least 1, so 0 × 50 becomes 1 × 50 and no empty canvas is made.
    const QSize canvasSize(std::max(1, size.width()), std::max(1, size.height()));
    auto *next = new Document(canvasSize);
    Layer &base = *next->layers.first();
    base.name = layerName;
    if (picture.isNull()) {
        base.image.fill(Qt::transparent);
    } else {
        // Scaling ignores the proportions and stretches the picture to fill the canvas. Callers
        // that pass the picture's own size, as the editor dialog does, skip it.
        QImage image = picture.size() == canvasSize
            ? picture
            : picture.scaled(canvasSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        base.image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // A page picture's resolution sizes its text for paper (96 dpi is
        // one picture pixel to a screen pixel).
        constexpr double kScreenDotsPerMetre = 96 / 0.0254;
        // A 300 dpi picture has about 11811 dots per metre; divided by about 3780 this gives 3.125
        // picture pixels to a screen pixel. Without a positive resolution the document keeps its
        // default.
        if (picture.dotsPerMeterX() > 0)
            next->pixelsPerScreenPixel = picture.dotsPerMeterX() / kScreenDotsPerMetre;
    }
    // The old document is deleted only after the panel and the canvas have been given the new one,
    // so neither is left with a dangling pointer in between.
    Document *previous = document;
    document = next;
    layersDock->setDocument(document);
    canvas->setDocument(document);
    delete previous;
    // Follows the swap because selectTool begins by committing on the canvas, which must already
    // hold the new document.
    selectTool(QStringLiteral("brush"));
    // Deferred because during construction the layout has not yet given the canvas its real size.
    // With the canvas as receiver, the call is dropped if the canvas is destroyed first.
    QTimer::singleShot(0, canvas, &CanvasWidget::fitToView);
}

// Makes its call directly; for canvas failures the delay comes from the queued connection in
// connectTools.
void FacsimilePaintHost::showFailure(const QString &title, const QString &message)
{
    appInfo(this, title, message);
}
