/*
 * Exercises the map window's tile loading against a TileServer on the loopback address that gives
 * every GET the same kind of answer: a tile, a padded tile, an endless body, or nothing until
 * released. Before the window opens, each test writes the server's address template into
 * MAINSET.INI in a fresh temporary directory. OpenMap then shows a TForm_dmz and presses its load
 * button. The checks read the view's visible and shown tile counts and the TileSource's counters
 * for failures, cache hits, network requests, oversized replies and queued downloads, and they
 * compare these with what the server counted. The grid check on grabbed images tells drawn tiles
 * apart from the bare map.
 */
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QNetworkProxy>
#include <QPushButton>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <memory>
#include <utility>

#include "link/telemetry_state.h"
#include "map/dmz_window.h"
#include "map/web_mercator.h"
#include "platform/ini_file.h"

using namespace telsoren;

namespace {

// A colour the map's ground never has, so a centre pixel of this colour proves a tile was drawn
// there.
const QColor kTileColour(200, 30, 160);

// What the test server answers to every GET.
enum class Body {
    Tile,           ///< the solid PNG
    PaddedTile,     ///< the PNG followed by zeros up to a given size, which decoders ignore
    EndlessBody,    ///< headers, then bytes for as long as the client keeps the connection
    HeldUntilAsked  ///< nothing until Release(), then the PNG
};

// A tile server on the loopback address only; requests are counted.
class TileServer : public QObject {
public:
    // size and declareLength are used only for PaddedTile; the PNG is encoded once here and reused
    // for every answer.
    explicit TileServer(Body body = Body::Tile, qint64 size = 0, bool declareLength = true)
        : m_body(body), m_size(size), m_declareLength(declareLength)
    {
        QImage image(map::kTileSize, map::kTileSize, QImage::Format_RGB32);
        image.fill(kTileColour);
        QBuffer buffer(&m_png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection, since one newConnection signal may stand for
            // several.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                // The socket is the context object, so these connections go away with the socket
                // when it is deleted.
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Answer(socket); });
                connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // A connection that the client opened and dropped before asking is no answer cut off.
                    m_closed += m_asked.remove(socket) ? 1 : 0;
                    m_partial.remove(socket);
                    m_held.removeAll(socket);
                    // deleteLater, not delete, because this runs inside a signal emitted by that
                    // same socket.
                    socket->deleteLater();
                });
            }
        });
    }

    // Port 0 is implied, so the system picks a free port; Template() reads it back after
    // listening.
    bool Listen() { return m_server.listen(QHostAddress::LocalHost); }
    QString Template() const
    {
        // The {z}/{x}/{y} placeholders are left for the client to fill in.
        return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(m_server.serverPort());
    }
    int Requests() const { return m_requests; }
    // Connections closed after their request came, by either side.
    int Closed() const { return m_closed; }
    // Answers the held requests and every later one at once.
    void Release()
    {
        // From now on every new request is answered at once, not held.
        m_body = Body::Tile;
        // std::exchange empties m_held before sending, so the disconnected handler's removeAll
        // never alters the list being walked.
        for (QTcpSocket* socket : std::exchange(m_held, {})) {
            Send(socket, m_png, true);
        }
    }

private:
    void Answer(QTcpSocket* socket)
    {
        // Request bytes pile up per socket across readyRead signals until the blank line that ends
        // the headers arrives; anything after it is ignored.
        QByteArray& request = m_partial[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) {
            return;
        }
        m_partial.remove(socket);
        m_asked.insert(socket);
        ++m_requests;
        switch (m_body) {
            case Body::Tile:
                Send(socket, m_png, true);
                break;
            case Body::PaddedTile:
                // m_size is the whole body length: the PNG followed by zeros, for example up to
                // kLargestTile bytes.
                Send(socket, m_png + QByteArray(m_size - m_png.size(), '\0'), m_declareLength);
                break;
            case Body::EndlessBody:
                // No Content-Length and Connection: close, so the body has no end except the
                // connection closing.
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n\r\n" + m_png);
                connect(socket, &QTcpSocket::bytesWritten, socket, [socket] {
                    // Each bytesWritten signal tops the queue up by one 64 KiB chunk whenever less
                    // than one chunk is waiting, so the stream never runs dry and never grows
                    // without bound.
                    if (socket->bytesToWrite() < kStreamChunk) {
                        socket->write(QByteArray(kStreamChunk, 'x'));
                    }
                });
                break;
            case Body::HeldUntilAsked:
                // The socket gets nothing until Release(); its connection stays open meanwhile.
                m_held << socket;
                break;
        }
    }

    static void Send(QTcpSocket* socket, const QByteArray& body, bool declareLength)
    {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\n";
        if (declareLength) {
            // The declared length counts the padding too, so a padded body of kLargestTile + 1
            // declares that size in its headers.
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        }
        socket->write(head + "\r\n" + body);
        // disconnectFromHost waits until the pending data is written before closing.
        socket->disconnectFromHost();
    }

    static constexpr qint64 kStreamChunk = 64 * 1024;

    QByteArray m_png;
    Body m_body;
    qint64 m_size;
    bool m_declareLength;
    // Partial request bytes per socket, cleared once the headers are complete or the socket goes.
    QHash<QTcpSocket*, QByteArray> m_partial;
    // Sockets waiting in HeldUntilAsked mode, answered in order by Release().
    QList<QTcpSocket*> m_held;
    // Sockets whose request was complete, used to decide what Closed() counts.
    QSet<QTcpSocket*> m_asked;
    int m_requests = 0;
    int m_closed = 0;
    // Last, so that it goes first: its sockets report their closing to the members above.
    QTcpServer m_server;
};

