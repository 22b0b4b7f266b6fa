#pragma once
// The editor of one visible-stamp design: its name, its base picture (edited
// in the picture editor) and its text variables, with a live preview filled
// with sample values. It works on a copy; only "Сохранить" writes, and a
// built-in design is never changed: saving it makes a new design.

#include "stamps/stamptemplates.h"

#include <QDialog>
#include <QString>

class Prompts;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class StampTemplateEditor : public QDialog
{
    Q_OBJECT
public:
    // The design with `id` (the default one for an unknown or empty id).
    StampTemplateEditor(const QString &id, Prompts &prompts, QWidget *parent = nullptr);

    // The id the last successful save gave; empty until then.
    QString savedId() const { return m_savedId; }
    const SignatureStampTemplate &workingTemplate() const { return m_template; }

    // Controls, for the tests that work the dialog.
    QLineEdit *nameEdit() const { return m_name; }
    QListWidget *variableList() const { return m_list; }
    QComboBox *insertBox() const { return m_insertBox; }
    QPushButton *insertButton() const { return m_insert; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *saveButton() const { return m_save; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *pictureButton() const { return m_picture; }
    QPushButton *colorButton() const { return m_color; }
    QLineEdit *textEdit() const { return m_text; }
    QDoubleSpinBox *xBox() const { return m_x; }
    QDoubleSpinBox *yBox() const { return m_y; }
    QDoubleSpinBox *widthBox() const { return m_w; }
    QDoubleSpinBox *heightBox() const { return m_h; }
    QDoubleSpinBox *sizeBox() const { return m_size; }
    QCheckBox *boldBox() const { return m_bold; }
    QLabel *preview() const { return m_preview; }

private:
    void refreshList();
    void selectionChanged();
    void writeControls();
    void redraw();
    void refreshColorButton();
    void insertVariable();
    void deleteVariable();
    void chooseColor();
    void editPicture();
    void resetTemplate();
    void saveTemplate();
    int selectedRow() const;

    Prompts &m_prompts;
    SignatureStampTemplate m_template;
    QString m_savedId;

    QLineEdit *m_name = nullptr;
    QLabel *m_preview = nullptr;
    QPushButton *m_picture = nullptr;
    QPushButton *m_reset = nullptr;
    QComboBox *m_insertBox = nullptr;
    QPushButton *m_insert = nullptr;
    QListWidget *m_list = nullptr;
    QLineEdit *m_text = nullptr;
    QDoubleSpinBox *m_x = nullptr;
    QDoubleSpinBox *m_y = nullptr;
    QDoubleSpinBox *m_w = nullptr;
    QDoubleSpinBox *m_h = nullptr;
    QFontComboBox *m_font = nullptr;
    QDoubleSpinBox *m_size = nullptr;
    QCheckBox *m_bold = nullptr;
    QCheckBox *m_italic = nullptr;
    QPushButton *m_color = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_save = nullptr;
};

// Runs the editor through `prompts` for the design `id`; the id of the saved
// design, or empty when the editor was cancelled or closed.
QString editSignatureStampTemplate(QWidget *parent, const QString &id, Prompts &prompts);
