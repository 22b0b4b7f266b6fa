#include "app/deferredicon.h"

#include <QFile>
#include <QIconEngine>
#include <QPainter>

namespace {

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
        return icon().pixmap(size, 1.0, mode, state);
    }

    QPixmap scaledPixmap(
        const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The toolkit asks for the size in device pixels.
        const QSize logical = scale > 0 ? (QSizeF(size) / scale).toSize() : size;
        return icon().pixmap(logical, scale, mode, state);
    }

    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }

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
        return copy;
    }

private:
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
};

} // namespace

QIcon deferredSvgIcon(const QString &path)
{
    if (!QFile::exists(path))
        return QIcon();
    return QIcon(new DeferredSvgIconEngine(path));
}