void WriteTemplate(const QString& folder, const QString& addressTemplate)
{
    // Writes the template where the window opened afterwards takes it from, under the section and
    // key names as they stand.
    platform::IniFile ini(QDir(folder).filePath(QStringLiteral("MAINSET.INI")));
    ini.WriteString(QStringLiteral("地图"), QStringLiteral("瓦片地址"), addressTemplate);
    // QVERIFY returns only from this helper on failure, and the calling test goes on.
    QVERIFY(ini.Save());
}

// A column of the view painted in something other than the map's ground, top to bottom: a meridian.
bool HasGridLine(const QImage& image, const QColor& ground)
{
    for (int x = 0; x < image.width(); ++x) {
        bool line = true;
        // A column counts only if every pixel from row 20 to three quarters of the height differs
        // from the ground; the first column that does ends the search.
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
    void repliesPastTheLargestTileAreAborted_data();
    void repliesPastTheLargestTileAreAborted();
    void downloadsAtOnceAreBounded();
    void onlyWebAddressesAreTaken_data();
    void onlyWebAddressesAreTaken();
    void fileAddressIsRefusedAndLogged();

private:
    std::unique_ptr<map::TForm_dmz> OpenMap();

    std::unique_ptr<QTemporaryDir> m_dir;
    QStringList m_log;
    link::TelemetryState m_telemetry;
};

void tst_MapTiles::initTestCase() { QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy); }

void tst_MapTiles::init()
{
    // Every test gets an empty directory: no MAINSET.INI, unless the test writes one, and no tile
    // cache.
    m_dir = std::make_unique<QTemporaryDir>();
    m_log.clear();
}

std::unique_ptr<map::TForm_dmz> tst_MapTiles::OpenMap()
{
    // Log lines go into m_log; the fixed size keeps the number of visible tiles the same from one
    // window to the next.
    auto window =
        std::make_unique<map::TForm_dmz>(m_telemetry, m_dir->path(), [this](const QString& line) { m_log << line; });
    window->resize(1013, 534);
    window->show();
    // Tiles are asked for only after this button is pressed.
    window->findChild<QPushButton*>(QStringLiteral("btn_map_load"))->click();
    return window;
}

