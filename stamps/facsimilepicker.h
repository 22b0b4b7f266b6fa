#pragma once
// The modal picker of the facsimile library: pictures (and, for inserting,
// saved groups) to choose from, with the size dialog of one picture, group
// creation and the group layout around the choice. The caller runs the
// dialog, reads the list that was active from its property "listWidget"
// (and "createNew" for the "Создать новое" button) and deletes it.

#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

class Prompts;
class QDialog;
class QWidget;

struct FacsimilePickerOptions {
    bool insertMode = false; // groups tab, size and group-settings buttons
    bool multiSelection = false;
    bool allowCreateGroup = false; // only together with insertMode
    bool allowCreateNew = false;
};

// Notices and questions go through `prompts`, which must outlive the dialog.
QDialog *buildFacsimilePickerDialog(const QString &libraryFolder, const QStringList &pictureNames,
    QWidget *parent, const FacsimilePickerOptions &options, Prompts &prompts);

// A group entry's 120 × 75 icon: a frame with up to three member slots.
QPixmap facsimileGroupThumbnail(const QString &libraryFolder, const QStringList &members);
// The size dialog of one picture (library path); stores the record when
// accepted. True when accepted.
bool requestFacsimilePlacementSize(QWidget *parent, const QString &picturePath);
