/*
 * Builds the dialog in which a saved picture or group is chosen, with side steps for its size and
 * for making and arranging groups. One Picker object is shared by the handlers: refreshLists fills
 * the lists, and updateState sets buttons and hint from the open tab and its selection. A new
 * group goes from the selected pictures through a first grid and the layout dialog to a file, then
 * the lists are filled again. The outcome is left on the dialog itself, as its result and the
 * properties listWidget and createNew.
 */
#include "stamps/facsimilepicker.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "stamps/facsimilelayout.h"
#include "stamps/facsimilelayoutdialog.h"
#include "stamps/facsimilelibrary.h"
#include "stamps/facsimileplacement.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <functional>
#include <memory>

namespace {

// The thumbnail drawing below uses plain numbers that fit 120 × 75, so a change here has to be
// made there too.
constexpr QSize kIconSize(120, 75);
// A group file is read only to list it; anything larger is not one.
constexpr qint64 kMaxGroupFileBytes = 1048576;

// Unreadable, malformed and non-object files give an empty object, which refreshLists treats as a
// group without members. Reading stops just past the limit; a longer file is cut there and its
// JSON as a rule no longer parses. `opened` must not be null.
QJsonObject readGroupObject(const QString &path, bool *opened)
{
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    if (!*opened)
        return {};
    return QJsonDocument::fromJson(file.read(kMaxGroupFileBytes + 1)).object();
}

QListWidget *pickerList(const QString &objectName, bool multiSelection)
{
    auto *list = new QListWidget;
    list->setObjectName(objectName);
    list->setViewMode(QListView::IconMode);
    list->setIconSize(kIconSize);
    list->setSpacing(8);
    list->setResizeMode(QListView::Adjust);
    list->setMinimumSize(480, 260);
    list->setSelectionMode(
        multiSelection ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    return list;
}

QPushButton *pickerButton(const QString &text, const QString &objectName = QString())
{
    auto *button = new QPushButton(text);
    if (!objectName.isEmpty())
        button->setObjectName(objectName);
    return button;
}

// Loads at full size. A picture that fails stays in the list as a null image, so indexes still
// match `names`; FacsimileLayout::initial then refuses the whole set.
QList<QImage> loadPictures(const QString &libraryFolder, const QStringList &names)
{
    const QDir folder(libraryFolder);
    QList<QImage> pictures;
    for (const QString &name : names)
        pictures << QImage(folder.filePath(name));
    return pictures;
}

// Everything the picker's steps share; lives as long as the dialog.
struct Picker {
    QString folder;
    // The names given by the caller; refreshLists shows these and does not look for new pictures.
    QStringList names;
    FacsimilePickerOptions options;
    // Borrowed from the caller, so it has to outlive the dialog.
    Prompts *prompts = nullptr;
    QDialog *dialog = nullptr;
    QLabel *hint = nullptr;
    QListWidget *images = nullptr;
    // Null together with `tabs` outside insert mode.
    QListWidget *groups = nullptr;
    QTabWidget *tabs = nullptr;
    QPushButton *primary = nullptr;
    // This and the next two are null when the options leave the button out.
    QPushButton *createGroup = nullptr;
    QPushButton *size = nullptr;
    QPushButton *groupSettings = nullptr;

    void refreshLists();
    void updateState();
    void requestSize();
    void createGroupFromSelection();
    void configureGroup();
};

// Clearing deletes the old items, so no item pointer may be kept across a call. Group files that
// yield no existing picture are left out of the list.
void Picker::refreshLists()
{
    images->clear();
    if (groups)
        groups->clear();
    const QDir library(folder);
    for (const QString &name : std::as_const(names)) {
        const QImage icon = readFacsimilePreview(library.filePath(name), kIconSize);
        const QFileInfo info(name);
        QString caption = info.completeBaseName();
        // A picture in a subfolder shows the folder on a second line: 'old/seal.png' becomes
        // 'seal' over 'old'. path() is '.' for one directly in the library.
        if (info.path() != QLatin1String("."))
            caption += QLatin1Char('\n') + info.path();
        auto *item = new QListWidgetItem(
            icon.isNull() ? QIcon() : QIcon(QPixmap::fromImage(icon)), caption);
        item->setData(FacsimileRole::Name, name);
        item->setData(FacsimileRole::Kind, QStringLiteral("image"));
        images->addItem(item);
    }
    if (groups) {
        const QDir groupDir(facsimileGroupDir(folder));
        const QStringList files = groupDir.exists()
            ? groupDir.entryList({ QStringLiteral("*.json") }, QDir::Files, QDir::Name)
            : QStringList();
        for (const QString &file : files) {
            const QString entry = QStringLiteral("groups/") + file;
            bool opened = false;
            const QJsonObject root = readGroupObject(library.filePath(entry), &opened);
            QStringList members;
            // Values that are not strings turn into empty text and are skipped, and so are
            // pictures whose file is gone. The number shown after the group's name is therefore
            // that of its distinct existing pictures, not of the entries in the file.
            for (const QJsonValue &value : root.value(QLatin1String("items")).toArray()) {
                const QString member = value.toString().trimmed();
                if (!member.isEmpty() && QFileInfo::exists(library.filePath(member)))
                    members << member;
            }
            members.removeDuplicates();
            if (members.isEmpty())
                continue;
            QString display = QFileInfo(file).completeBaseName();
            const QString stored = root.value(QLatin1String("name")).toString().trimmed();
            if (!stored.isEmpty())
                display = stored;
            auto *item = new QListWidgetItem(
                QIcon(facsimileGroupThumbnail(folder, members)),
                uiTranslate(QStringLiteral("Группа\n%1 (%2)")).arg(display).arg(members.size()));
            // Relative to the library, not to the groups folder, because configureGroup resolves
            // it against the library.
            item->setData(FacsimileRole::Name, entry);
            item->setData(FacsimileRole::Kind, QStringLiteral("group"));
            item->setData(FacsimileRole::Members, members);
            item->setData(FacsimileRole::DisplayName, display);
            groups->addItem(item);
        }
    }
    if (images->count() > 0)
        images->setCurrentRow(0);
    if (groups && groups->count() > 0)
        groups->setCurrentRow(0);
}

// Derives the button states and the hint afresh from the open tab and the count of selected
// entries, so it can be called at any time once the widgets exist. Creating a group needs two
// pictures, the size question and the group settings exactly one entry.
void Picker::updateState()
{
    // Tab 1 is the group list by the order in which the builder adds the tabs; `groups` is then
    // not null.
    const bool groupSide = tabs && tabs->currentIndex() == 1;
    QListWidget *active = groupSide ? groups : images;
    const int n = int(active->selectedItems().size());
    // Shows the dialog's user which list the choice is in. It is stored as a QObject pointer, so a
    // reader must ask for that type and cast.
    dialog->setProperty("listWidget", QVariant::fromValue<QObject *>(active));
    primary->setEnabled(n > 0);
    if (createGroup) {
        createGroup->setVisible(!groupSide);
        createGroup->setEnabled(!groupSide && n >= 2);
    }
    if (size) {
        size->setVisible(!groupSide);
        size->setEnabled(!groupSide && n == 1);
    }
    if (groupSettings) {
        groupSettings->setVisible(groupSide);
        groupSettings->setEnabled(groupSide && n == 1);
    }
    QString text;
    if (groupSide) {
        text = groups->count() > 0
            ? QStringLiteral("Группа будет вставлена на текущую страницу по сохранённому шаблону. "
                             "Каждый элемент останется отдельной картинкой.")
            : QStringLiteral("Пока нет групп. Выделите несколько изображений на вкладке "
                             "«Факсимиле» и нажмите «Создать группу».");
    } else if (options.multiSelection) {
        text = QStringLiteral("Выберите факсимиле для вставки на текущую страницу. Несколько "
                              "изображений можно выделить с Ctrl. Размер можно настроить заранее.");
    } else {
        text = QStringLiteral("Выберите сохранённое факсимиле.");
    }
    hint->setText(uiTranslate(text));
}

void Picker::requestSize()
{
    const QList<QListWidgetItem *> selected = images->selectedItems();
    if (selected.size() != 1)
        return;
    requestFacsimilePlacementSize(
        dialog, QDir(folder).filePath(selected.first()->data(FacsimileRole::Name).toString()));
}

// Reached from a button that exists only in insert mode, so `groups` and `tabs` are set.
// Cancelling at any question leaves the disk as it was, because writing is the last step before
// the refresh.
void Picker::createGroupFromSelection()
{
    const QString title = QStringLiteral("Группа факсимиле");
    const QStringList chosen = selectedFacsimileImageItems(images, folder);
    // Counted again although the button needs two selected entries, because pictures deleted
    // meanwhile have dropped out of `chosen`.
    if (chosen.size() < 2) {
        prompts->info(dialog, title,
            uiTranslate(QStringLiteral("Выберите минимум две картинки для создания группы.")));
        return;
    }
    QString name;
    if (!requestFacsimileName(dialog, QStringLiteral("Новая группа факсимиле"),
            uiTranslate(QStringLiteral("группа факсимиле")), &name))
        return;
    const QList<QImage> pictures = loadPictures(folder, chosen);
    // Starts on A4 portrait. A null picture or more than 64 of them gives the empty layout, which
    // is not valid, so the one test below covers both.
    const FacsimileLayout first = FacsimileLayout::initial(chosen, pictures, QSizeF(210, 297));
    if (!first.isValid()) {
        prompts->warning(dialog, title,
            uiTranslate(QStringLiteral("Не удалось загрузить картинки (не более 64 элементов).")));
        return;
    }
    FacsimileLayoutDialog layoutDialog(first, pictures, dialog, true);
    runAppDialog(layoutDialog);
    if (layoutDialog.result() != QDialog::Accepted)
        return;
    const QString path = QDir(facsimileGroupDir(folder)).filePath(name + QStringLiteral(".json"));
    if (QFileInfo::exists(path)
        && !prompts->question(dialog, QStringLiteral("Группа существует"),
            uiTranslate(QStringLiteral("Заменить сохранённый шаблон этой группы?")),
            QStringLiteral("Да"), QStringLiteral("Нет")))
        return;
    const FacsimileLayout result = layoutDialog.resultLayout();
    // Evaluated left to right and stopped at the first failure: the groups folder is made only for
    // a valid layout, and before save, which needs it to exist.
    const bool saved = result.items.size() >= 2 && result.isValid()
        && QDir().mkpath(facsimileGroupDir(folder)) && result.save(path, name);
    if (!saved) {
        prompts->warning(
            dialog, QStringLiteral("Ошибка"), uiTranslate(QStringLiteral("Не удалось сохранить группу.")));
        return;
    }
    refreshLists();
    // refreshLists replaced the items, so the new group is found by its file name.
    // completeBaseName drops just the last suffix, so 'a.b.json' still matches the name 'a.b'.
    for (int row = 0; row < groups->count(); ++row) {
        QListWidgetItem *item = groups->item(row);
        if (item->data(FacsimileRole::Kind).toString() == QLatin1String("group")
            && QFileInfo(item->data(FacsimileRole::Name).toString()).completeBaseName() == name) {
            groups->clearSelection();
            groups->setCurrentItem(item);
            item->setSelected(true);
            break;
        }
    }
    tabs->setCurrentIndex(1);
    updateState();
}

// Writes the edited group back to the same file under its shown name. The lists are not filled
// again, as the layout dialog changes the sheet and the placements but no picture names.
void Picker::configureGroup()
{
    const QList<QListWidgetItem *> selected = groups->selectedItems();
    if (selected.size() != 1)
        return;
    // Used again after the layout dialog closes, which holds as long as nothing refills the list
    // meanwhile.
    const QListWidgetItem *entry = selected.first();
    const QString entryName = entry->data(FacsimileRole::Name).toString();
    QString message;
    const FacsimileLayout layout = FacsimileLayout::load(folder, entryName, &message);
    if (!layout.isValid()) {
        prompts->info(dialog, QStringLiteral("Группа факсимиле"), message);
        return;
    }
    FacsimileLayoutDialog layoutDialog(layout, loadPictures(folder, layout.items), dialog, true);
    runAppDialog(layoutDialog);
    if (layoutDialog.result() != QDialog::Accepted)
        return;
    if (!layoutDialog.resultLayout().save(QDir(folder).filePath(entryName),
            entry->data(FacsimileRole::DisplayName).toString(), &message))
        prompts->info(dialog, QStringLiteral("Сохранение группы"), message);
}

} // namespace

// Draws up to three members side by side in a frame. The slots share 120 pixels less 4 between
// them and at both ends: three are (120 − 16) / 3 = 34 wide at x = 4, 42 and 80, a single one is
// 112 wide.
QPixmap facsimileGroupThumbnail(const QString &libraryFolder, const QStringList &members)
{
    QPixmap pixmap(kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(20, 115, 230), 1.4));
    painter.setBrush(QColor(220, 236, 255, 120));
    painter.drawRoundedRect(QRectF(1, 1, 117, 72), 8, 8);
    const int n = int(std::min<qsizetype>(members.size(), 3));
    // No members gives the bare frame and keeps the width calculation below from dividing by zero.
    if (n <= 0)
        return pixmap;
    const QDir folder(libraryFolder);
    const int w = (120 - 4 * n - 4) / n;
    for (int i = 0; i < n; ++i) {
        const int x = 4 + i * (w + 4);
        const QRect slot(x, 8, w, 59);
        painter.setPen(QPen(QColor(148, 163, 184), 1));
        painter.setBrush(Qt::white);
        painter.drawRoundedRect(slot, 5, 5);
        const QImage picture
            = readFacsimilePreview(folder.filePath(members.at(i)), QSize(w - 8, 51));
        if (picture.isNull())
            continue;
        // readFacsimilePreview never enlarges, so a small picture is brought up to the slot here.
        const QImage scaled
            = picture.scaled(QSize(w - 8, 51), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        // The middle pixel of the slot, as QRect::center() gives it: x = 4 and w = 34 give 20. The
        // 37 below is likewise the middle of rows 8 to 66.
        const int cx = (2 * x + w - 1) / 2;
        const int cy = 37;
        painter.drawImage(QPoint(cx - scaled.width() / 2, cy - scaled.height() / 2), scaled);
    }
    return pixmap;
}

// Asks for the size at which one picture is placed and saves it under the picture's path. On
// cancel nothing is saved and the result is false.
bool requestFacsimilePlacementSize(QWidget *parent, const QString &picturePath)
{
    QDialog dialog(parent);
    dialog.setWindowTitle(uiTranslate(QStringLiteral("Размер факсимиле")));
    dialog.setStyleSheet(facsimileDialogStyleSheet());
    auto *layout = new QVBoxLayout(&dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(label(uiTranslate(QStringLiteral("Размер вставки")), QStringLiteral("DialogTitle")));
    QLabel *hint = label(uiTranslate(QStringLiteral("Укажите реальный размер на листе. Масштаб "
                                                    "просмотра не влияет на итоговый размер.")),
        QStringLiteral("DialogHint"));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    auto *kind = new QComboBox;
    kind->setObjectName(QStringLiteral("FacsimilePlacementType"));
    // The second argument is the key that is stored and looked up; the first is translated text
    // and varies with the language.
    kind->addItem(uiTranslate(QStringLiteral("Подпись")), QStringLiteral("signature"));
    kind->addItem(uiTranslate(QStringLiteral("Печать")), QStringLiteral("stamp"));
    kind->addItem(uiTranslate(QStringLiteral("Надпись")), QStringLiteral("label"));
    kind->addItem(uiTranslate(QStringLiteral("Свой размер")), QStringLiteral("custom"));
    const auto sizeField = [](const QString &objectName) {
        auto *field = new QDoubleSpinBox;
        field->setObjectName(objectName);
        field->setRange(2, 300);
        field->setDecimals(1);
        field->setSingleStep(1);
        field->setSuffix(QStringLiteral(" мм")); // i18n-ignore (unit)
        return field;
    };
    QDoubleSpinBox *width = sizeField(QStringLiteral("FacsimilePlacementWidth"));
    QDoubleSpinBox *height = sizeField(QStringLiteral("FacsimilePlacementHeight"));
    grid->addWidget(label(uiTranslate(QStringLiteral("Тип:"))), 0, 0);
    grid->addWidget(kind, 0, 1, 1, 2);
    grid->addWidget(label(uiTranslate(QStringLiteral("Ширина:"))), 1, 0);
    grid->addWidget(width, 1, 1);
    grid->addWidget(label(uiTranslate(QStringLiteral("Высота:"))), 2, 0);
    grid->addWidget(height, 2, 1);
    layout->addLayout(grid);
    auto *buttons = acceptCancelButtons(dialog, uiTranslate(QStringLiteral("Установить")));
    layout->addWidget(buttons);

    // The stored values go in before the handler below is connected; otherwise choosing the stored
    // type could replace the user's own size with that type's defaults.
    const FacsimilePlacement stored = facsimilePlacement(picturePath);
    kind->setCurrentIndex(kind->findData(stored.type));
    width->setValue(stored.widthMm);
    height->setValue(stored.heightMm);
    QObject::connect(kind, &QComboBox::currentIndexChanged, &dialog, [=] {
        const QString type = kind->currentData().toString();
        // The numbers on screen stay as the starting point for a custom size.
        if (type == QLatin1String("custom"))
            return;
        const FacsimilePlacement defaults = defaultFacsimilePlacement(type);
        const QSignalBlocker blockWidth(width);
        const QSignalBlocker blockHeight(height);
        width->setValue(defaults.widthMm);
        height->setValue(defaults.heightMm);
    });
    runAppDialog(dialog);
    if (dialog.result() != QDialog::Accepted)
        return false;
    saveFacsimilePlacement(picturePath,
        FacsimilePlacement { kind->currentData().toString(), width->value(), height->value() });
    return true;
}

// Returns the dialog built but not shown; without a parent the caller has to delete it.
QDialog *buildFacsimilePickerDialog(const QString &libraryFolder, const QStringList &pictureNames,
    QWidget *parent, const FacsimilePickerOptions &options, Prompts &prompts)
{
    auto picker = std::make_shared<Picker>();
    picker->folder = libraryFolder;
    picker->names = pictureNames;
    picker->options = options;
    picker->prompts = &prompts;

    auto *dialog = new QDialog(parent);
    picker->dialog = dialog;
    dialog->setWindowTitle(uiTranslate(QStringLiteral("Выбрать факсимиле")));
    dialog->setModal(true);
    dialog->setStyleSheet(facsimileDialogStyleSheet());

    QLabel *heading = label(uiTranslate(QStringLiteral("Факсимиле")), QStringLiteral("DialogTitle"));
    picker->hint = label(uiTranslate(QStringLiteral("Выберите сохранённое факсимиле.")),
        QStringLiteral("DialogHint"));
    picker->hint->setWordWrap(true);
    picker->images = pickerList(QStringLiteral("FacsimileImagesList"), options.multiSelection);
    if (options.insertMode) {
        picker->tabs = new QTabWidget;
        picker->tabs->setObjectName(QStringLiteral("FacsimileTabs"));
        picker->groups = pickerList(QStringLiteral("FacsimileGroupsList"), false);
        picker->tabs->addTab(picker->images, uiTranslate(QStringLiteral("Факсимиле")));
        picker->tabs->addTab(picker->groups, uiTranslate(QStringLiteral("Группы")));
    }
    // Has to come before the connections, because filling the lists can change the selection and
    // updateState would then use `primary`, which is not there yet.
    picker->refreshLists();

    picker->primary = pickerButton(options.insertMode ? uiTranslate(QStringLiteral("Вставить"))
                                                      : uiTranslate(QStringLiteral("Выбрать")),
        QStringLiteral("PrimaryAction"));
    QPushButton *cancel = pickerButton(uiTranslate(QStringLiteral("Отмена")));
    QPushButton *createNew = nullptr;
    if (options.allowCreateGroup && options.insertMode)
        picker->createGroup = pickerButton(uiTranslate(QStringLiteral("Создать группу")),
            QStringLiteral("FacsimileCreateGroupButton"));
    if (options.allowCreateNew)
        createNew = pickerButton(
            uiTranslate(QStringLiteral("Создать новое")), QStringLiteral("FacsimileCreateNewButton"));
    if (options.insertMode) {
        picker->size = pickerButton(
            uiTranslate(QStringLiteral("Размер...")), QStringLiteral("FacsimileSizeButton"));
        picker->groupSettings = pickerButton(uiTranslate(QStringLiteral("Настроить группу...")),
            QStringLiteral("FacsimileGroupSettingsButton"));
    }

    // The steps hold the shared state; the dialog keeps it alive.
    Picker *p = picker.get();
    // The empty handler is there for its capture: this connection owns the Picker once the
    // function has returned. The other handlers hold the raw pointer, which would dangle if this
    // line were removed.
    QObject::connect(dialog, &QObject::destroyed, [picker] { });
    const auto update = [p] { p->updateState(); };
    QObject::connect(p->images, &QListWidget::itemSelectionChanged, dialog, update);
    QObject::connect(p->images, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    if (p->tabs) {
        QObject::connect(p->tabs, &QTabWidget::currentChanged, dialog, update);
        QObject::connect(p->groups, &QListWidget::itemSelectionChanged, dialog, update);
        QObject::connect(p->groups, &QListWidget::itemDoubleClicked, dialog, &QDialog::accept);
    }
    QObject::connect(p->primary, &QPushButton::clicked, dialog, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    if (p->createGroup)
        QObject::connect(p->createGroup, &QPushButton::clicked, dialog,
            [p] { p->createGroupFromSelection(); });
    if (createNew)
        QObject::connect(createNew, &QPushButton::clicked, dialog, [dialog] {
            // Creating a new picture also ends in acceptance; this property tells it from a
            // choice, and it is set first so that handlers of the accepted signal see it.
            dialog->setProperty("createNew", true);
            dialog->accept();
        });
    if (p->size)
        QObject::connect(p->size, &QPushButton::clicked, dialog, [p] { p->requestSize(); });
    if (p->groupSettings)
        QObject::connect(
            p->groupSettings, &QPushButton::clicked, dialog, [p] { p->configureGroup(); });

    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    layout->addWidget(heading);
    layout->addWidget(p->hint);
    if (p->tabs)
        layout->addWidget(p->tabs);
    else
        layout->addWidget(p->images);
    auto *row = new QHBoxLayout;
    // Buttons left out by the options are null and skipped. The others have no parent until this
    // row joins the dialog's layout.
    for (QPushButton *button : { p->createGroup, p->size, p->groupSettings, createNew })
        if (button)
            row->addWidget(button);
    row->addStretch();
    row->addWidget(p->primary);
    row->addWidget(cancel);
    layout->addLayout(row);

    // The lists were filled before any signal was connected, so the first button states and hint
    // are set here.
    p->updateState();
    return dialog;
}
