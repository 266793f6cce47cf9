#pragma once

#include <QHash>
#include <QImage>
#include <QNetworkAccessManager>
#include <QObject>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include "map/web_mercator.h"

namespace telsoren::map {

// Raster tiles from an address template such as "http://host/{z}/{x}/{y}.png", kept on disk under a
// cache folder (one sub-folder per template) and in memory. Disk reads and writes run on the pool, the
// downloads in the network manager; the user-interface thread only asks and is told.
class TileSource : public QObject {
    Q_OBJECT

public:
    explicit TileSource(QString cacheFolder, QObject* parent = nullptr);
    ~TileSource() override;

    // An empty template means no tiles at all. Changing it forgets the tiles at hand and the failures.
    void SetTemplate(const QString& addressTemplate);
    const QString& Template() const { return m_template; }
    bool Configured() const { return !m_template.isEmpty(); }

    // The tile when it is at hand; otherwise null, and it is fetched (cache folder first, then the
    // network) unless that already failed. tileArrived follows when it comes.
    const QImage* Tile(TileKey key);
    // Failed tiles are asked for again (a new attempt to load the map).
    void ForgetFailures();

    QString AddressOf(TileKey key) const;
    QString CacheFileOf(TileKey key) const;

    int NetworkRequests() const { return m_networkRequests; }
    int DiskHits() const { return m_diskHits; }
    int Failures() const { return m_failureCount; }

signals:
    void tileArrived();

private:
    static quint64 Id(TileKey key);
    void StartDownload(TileKey key);
    void DiskReadDone(TileKey key, const QImage& image, quint64 generation);
    void Store(TileKey key, const QImage& image);

    QString m_cacheRoot;
    QString m_template;
    QString m_templateFolder;
    quint64 m_generation = 0;  ///< answers for an earlier template are dropped
    QHash<quint64, QImage> m_tiles;
    QSet<quint64> m_pending;
    QSet<quint64> m_failed;
    QNetworkAccessManager m_network;
    QThreadPool m_disk;
    int m_networkRequests = 0;
    int m_diskHits = 0;
    int m_failureCount = 0;
};

}  // namespace telsoren::map
