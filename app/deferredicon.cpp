#include "app/deferredicon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFuture>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// Pictures drawn ahead on the pool, by file and size in device pixels.
// Only the GUI thread touches the table; the tasks only draw.
QHash<QString, QFuture<QImage>> &preparedPictures()
{
    static QHash<QString, QFuture<QImage>> pictures;
    return pictures;
}

QString preparedKey(const QString &path, const QSize &size)
{
    return path + QLatin1Char('@') + QString::number(size.width()) + QLatin1Char('x')
        + QString::number(size.height());
}

// What the toolkit's SVG icon draws for its normal picture at `size`.
QImage drawSvg(const QString &path, const QSize &size)
{
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QSize actual = renderer.defaultSize();
    if (!actual.isNull())
        actual.scale(size, Qt::KeepAspectRatio);
    if (actual.isEmpty())
        return {};
    QImage image(actual, QImage::Format_ARGB32_Premultiplied);
    image.fill(0x00000000);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    return image;
}

class DeferredSvgIconEngine : public QIconEngine
{
public:
    explicit DeferredSvgIconEngine(const QString &path)
        : m_path(path)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (state == QIcon::Off && !m_loaded) {
            // Made once per size and mode, as the toolkit's own icon keeps
            // what it drew: a button asks again on every paint.
            const quint64 key = pixmapKey(size, mode);
            if (const auto made = m_pixmaps.constFind(key); made != m_pixmaps.cend())
                return *made;
            const auto it = preparedPictures().constFind(preparedKey(m_path, size));
            if (it != preparedPictures().constEnd()) {
                const QPixmap made = preparedPixmap(it->result(), mode);
                m_pixmaps.insert(key, made);
                return made;
            }
        }
        return icon().pixmap(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(
        const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The toolkit asks for the size in device pixels.
        const QSize logical = scale > 0 ? (QSizeF(size) / scale).toSize() : size;
        if (!(scale > 1.0))
            return pixmap(logical, mode, state);
        return icon().pixmap(logical, scale, mode, state);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        if (state == QIcon::Off && !m_loaded) {
            const auto it = preparedPictures().constFind(preparedKey(m_path, size));
            if (it != preparedPictures().constEnd())
                return it->result().size();
        }
        return icon().actualSize(size, mode, state);
    }

    QString iconName() override { return m_path; }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }

    // Asked by every layout that places the icon: it must not parse.
    bool isNull() override { return false; }

    QString key() const override { return QStringLiteral("DeferredSvgIconEngine"); }

    QIconEngine *clone() const override
    {
        auto *copy = new DeferredSvgIconEngine(m_path);
        copy->m_icon = m_icon;
        copy->m_loaded = m_loaded;
        copy->m_pixmaps = m_pixmaps;
        return copy;
    }

private:
    static quint64 pixmapKey(const QSize &size, QIcon::Mode mode)
    {
        return (quint64(quint32(size.width())) << 34) | (quint64(quint32(size.height())) << 2)
            | quint64(mode);
    }

    // As the toolkit's SVG icon makes its other modes from the normal
    // picture.
    static QPixmap preparedPixmap(const QImage &image, QIcon::Mode mode)
    {
        QPixmap pixmap = QPixmap::fromImage(image);
        if (mode != QIcon::Normal && !pixmap.isNull()) {
            QStyleOption option(0);
            option.palette = QGuiApplication::palette();
            const QPixmap generated = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
            if (!generated.isNull())
                pixmap = generated;
        }
        return pixmap;
    }

    const QIcon &icon()
    {
        if (!m_loaded) {
            m_icon = QIcon(m_path);
            m_loaded = true;
        }
        return m_icon;
    }

    QString m_path;
    QIcon m_icon;
    bool m_loaded = false;
    // The pictures drawn ahead, made into pixmaps (on the GUI thread, where
    // the widgets ask for them), by size and mode.
    QHash<quint64, QPixmap> m_pixmaps;
};

} // namespace

QIcon deferredSvgIcon(const QString &path)
{
    if (!QFile::exists(path))
        return QIcon();
    return QIcon(new DeferredSvgIconEngine(path));
}

void prepareDeferredSvgIcons(QWidget *root)
{
    if (!root || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    // Pictures at a scale above 1 are made by the toolkit's own icon.
    if (qApp->devicePixelRatio() > 1.0)
        return;
    QHash<QString, QFuture<QImage>> &pictures = preparedPictures();
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(root))
            continue;
        // Only these icons give their file as their name, and only they look
        // for a picture drawn ahead.
        const QString path = button->icon().name();
        if (!path.endsWith(QLatin1String(".svg")))
            continue;
        const QSize size = button->iconSize();
        const QString key = preparedKey(path, size);
        if (path.isEmpty() || size.isEmpty() || pictures.contains(key))
            continue;
        pictures.insert(key,
            QtConcurrent::run(QThreadPool::globalInstance(), [path, size] { return drawSvg(path, size); }));
    }
}
