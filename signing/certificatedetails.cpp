/*
 * Builds the property rows of a certificate and shows them in a modal dialog, with the selected
 * value repeated in full below the table. The rows come from the parsed DER data or, when that
 * yields nothing, from the facts stored with the certificate. The dialog is filled first, then
 * fitted to its screen, and then run. The source of the screen area is one replaceable function
 * shared by the whole process, so a replacement affects each later fitting until it is reset.
 */
#include "signing/certificatedetails.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "signing/signatureinspection.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace CertificateDetails {

namespace {

// Gives the default screen area, which leaves out space the desktop reserves, such as panels.
QRect screenAreaOf(const QWidget &widget)
{
    const QScreen *screen = widget.screen();
    return screen ? screen->availableGeometry() : QRect();
}

// Holds the current source in a function-local static, created on first use, and returns a
// reference so that setScreenArea can replace it in place.
ScreenArea &screenArea()
{
    static ScreenArea area = screenAreaOf;
    return area;
}

// An invalid time becomes an empty string, so its row stays in the table with a blank value.
QString isoText(const QDateTime &time)
{
    return time.isValid() ? time.toString(Qt::ISODate) : QString();
}

} // namespace

Rows rows(const SigningCertificate &certificate)
{
    Rows out;
    const SignatureInspection::Properties properties
        = SignatureInspection::certificateProperties(certificate.der);
    // An empty property list is the sign that the DER data is absent or could not be used; the
    // rows below then come from the record itself, and the last of them tells the user so.
    if (!properties.isEmpty()) {
        for (const auto &row : properties)
            out << qMakePair(SignatureInspection::translatedPropertyName(row.first), row.second);
    } else {
        out << qMakePair(uiTranslate(QStringLiteral("Владелец")), certificate.subject);
        out << qMakePair(uiTranslate(QStringLiteral("Издатель")), certificate.issuer);
        out << qMakePair(uiTranslate(QStringLiteral("Серийный номер")), certificate.serial);
        out << qMakePair(uiTranslate(QStringLiteral("Действует с")), isoText(certificate.validFrom));
        out << qMakePair(uiTranslate(QStringLiteral("Действует до")), isoText(certificate.validTo));
        out << qMakePair(uiTranslate(QStringLiteral("Сведения")),
            uiTranslate(QStringLiteral(
                "Полные данные сертификата недоступны; показаны сведения провайдера.")));
    }
    const Rows provider {
        { uiTranslate(QStringLiteral("Провайдер")), certificate.providerName },
        { uiTranslate(QStringLiteral("Контейнер")), certificate.containerName },
        { uiTranslate(QStringLiteral("Хранилище")), certificate.storeName },
        { uiTranslate(QStringLiteral("Результат проверки при загрузке")),
            certificate.validationStatus },
        { uiTranslate(QStringLiteral("Причина недоступности")), certificate.unavailableReason },
    };
    // Only these provider rows are dropped when empty; the fallback rows above are kept even with
    // blank values.
    for (const auto &row : provider) {
        if (!row.second.isEmpty())
            out << row;
    }
    return out;
}

void addCloseButton(QDialog &dialog, QVBoxLayout *layout)
{
    auto *box = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
    box->button(QDialogButtonBox::Close)->setText(uiTranslate(QStringLiteral("Закрыть")));
    // The Close button has the reject role, so the box reports it through rejected and not
    // accepted.
    QObject::connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
}

void fitDialog(QDialog &dialog, const QSize &preferred)
{
    QSize size = preferred;
    const QRect available = screenArea()(dialog);
    // With 1024 × 600 available, a preferred 780 × 620 becomes 780 × 540. Without a screen the
    // preferred size is used as it is.
    if (!available.isEmpty()) {
        size.setWidth(qMin(preferred.width(), available.width() - 40));
        size.setHeight(qMin(preferred.height(), available.height() - 60));
    }
    dialog.resize(size);
    stylePageImageDialog(dialog, nullptr);
}

void setScreenArea(ScreenArea area)
{
    // An empty function restores the default, so fitDialog can call the source without testing it
    // first.
    screenArea() = area ? std::move(area) : ScreenArea(screenAreaOf);
}

// The dialog lives on the stack and owns its widgets, so everything is gone when the modal run
// ends and this returns.
void show(QWidget *parent, const SigningCertificate &certificate, Prompts *prompts)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("CertificateDetailsDialog"));
    dialog.setWindowTitle(uiTranslate(QStringLiteral("Свойства сертификата")));
    auto *layout = new QVBoxLayout(&dialog);

    auto *notice = new QLabel(uiTranslate(QStringLiteral(
                                  "Публичные сведения сертификата. Закрытый ключ не читается. "
                                  "Просмотр свойств не выполняет проверку доверия и отзыва.")),
        &dialog);
    notice->setWordWrap(true);
    layout->addWidget(notice);

    const Rows shown = rows(certificate);
    auto *table = new QTableWidget(int(shown.size()), 2, &dialog);
    table->setObjectName(QStringLiteral("CertificateProperties"));
    table->setHorizontalHeaderLabels(
        { uiTranslate(QStringLiteral("Свойство")), uiTranslate(QStringLiteral("Значение")) });
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setColumnWidth(0, 220);
    for (int i = 0; i < shown.size(); ++i) {
        table->setItem(i, 0, new QTableWidgetItem(shown.at(i).first));
        table->setItem(i, 1, new QTableWidgetItem(shown.at(i).second));
    }
    layout->addWidget(table, 2);

    auto *value = new QPlainTextEdit(&dialog);
    value->setObjectName(QStringLiteral("CertificateValue"));
    value->setReadOnly(true);
    value->setPlaceholderText(uiTranslate(
        QStringLiteral("Выберите свойство, чтобы просмотреть и скопировать полное значение.")));
    layout->addWidget(value, 1);
    // The value is taken from column 1 whichever column was clicked. The row is -1 when no cell is
    // current, which clears the text box.
    QObject::connect(table, &QTableWidget::currentCellChanged, value,
        [table, value](int row, int, int, int) {
            const QTableWidgetItem *item = row >= 0 ? table->item(row, 1) : nullptr;
            value->setPlainText(item ? item->text() : QString());
        });

    addCloseButton(dialog, layout);
    fitDialog(dialog, QSize(780, 620));
    // This has to follow the connection above: the change of current cell is what fills the text
    // box for the first row.
    if (table->rowCount() > 0)
        table->setCurrentCell(0, 1);
    if (prompts)
        prompts->runDialog(dialog);
    else
        dialog.exec();
}

} // namespace CertificateDetails