void tst_MapTiles::gridWithoutTileAddress()
{
    auto window = OpenMap();
    map::MapView& view = window->View();
    // With no MAINSET.INI there is no template, so no tile is shown or fetched and only the grid
    // is drawn.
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
        // One request per visible tile: none is fetched twice.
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

void tst_MapTiles::repliesPastTheLargestTileAreAborted_data()
{
    QTest::addColumn<Body>("body");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("declareLength");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<qint64>("mostHeld");
    constexpr qint64 kLargest = map::TileSource::kLargestTile;
    // What one download may hold: its body and what the network layer read ahead.
    constexpr qint64 kNearLimit = kLargest + 256 * 1024;
    QTest::addRow("at the limit, length declared") << Body::PaddedTile << kLargest << true << true << kNearLimit;
    QTest::addRow("at the limit, no length") << Body::PaddedTile << kLargest << false << true << kNearLimit;
    // With the length declared, the reply is refused from its headers alone, so no body byte is
    // held.
    QTest::addRow("one byte past, length declared: refused before the body")
        << Body::PaddedTile << kLargest + 1 << true << false << qint64{0};
    QTest::addRow("one byte past, no length") << Body::PaddedTile << kLargest + 1 << false << false << kNearLimit;
    QTest::addRow("an endless body") << Body::EndlessBody << qint64{0} << false << false << kNearLimit;
}

void tst_MapTiles::repliesPastTheLargestTileAreAborted()
{
    QFETCH(Body, body);
    QFETCH(qint64, size);
    QFETCH(bool, declareLength);
    QFETCH(bool, shown);
    QFETCH(qint64, mostHeld);
    TileServer server(body, size, declareLength);
    QVERIFY(server.Listen());
    WriteTemplate(m_dir->path(), server.Template());
    auto window = OpenMap();
    map::MapView& view = window->View();
    const map::TileSource& tiles = window->Tiles();
    const int visible = view.VisibleTileCount();
    view.ShownTileCount();  // asks for every visible tile
    // Rows at the limit must show every tile; rows past it must fail every tile as oversized and
    // show none.
    if (shown) {
        QTRY_COMPARE_WITH_TIMEOUT(view.ShownTileCount(), visible, 30000);
        QCOMPARE(tiles.OversizedReplies(), 0);
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(tiles.Failures(), visible, 30000);
        QCOMPARE(tiles.OversizedReplies(), visible);
        QCOMPARE(view.ShownTileCount(), 0);
        // The client hung up: the server stops sending.
        QTRY_COMPARE_WITH_TIMEOUT(server.Closed(), server.Requests(), 30000);
    }
    QCOMPARE(server.Requests(), visible);
    // Even a reply cut off in mid-stream may hold no more than mostHeld bytes.
    QVERIFY2(tiles.LargestReplyHeld() <= mostHeld, qPrintable(QString::number(tiles.LargestReplyHeld())));
}

void tst_MapTiles::downloadsAtOnceAreBounded()
{
    TileServer server(Body::HeldUntilAsked);
    QVERIFY(server.Listen());
    WriteTemplate(m_dir->path(), server.Template());
    auto window = OpenMap();
    map::MapView& view = window->View();
    const map::TileSource& tiles = window->Tiles();
    const int visible = view.VisibleTileCount();
    // The test is meaningful only if more tiles are visible than may download at once.
    QVERIFY(visible > map::TileSource::kMaxDownloads);
    view.ShownTileCount();
    // Every tile missed the cache and wants the network; only a few go at once.
    QTRY_COMPARE_WITH_TIMEOUT(tiles.DownloadsRunning() + tiles.DownloadsWaiting(), visible, 20000);
    // Exactly kMaxDownloads are running, and every other tile waits in the queue.
    QCOMPARE(tiles.DownloadsRunning(), map::TileSource::kMaxDownloads);
    // Held answers never finish, so the server sees no more requests than the running downloads.
    QTRY_COMPARE_WITH_TIMEOUT(server.Requests(), map::TileSource::kMaxDownloads, 20000);
    // As held answers complete, queued downloads start and are answered at once.
    server.Release();
    QTRY_COMPARE_WITH_TIMEOUT(view.ShownTileCount(), visible, 20000);
    QCOMPARE(server.Requests(), visible);
    QCOMPARE(tiles.DownloadsRunning() + tiles.DownloadsWaiting(), 0);
}

void tst_MapTiles::onlyWebAddressesAreTaken_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("taken");
    QTest::addRow("http") << "http://127.0.0.1:8080/{z}/{x}/{y}.png" << true;
    QTest::addRow("https, scheme in capitals") << "HTTPS://tiles.example/{z}/{x}/{y}.png?key=1" << true;
    // An empty address is accepted, but it leaves the source unconfigured.
    QTest::addRow("none set: no map") << "" << true;
    QTest::addRow("file") << "file:///tmp/{z}/{x}/{y}.png" << false;
    QTest::addRow("bare path") << "/tmp/{z}/{x}/{y}.png" << false;
    QTest::addRow("ftp") << "ftp://tiles.example/{z}/{x}/{y}.png" << false;
    QTest::addRow("http without a host") << "http:///{z}/{x}/{y}.png" << false;
}

void tst_MapTiles::onlyWebAddressesAreTaken()
{
    QFETCH(QString, address);
    QFETCH(bool, taken);
    map::TileSource tiles(m_dir->path());
    // A valid template is set first, so that a refused address is seen to clear it rather than
    // leave it in place.
    QVERIFY(tiles.SetTemplate(QStringLiteral("http://127.0.0.1:1/{z}/{x}/{y}.png")));
    QCOMPARE(tiles.SetTemplate(address), taken);
    QCOMPARE(tiles.Configured(), taken && !address.isEmpty());
    QCOMPARE(tiles.Template(), taken ? address : QString());
}

// Today's tiles, a local file every tile address names: none of it reaches the map.
void tst_MapTiles::fileAddressIsRefusedAndLogged()
{
    QImage image(map::kTileSize, map::kTileSize, QImage::Format_RGB32);
    image.fill(kTileColour);
    const QString file = m_dir->filePath(QStringLiteral("tile.png"));
    QVERIFY(image.save(file, "PNG"));
    const QString address = QUrl::fromLocalFile(file).toString();
    WriteTemplate(m_dir->path(), address);
    auto window = OpenMap();
    map::MapView& view = window->View();
    // Exactly one log line, naming the refused address and mentioning http.
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log[0].contains(address) && m_log[0].contains(QStringLiteral("http")), qPrintable(m_log[0]));
    QVERIFY(!window->Tiles().Configured());
    QCOMPARE(view.ShownTileCount(), 0);
    const QImage shown = view.grab().toImage();
    QVERIFY(shown.pixelColor(view.width() / 2, view.height() / 2) != kTileColour);
    QVERIFY(HasGridLine(shown, view.palette().color(QPalette::Base)));
    QCOMPARE(window->Tiles().NetworkRequests(), 0);
}

QTEST_MAIN(tst_MapTiles)
#include "tst_map_tiles.moc"
