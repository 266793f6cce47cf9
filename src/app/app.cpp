#include "app/app.h"

namespace telsoren::app {
namespace {

platform::SettingsFolder ChooseSettingsFolder(const StartOptions& options, const QStringList& arguments)
{
    if (!options.settingsDir.isEmpty()) {
        return platform::SettingsFolder(options.settingsDir);
    }
    return platform::SettingsFolder::FromStartup(arguments);
}

}  // namespace

void LogRelay::AppendLogLine(std::string_view line)
{
    if (m_target != nullptr) {
        m_target->AppendLogLine(line);
    } else {
        m_early.emplace_back(line);
    }
}

void LogRelay::SetTarget(link::LogSink* target)
{
    m_target = target;
    if (m_target != nullptr) {
        for (const std::string& line : m_early) {
            m_target->AppendLogLine(line);
        }
        m_early.clear();
    }
}

App::App(const StartOptions& options, const QStringList& arguments)
    : m_options(options), m_settings(ChooseSettingsFolder(options, arguments))
{
    m_port = std::make_unique<link::SerialPortService>(m_state, m_log);
    link::StandardDecoderSinks sinks;
    sinks.sender = m_port.get();
    sinks.log = &m_log;
    sinks.pids = &m_pids;
    m_decoder = std::make_unique<link::StandardDecoder>(m_state, sinks);
    m_assembler = std::make_unique<link::UplinkAssembler>(m_state, *m_decoder);

    m_main = std::make_unique<TForm_main>(m_state, *m_port, *m_assembler, m_settings);
    m_log.SetTarget(m_main.get());
    m_main->SetStartOverrides({options.portName, options.baudText});
    if (options.edition.has_value()) {
        const int edition = *options.edition;
        m_main->SetEditionChooser([edition] { return edition; });
    }

    m_windows = CreateToolWindows(
        {m_state, *m_main, *m_port, m_log, m_pids, m_settings.Path(), [this] { m_main->Save_Set(); }});
    m_main->AttachToolWindows(m_windows.Set());
    sinks.bootInfo = dynamic_cast<link::BootInfoView*>(m_windows.Set().binup);
    sinks.offsets = dynamic_cast<link::AngleOffsetView*>(m_windows.Set().set);
    m_decoder->SetSinks(sinks);
    m_assembler->SetWaveSink(m_windows.Set().waveSink);
}

App::~App()
{
    m_log.SetTarget(nullptr);
    m_port->ClosePort();
}

void App::Start()
{
    m_main->show();
    if (m_options.openPort) {
        m_main->OpenPort();
    }
}

}  // namespace telsoren::app
