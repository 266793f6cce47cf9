#pragma once

#include <QAbstractButton>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>
#include <functional>
#include <memory>
#include <thread>

#include "../find_control.h"
#include "app/app.h"
#include "fcsim/sim_runner.h"
#include "widgets/text_view.h"

namespace fcconfig_test {

// The whole program against the simulated flight controller on a pty: the App over a temporary
// settings folder, its port opened on the simulator's device, message boxes recorded.
class FcAppFixture {
public:
    FcAppFixture() { m_dir = std::make_unique<QTemporaryDir>(); }
    ~FcAppFixture() { Stop(); }

    QString SettingsPath() const { return m_dir->path(); }
    QString FilePath(const QString& name) const { return QDir(m_dir->path()).filePath(name); }

    // Starts the simulator with config, builds the program and opens its port on the simulator.
    // prepare sees the simulator before its thread starts.
    bool Start(const telsoren::fcsim::SimConfig& config, bool openPort = true,
               const std::function<void(telsoren::fcsim::FcSimulator&)>& prepare = {})
    {
        m_runner = std::make_unique<telsoren::fcsim::SimRunner>(config, telsoren::fcsim::RunOptions{});
        if (prepare) {
            prepare(m_runner->Simulator());
        }
        std::string error;
        if (!m_runner->Open({}, &error)) {
            qWarning("simulator: %s", error.c_str());
            return false;
        }
        telsoren::app::StartOptions options;
        options.settingsDir = m_dir->path();
        options.edition = 1;
        options.portName = QString::fromStdString(m_runner->DevicePath());
        options.baudText = QStringLiteral("500000");
        options.openPort = openPort;
        m_app = std::make_unique<telsoren::app::App>(options);
        m_app->MainWindow().SetMessageBox([this](const QString& text) { messages << text; });
        m_app->Start();
        // Frames are decoded only with the advanced receive switched on.
        m_app->MainWindow().SetOn(telsoren::app::FunctionSwitch::Rx2, true);
        // The port opens on its own thread; the simulator starts talking only once it is open, so the
        // drain at opening loses nothing.
        if (openPort && !QTest::qWaitFor([this] { return m_app->Port().IsOpen(); }, 5000)) {
            return false;
        }
        m_control.stop = false;
        m_thread = std::thread([this] { m_runner->Run(m_control, [](const std::string&) {}); });
        return true;
    }

    // Stops the simulator; what it was sent before is still answered. Its state may be read afterwards.
    void StopSimulator()
    {
        m_control.stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    // The adapter goes away: the simulator stops and its end of the pty closes.
    void UnplugAdapter()
    {
        StopSimulator();
        m_runner.reset();
    }

    void Stop()
    {
        StopSimulator();
        m_app.reset();
        m_runner.reset();
    }

    telsoren::app::App& App() { return *m_app; }
    telsoren::fcsim::FcSimulator& Sim() { return m_runner->Simulator(); }

    QWidget* Window(const char* name)
    {
        for (QWidget* window : m_app->Windows().All()) {
            if (window->objectName() == QLatin1String(name)) {
                return window;
            }
        }
        qFatal("no window %s", name);
    }
    template <typename T>
    T* Control(const char* window, const char* name)
    {
        return telsoren::testing::FindControl<T>(*Window(window), QLatin1String(name));
    }
    void Click(const char* window, const char* name) { Control<QAbstractButton>(window, name)->click(); }

    // The main log, one entry per line.
    QStringList Log()
    {
        return m_app->MainWindow()
            .findChild<telsoren::widgets::TextView*>(QStringLiteral("redt_log"))
            ->ToPlainText()
            .split(QLatin1Char('\n'));
    }
    // The lines logged since the last Mark().
    void Mark() { m_mark = static_cast<int>(Log().size()); }
    QStringList LogSinceMark() { return Log().mid(m_mark); }
    int TxCount() { return m_app->State().counters.TxCount.load(); }

    QStringList messages;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<telsoren::fcsim::SimRunner> m_runner;
    telsoren::fcsim::RunControl m_control;
    std::thread m_thread;
    std::unique_ptr<telsoren::app::App> m_app;
    int m_mark = 0;
};

}  // namespace fcconfig_test
