#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QNetworkProxy>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "map/dmz_window.h"
#include "map/web_mercator.h"
#include "platform/ini_file.h"

using namespace telsoren;

namespace {

const QColor kTileColour(200, 30, 160);

// A tile server on the loopback address only: every GET gets the same solid PNG; requests are counted.
class TileServer : public QObject {
public:
    TileServer()
    {
        QImage image(map::kTileSize, map::kTileSize, QImage::Format_RGB32);
        image.fill(kTileColour);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    bool Listen() { return m_server.listen(QHostAddress::LocalHost); }
    void Stop() { m_server.close(); }
    QString Template() const
    {
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_server.serverPort());
    }
    int Requests() const { return m_requests; }

private:
    void Answer(QTcpSocket* socket)
    {
        QByteArray& request = m_partial[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        m_partial.remove(socket);
        ++m_requests;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(m_png.size()) + "\r\n\r\n" + m_png);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_png;
    QHash<QTcpSocket*, QByteArray> m_partial;
    int m_requests = 0;
};

void WriteTemplate(const QString& folder, const QString& addressTemplate)
{
    platform::IniFile ini(QDir(folder).filePath(QStringLiteral("MAINSET.INI")));
    ini.WriteString(QStringLiteral("地图"), QStringLiteral("瓦片地址"), addressTemplate);
    QVERIFY(ini.Save());
}

// A column of the view painted in something other than the map's ground, top to bottom: a meridian.
bool HasGridLine(const QImage& image, const QColor& ground)
{
    for (int x = 0; x < image.width(); ++x) {
        bool line = true;
        for (int y = 20; y < image.height() * 3 / 4 && line; ++y) {
            line = image.pixelColor(x, y) != ground;
        }
        if (line) {
            return true;
        }
    }
    return false;
}

}  // namespace

class tst_MapTiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void gridWithoutTileAddress();
    void tilesFromServerThenFromCache();
    void gridWhenTheServerIsGone();

private:
    std::unique_ptr<map::TForm_dmz> OpenMap();

    std::unique_ptr<QTemporaryDir> m_dir;
};

void tst_MapTiles::initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

void tst_MapTiles::init() { m_dir = std::make_unique<QTemporaryDir>(); }

std::unique_ptr<map::TForm_dmz> tst_MapTiles::OpenMap()
{
    auto window = std::make_unique<map::TForm_dmz>(m_dir->path(), [](const QString&) {});
    window->resize(1013, 534);
    window->show();
    window->findChild<QPushButton*>(QStringLiteral("btn_map_load"))->click();
    return window;
}

void tst_MapTiles::gridWithoutTileAddress()
{
    auto window = OpenMap();
    map::MapView& view = window->View();
    QVERIFY(!window->Tiles().Configured());
    QCOMPARE(view.ShownTileCount(), 0);
    const QImage image = view.grab().toImage();
    QVERIFY(HasGridLine(image, view.palette().color(QPalette::Base)));
    QCOMPARE(window->Tiles().NetworkRequests(), 0);
    // At zoom 15 in Beijing the 120-pixel bar is a round 200 m.
    QCOMPARE(view.ScaleText(), QStringLiteral("200 m"));
}

void tst_MapTiles::tilesFromServerThenFromCache()
{
    TileServer server;
    QVERIFY(server.Listen());
    WriteTemplate(m_dir->path(), server.Template());
    {
        auto window = OpenMap();
        map::MapView& view = window->View();
        QVERIFY(view.VisibleTileCount() > 0);
        QTRY_COMPARE_WITH_TIMEOUT(view.ShownTileCount(), view.VisibleTileCount(), 20000);
        QCOMPARE(server.Requests(), view.VisibleTileCount());
        const QImage image = view.grab().toImage();
        QCOMPARE(image.pixelColor(view.width() / 2, view.height() / 2), kTileColour);
    }
    // A second view takes every tile from the disk cache and asks the server for none.
    const int served = server.Requests();
    auto window = OpenMap();
    map::MapView& view = window->View();
    QTRY_COMPARE_WITH_TIMEOUT(view.ShownTileCount(), view.VisibleTileCount(), 20000);
    QCOMPARE(window->Tiles().DiskHits(), view.VisibleTileCount());
    QCOMPARE(window->Tiles().NetworkRequests(), 0);
    QCOMPARE(server.Requests(), served);
    QCOMPARE(view.grab().toImage().pixelColor(view.width() / 2, view.height() / 2), kTileColour);
}

void tst_MapTiles::gridWhenTheServerIsGone()
{
    {
        TileServer server;
        QVERIFY(server.Listen());
        WriteTemplate(m_dir->path(), server.Template());
    }
    auto window = OpenMap();
    map::MapView& view = window->View();
    const int visible = view.VisibleTileCount();
    view.ShownTileCount();  // asks for every visible tile
    QTRY_COMPARE_WITH_TIMEOUT(window->Tiles().Failures(), visible, 20000);
    QCOMPARE(view.ShownTileCount(), 0);
    QCOMPARE(window->Tiles().Failures(), visible);  // failed tiles are not asked for again and again
    const QImage image = view.grab().toImage();
    QVERIFY(image.pixelColor(view.width() / 2, view.height() / 2) != kTileColour);
    QVERIFY(HasGridLine(image, view.palette().color(QPalette::Base)));
}

QTEST_MAIN(tst_MapTiles)
#include "tst_map_tiles.moc"
