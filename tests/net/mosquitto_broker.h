#pragma once

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace telsoren::testing {

inline const QString kMosquitto = QStringLiteral("/usr/sbin/mosquitto");

// A mosquitto of the test's own on 127.0.0.1, on a port that was free, with its own configuration;
// killed when the test is done. Start again after Kill comes back on the same port.
class MosquittoBroker {
public:
    static bool Available() { return QFile::exists(kMosquitto); }

    MosquittoBroker()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
        const QString config = m_dir.filePath(QStringLiteral("mosquitto.conf"));
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\npersistence false\nlog_type error\n")
                       .arg(m_port)
                       .toUtf8());
        file.close();
        m_process.setProgram(kMosquitto);
        m_process.setArguments({QStringLiteral("-c"), config});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }
    ~MosquittoBroker() { Kill(); }

    quint16 Port() const { return m_port; }

    // Starts it and waits until it takes connections.
    bool Start()
    {
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            return false;
        }
        for (int i = 0; i < 200; ++i) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100)) {
                return true;
            }
            QTest::qWait(50);
        }
        return false;
    }
    void Kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};

}  // namespace telsoren::testing
