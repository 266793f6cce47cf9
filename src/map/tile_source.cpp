#include "map/tile_source.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkReply>

#include "platform/save_file.h"

namespace telsoren::map {
namespace {

constexpr int kTransferTimeoutMs = 15000;
constexpr int kMemoryTiles = 512;  ///< a few screens' worth; beyond that the cache starts again
constexpr qint64 kLargestTile = 4 * 1024 * 1024;

}  // namespace

TileSource::TileSource(QString cacheFolder, QObject* parent) : QObject(parent), m_cacheRoot(std::move(cacheFolder))
{
    m_disk.setMaxThreadCount(2);
}

TileSource::~TileSource()
{
    m_disk.clear();
    m_disk.waitForDone();
}

quint64 TileSource::Id(TileKey key)
{
    return (quint64(key.zoom) << 58) | (quint64(quint32(key.x)) << 29) | quint64(quint32(key.y));
}

void TileSource::SetTemplate(const QString& addressTemplate)
{
    if (addressTemplate == m_template) {
        return;
    }
    ++m_generation;
    m_template = addressTemplate;
    m_tiles.clear();
    m_pending.clear();
    m_failed.clear();
    const QByteArray hash = QCryptographicHash::hash(m_template.toUtf8(), QCryptographicHash::Sha1).toHex();
    m_templateFolder = QDir(m_cacheRoot).filePath(QString::fromLatin1(hash.left(16)));
}

void TileSource::ForgetFailures() { m_failed.clear(); }

QString TileSource::AddressOf(TileKey key) const
{
    QString address = m_template;
    address.replace(QLatin1String("{z}"), QString::number(key.zoom));
    address.replace(QLatin1String("{x}"), QString::number(key.x));
    address.replace(QLatin1String("{y}"), QString::number(key.y));
    return address;
}

QString TileSource::CacheFileOf(TileKey key) const
{
    return QStringLiteral("%1/%2/%3/%4.tile").arg(m_templateFolder).arg(key.zoom).arg(key.x).arg(key.y);
}

const QImage* TileSource::Tile(TileKey key)
{
    if (!Configured() || !NormaliseTile(key)) {
        return nullptr;
    }
    const quint64 id = Id(key);
    if (auto it = m_tiles.constFind(id); it != m_tiles.constEnd()) {
        return &it.value();
    }
    if (m_pending.contains(id) || m_failed.contains(id)) {
        return nullptr;
    }
    m_pending.insert(id);
    const QString file = CacheFileOf(key);
    const quint64 generation = m_generation;
    m_disk.start([this, key, file, generation] {
        QImage image;
        if (QFileInfo(file).size() <= kLargestTile) {
            image.load(file);
        }
        QMetaObject::invokeMethod(
            this, [this, key, image, generation] { DiskReadDone(key, image, generation); }, Qt::QueuedConnection);
    });
    return nullptr;
}

void TileSource::DiskReadDone(TileKey key, const QImage& image, quint64 generation)
{
    if (generation != m_generation) {
        return;
    }
    if (!image.isNull()) {
        ++m_diskHits;
        Store(key, image);
        return;
    }
    StartDownload(key);
}

void TileSource::StartDownload(TileKey key)
{
    QNetworkRequest request{QUrl(AddressOf(key))};
    request.setTransferTimeout(kTransferTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Telsoren ground station"));
    ++m_networkRequests;
    QNetworkReply* reply = m_network.get(request);
    const quint64 generation = m_generation;
    connect(reply, &QNetworkReply::finished, this, [this, reply, key, generation] {
        reply->deleteLater();
        if (generation != m_generation) {
            return;
        }
        const QByteArray bytes = reply->error() == QNetworkReply::NoError ? reply->read(kLargestTile) : QByteArray();
        QImage image;
        if (bytes.isEmpty() || !image.loadFromData(bytes)) {
            m_pending.remove(Id(key));
            m_failed.insert(Id(key));
            ++m_failureCount;
            emit tileArrived();  // the view shows its grid there
            return;
        }
        const QString file = CacheFileOf(key);
        m_disk.start([file, bytes] {
            QDir().mkpath(QFileInfo(file).path());
            platform::SaveWholeFile(file, bytes, nullptr);
        });
        Store(key, image);
    });
}

void TileSource::Store(TileKey key, const QImage& image)
{
    if (m_tiles.size() >= kMemoryTiles) {
        m_tiles.clear();
    }
    const quint64 id = Id(key);
    m_pending.remove(id);
    m_tiles.insert(id, image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    emit tileArrived();
}

}  // namespace telsoren::map
