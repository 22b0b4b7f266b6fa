#pragma once
// Shared by the window tests: the application's names, a window shown
// offscreen (and active, for its shortcuts) with a private copy of a fixture
// open in it.

#include "mainwindow/mainwindow.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QtTest>
#include <QtWidgets>

namespace windowtest {

inline void prepareApplication()
{
    QCoreApplication::setOrganizationName("qorl");
    QCoreApplication::setApplicationName("qorl-quillop");
    qApp->setProperty("uiLanguage", "ru");
    qApp->setProperty("qorlShellDialogMode", false);
}

// Shows the window and waits until it has the keyboard, so that window
// shortcuts reach it.
inline bool showActive(QWidget &window)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// Shows the window, opens `path`, turns edit mode on with F2 and loads the
// first page's blocks; false when a step failed.
inline bool openForEditing(MainWindow &window, const QString &path)
{
    if (!showActive(window) || !window.openFile(path))
        return false;
    QTest::keyClick(&window, Qt::Key_F2);
    return window.records().editMode && window.loadNativeTextLayerForPage(0, true)
        && window.view->ocrBlocksPage == 0;
}

// Shows the window and opens a writable copy of the fixture under `name`
// in `dir`; the copy's path, or empty when something failed.
inline QString showWithCopy(
    MainWindow &window, const QTemporaryDir &dir, const QString &fixture, const QString &name)
{
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    const QString path = testsupport::copyFixture(fixture, dir.filePath(name));
    if (path.isEmpty() || !window.openFile(path))
        return {};
    return path;
}

// The first tool button in `area` made with the icon of that name (the
// chrome keeps it in the property "iconName").
inline QToolButton *buttonWithIcon(QWidget *area, const QString &icon)
{
    for (QToolButton *button : area->findChildren<QToolButton *>()) {
        if (button->property("iconName").toString() == icon)
            return button;
    }
    return nullptr;
}

inline QStringList thumbnailLabels(const PageThumbnailPanel &panel)
{
    QStringList out;
    for (int row = 0; row < panel.count(); ++row)
        out << panel.item(row)->text();
    return out;
}

// The text pdftotext finds on one page (1-based) of a file.
inline QString pageText(const QString &path, int page)
{
    const testsupport::ToolResult r = testsupport::run(
        "pdftotext", { "-f", QString::number(page), "-l", QString::number(page), path, "-" });
    return QString::fromUtf8(r.out).trimmed();
}

// Gives the view block edits of `page` of a sheets document ("Sheet N" at
// 100, 700 in 24-point type) that the core refuses to commit: the edited
// block holds a character no font carries.
inline void holdUncommittableEdits(MainWindow &window, int page)
{
    TextBlock part;
    part.rect = part.originalRect = QRectF(100, 695, 30, 20);
    part.text = QStringLiteral("Sh") + QString::fromUcs4(U"\U000F0000");
    part.edited = true;
    window.view->setOcrBlocks({ part }, page, true);
}

// The warning a refused commit shows, the core's reason after it.
inline bool isCommitWarning(const QString &text)
{
    return text.startsWith(QStringLiteral("Не удалось применить текстовые правки."));
}

// The index of the view's first block whose text holds `text`; -1 for none.
inline int blockContaining(const PdfView &view, const QString &text)
{
    for (int i = 0; i < int(view.ocrBlocks.size()); ++i)
        if (view.ocrBlocks[size_t(i)].text.contains(text))
            return i;
    return -1;
}

// Whether anything listens to the button's press, click or toggle (a
// button that nobody listens to does nothing when pressed).
inline bool hasListeners(QAbstractButton *button)
{
    // receivers() is protected; a derived view of the button reads it.
    struct Peek : QAbstractButton {
        using QObject::receivers;
    };
    const auto *peek = static_cast<const Peek *>(button);
    return peek->receivers(SIGNAL(clicked(bool))) > 0 || peek->receivers(SIGNAL(pressed())) > 0
        || peek->receivers(SIGNAL(released())) > 0 || peek->receivers(SIGNAL(toggled(bool))) > 0;
}

} // namespace windowtest
