/*
 * Finds, names, reads and writes the PNG pictures of a library folder. Names travel as paths
 * relative to that folder and are joined to it where a file is touched, so a list entry, a group's
 * member and a file on disk are matched by the same string. Listing and previews answer failure
 * with an empty list or a null image, while saving gives false and a reason. The functions keep no
 * state between calls.
 */
#include "stamps/facsimilelibrary.h"

#include "app/appdata.h"
#include "app/dialogkit.h"
#include "app/translation.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QGridLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

QString facsimileDir()
{
    return appDataDirectory() + QStringLiteral("/facsimiles");
}

QString facsimileGroupDir(const QString &libraryFolder)
{
    return QDir(libraryFolder).filePath(QStringLiteral("groups"));
}

QStringList facsimileFiles(const QString &libraryFolder)
{
    QStringList names;
    const QDir folder(libraryFolder);
    // An empty path would make QDir stand for the current directory, and its pictures would be
    // listed as the library.
    if (libraryFolder.isEmpty() || !folder.exists())
        return names;
    QDirIterator it(libraryFolder, { QStringLiteral("*.png") }, QDir::Files,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        names << folder.relativeFilePath(it.next());
    names.sort(Qt::CaseInsensitive);
    return names;
}

QStringList facsimileFiles()
{
    return facsimileFiles(facsimileDir());
}

// The result names one file, not a path, because slashes are flattened last: ' a//b..c ' goes
// through 'a/b..c' and 'a/b_c' to 'a_b_c'.
QString normalizeFacsimileName(const QString &text)
{
    QString name = text.trimmed();
    for (const QChar c : QStringLiteral("\\:*?<>|\""))
        name.replace(c, QLatin1Char('_'));
    // One pass turns '////' into '//', hence the loop.
    while (name.contains(QLatin1String("//")))
        name.replace(QLatin1String("//"), QLatin1String("/"));
    name.replace(QLatin1String(".."), QLatin1String("_"));
    name = name.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("факсимиле"); // i18n-ignore (a file name)
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    return name;
}

// `title` is translated here and `initialName` is shown as given, so callers pass the first
// untranslated and the second already translated. The text is normalised after acceptance, so the
// user does not see the changed form here. `name` may be null.
bool requestFacsimileName(
    QWidget *parent, const QString &title, const QString &initialName, QString *name)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(uiTranslate(title));
    dialog.setStyleSheet(facsimileDialogStyleSheet());
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(label(uiTranslate(title), QStringLiteral("DialogTitle")));
    QLabel *hint = label(uiTranslate(QStringLiteral("Укажите имя факсимиле.")),
        QStringLiteral("DialogHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    grid->addWidget(label(uiTranslate(QStringLiteral("Имя:"))), 0, 0);
    auto *edit = new QLineEdit(initialName);
    edit->setObjectName(QStringLiteral("FacsimileNameEdit"));
    grid->addWidget(edit, 0, 1);
    layout->addLayout(grid);
    auto *buttons = acceptCancelButtons(dialog, uiTranslate(QStringLiteral("Сохранить")));
    layout->addWidget(buttons);
    runAppDialog(dialog);
    if (dialog.result() != QDialog::Accepted)
        return false;
    if (name)
        *name = normalizeFacsimileName(edit->text());
    return true;
}

QStringList selectedFacsimileImageItems(const QListWidget *list, const QString &libraryFolder)
{
    QStringList names;
    if (!list)
        return names;
    QList<QListWidgetItem *> items = list->selectedItems();
    // With nothing selected the current entry counts; it can be null, which the loop skips.
    if (items.isEmpty())
        items << list->currentItem();
    for (const QListWidgetItem *item : items) {
        if (!item)
            continue;
        if (item->data(FacsimileRole::Kind).toString() == QLatin1String("group")) {
            names << item->data(FacsimileRole::Members).toStringList();
        } else {
            const QString name = item->data(FacsimileRole::Name).toString();
            if (!name.isEmpty())
                names << name;
        }
    }
    // A picture chosen both alone and through its group stays once, at its first place: members a,
    // b and picture b give a, b.
    names.removeDuplicates();
    const QDir folder(libraryFolder);
    QStringList existing;
    for (const QString &name : names)
        if (QFileInfo::exists(folder.filePath(name)))
            existing << name;
    return existing;
}

// The # selectors match object names given to labels and buttons where they are made; renaming one
// there drops its styling without an error.
QString facsimileDialogStyleSheet()
{
    return QStringLiteral(
        "QDialog { background: #eef3f8; color: #172033; }"
        "QLabel#DialogTitle { color: #0f172a; font-size: 17px; font-weight: 700; }"
        "QLabel#DialogHint { color: #64748b; }"
        "QTabWidget::pane { border: none; }"
        "QTabBar::tab { background: #e7eef7; color: #172033; border: 1px solid #cbd7e6;"
        " padding: 8px 18px; }"
        "QTabBar::tab:selected { background: #f8fbff; border-bottom: 2px solid #1473e6; }"
        "QListWidget { background: #f8fbff; border: 1px solid #cbd7e6; border-radius: 10px;"
        " padding: 8px; }"
        "QListWidget::item { border: 1px solid transparent; border-radius: 9px; padding: 6px; }"
        "QListWidget::item:hover { background: #e7eef7; border-color: #c7d7eb; }"
        "QListWidget::item:selected { background: #dcecff; border-color: #7fb0ff;"
        " color: #0f172a; }"
        "QLineEdit, QComboBox { background: #ffffff; border: 1px solid #cbd7e6;"
        " border-radius: 8px; padding: 7px 9px; }"
        "QPushButton { background: #ffffff; border: 1px solid #cbd7e6; border-radius: 8px;"
        " padding: 7px 16px; color: #172033; }"
        "QPushButton:hover { background: #f7fbff; border-color: #9bb8dc; }"
        "QPushButton#PrimaryAction { background: #1473e6; border-color: #1473e6; color: white;"
        " font-weight: 600; }");
}

// `reason` doubles as the result: empty means the file was committed. QSaveFile writes to a
// temporary file and renames it in commit(), so up to that call the old file is untouched. The
// null test comes first, so an empty picture opens nothing.
bool saveFacsimilePicture(const QImage &picture, const QString &path, QString *error)
{
    QSaveFile file(path);
    QString reason;
    if (picture.isNull()) {
        reason = QStringLiteral("empty picture");
    } else if (!file.open(QIODevice::WriteOnly)) {
        reason = file.errorString();
    } else {
        QImageWriter writer(&file, "PNG");
        if (!writer.write(picture))
            reason = writer.errorString();
        else if (!file.commit())
            reason = file.errorString();
    }
    if (reason.isEmpty())
        return true;
    file.cancelWriting();
    if (error)
        *error = reason;
    return false;
}

// A 2400 × 1000 picture in a 120 × 75 box is decoded at 120 × 50. When the reader cannot tell the
// size beforehand, the picture is read unscaled and can exceed the box.
QImage readFacsimilePreview(const QString &path, const QSize &box)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    const QSize full = reader.size();
    // A long thin picture can shrink to nothing: 3000 × 10 gives 120 × 0, which expandedTo makes
    // 120 × 1.
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}
