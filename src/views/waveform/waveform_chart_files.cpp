/*
 * Saves and reads chart files through a ChartFileJob whose progress and completion callbacks are
 * re-posted to the window with queued calls. Only one job runs at a time: a non-null m_job turns
 * further requests away, and StartJob and EndJob disable and re-enable the two buttons around it.
 * During a save, m_seriesHeld is set. SaveFinished then performs any clear deferred through
 * m_clearAfterSave and appends the points and arrivals gathered in m_held and m_heldArrivals. A
 * read replaces the chart only once it has succeeded, in TakeChart.
 */
#include <QFileDialog>
#include <QLocale>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <algorithm>

#include "views/file_name_date.h"
#include "views/waveform/chart_file_job.h"
#include "views/waveform/wave_plottable.h"
#include "views/waveform/waveform_window.h"
#include "widgets/message_title.h"

// The waveform recorder's chart files: the jobs that write and read them and what the window does when
// one ends.
namespace telsoren::views {

// The folder and base name are kept and the last extension becomes .tee. A dot at position 0 is
// not treated as an extension, so "C:\data\run.1.dat" gives "C:\data\run.1.tee", "log" gives
// "log.tee" and ".tee" gives ".tee.tee". With no separator, lastIndexOf gives -1 and the folder is
// empty.
QString TForm_wave::TeeFileName(const QString& chosen)
{
    const int slash =
        static_cast<int>(std::max(chosen.lastIndexOf(QLatin1Char('/')), chosen.lastIndexOf(QLatin1Char('\\'))));
    const QString folder = chosen.left(slash + 1);
    QString name = chosen.mid(slash + 1);
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) {
        name.truncate(dot);
    }
    return folder + name + QStringLiteral(".tee");
}

QString TForm_wave::ProposedChartName(const QDateTime& now)
{
    // Qt's long time format carries the time zone; hours, minutes and seconds are what the name wants.
    const QString date = FileNameDate(now.date(), QLocale::system());
    // 'H' has no leading zero, and the colons become dots because Windows file names cannot hold
    // ':'. For example, 9:05:07 gives "9.05.07".
    QString time = now.time().toString(QStringLiteral("H:mm:ss"));
    time.replace(QLatin1Char(':'), QLatin1Char('.'));
    return QStringLiteral("WAVE(%1-%2).tee").arg(date, time);
}

bool TForm_wave::SaveChart(const QString& fileName, bool quiet)
{
    // False means a job is already running and nothing was started.
    if (m_job != nullptr) {
        return false;
    }
    const QString target = TeeFileName(fileName);
    ChartLooks looks{ToBgr(m_background), LegendVisible(), m_lineWidth, m_drawAllPoints};
    std::array<ChartChannelInfo, kWaveChannels> infos;
    std::array<const WaveSeries*, kWaveChannels> series{};
    for (int k = 0; k < kWaveChannels; ++k) {
        infos[k].title = m_plottables[k]->name().toStdString();
        infos[k].colour = ToBgr(m_plottables[k]->pen().color());
        infos[k].visible = m_plottables[k]->visible();
        // The job gets pointers to the live series rather than copies, so they are marked held
        // until SaveFinished releases them.
        series[k] = &m_series[k];
    }
    m_seriesHeld = true;
    StartJob(ChartFileJob::Save(
                 target, looks, std::move(infos), series, m_markers, &m_arrivals,
                 [this](int permille) {
                     // The queued invoke makes JobProgress and SaveFinished run later from the
                     // window's event loop, whatever thread calls the callback. The result's
                     // shared_ptr is captured by value, so it lives until the handler runs.
                     QMetaObject::invokeMethod(
                         this, [this, permille] { JobProgress(permille); }, Qt::QueuedConnection);
                 },
                 [this](std::shared_ptr<ChartFileJob::Result> r) {
                     QMetaObject::invokeMethod(
                         this, [this, r] { SaveFinished(r->ok, r->error); }, Qt::QueuedConnection);
                 }),
             quiet, target);
    return true;
}

bool TForm_wave::ReadChart(const QString& fileName, bool quiet)
{
    if (m_job != nullptr) {
        return false;
    }
    const QString source = TeeFileName(fileName);
    // The series are not held here: the current chart stays in place until TakeChart swaps it out.
    StartJob(ChartFileJob::Read(
                 source,
                 [this](int permille) {
                     QMetaObject::invokeMethod(
                         this, [this, permille] { JobProgress(permille); }, Qt::QueuedConnection);
                 },
                 [this](std::shared_ptr<ChartFileJob::Result> r) {
                     QMetaObject::invokeMethod(
                         this, [this, r] { ReadFinished(r->ok, r->error, r); }, Qt::QueuedConnection);
                 }),
             quiet, source);
    return true;
}

void TForm_wave::StartJob(std::unique_ptr<ChartFileJob> job, bool quiet, const QString& path)
{
    // Setting m_job is what turns later SaveChart and ReadChart calls away. The path is kept for
    // the log and error messages.
    m_job = std::move(job);
    m_jobQuiet = quiet;
    m_jobPath = path;
    m_buttons[0]->setEnabled(false);
    m_buttons[1]->setEnabled(false);
    m_progress->setValue(0);
    m_progress->show();
    LayoutChildren();
}

void TForm_wave::JobProgress(int permille)
{
    // Progress already queued when EndJob ran is ignored.
    if (m_job != nullptr) {
        m_progress->setValue(permille);
    }
}

void TForm_wave::SaveFinished(bool ok, const QString& error)
{
    // The deferred clear runs before the held points are appended, so points that arrived during
    // the save survive a clear requested while it ran.
    m_seriesHeld = false;
    if (m_clearAfterSave) {
        m_clearAfterSave = false;
        DropSeries();
        RequestRedraw();
    }
    std::vector<HeldPoint> held;
    held.swap(m_held);
    // The flag stays set if it was already, and is set when anything is appended, so the new
    // points get drawn.
    m_newPoints = m_newPoints || !held.empty();
    for (const HeldPoint& p : held) {
        m_series[p.channel - 1].Append(p.x, p.y);
    }
    for (const HeldArrival& a : m_heldArrivals) {
        m_arrivals.Record(a.x, a.timeUs);
    }
    m_heldArrivals.clear();
    if (!ok) {
        // The old file, if any, is still there; the log keeps the reason after the box is gone.
        Log(QStringLiteral("波形图保存失败：%1：%2").arg(m_jobPath, error));
    }
    // A failure is always logged, but the message box appears only when the job was not started
    // quietly.
    if (!ok && !m_jobQuiet) {
        EndJob(ok, QStringLiteral("波形图保存失败：%1\n%2").arg(m_jobPath, error));
    } else {
        EndJob(ok, QString());
    }
}

void TForm_wave::ReadFinished(bool ok, const QString& error, std::shared_ptr<ChartFileJob::Result> result)
{
    // A marker sidecar problem is only logged; the chart itself is still taken.
    if (ok && result->read != nullptr) {
        TakeChart(*result->read);
        m_markers = std::move(result->markers);
        m_arrivals = std::move(result->arrivals);
        // m_frameEnd never moves back.
        m_frameEnd = std::max(m_frameEnd, m_arrivals.EndX());
        ShowCursorTable();
        if (!result->sidecarProblem.isEmpty()) {
            Log(QStringLiteral("波形图的标记文件无法读取：%1：%2")
                    .arg(SidecarFileName(m_jobPath), result->sidecarProblem));
        }
    }
    if (!ok && !m_jobQuiet) {
        EndJob(false, QStringLiteral("无法读取波形图 %1：%2").arg(m_jobPath, error));
    } else {
        EndJob(ok, QString());
    }
}

void TForm_wave::EndJob(bool ok, const QString& error)
{
    // The job is released before the modal warning, and chartFinished is emitted only after the
    // box is dismissed.
    m_job.reset();
    m_progress->hide();
    m_buttons[0]->setEnabled(true);
    m_buttons[1]->setEnabled(true);
    LayoutChildren();
    if (!error.isEmpty()) {
        QMessageBox::warning(this, widgets::MessageTitle(windowTitle()), error);
    }
    emit chartFinished(ok);
}

void TForm_wave::TakeChart(ChartDocument& chart)
{
    // The file is whole: only now is the current chart replaced.
    DropSeries();
    for (int k = 0; k < kWaveChannels; ++k) {
        m_series[k] = std::move(chart.series[k]);
        m_plottables[k]->setName(QString::fromStdString(chart.channels[k].title));
        m_plottables[k]->setPen(QPen(FromBgr(chart.channels[k].colour), chart.looks.lineWidth));
        m_plottables[k]->setVisible(chart.channels[k].visible);
        // The viewport's own visibility flags are kept in step, because Fit reads them rather than
        // the plottables.
        m_view.SetChannelVisible(k + 1, chart.channels[k].visible);
        m_plottables[k]->SetShowMarks(false);
    }
    m_background = FromBgr(chart.looks.background);
    // The stored width is clamped to 1..3.
    m_lineWidth = SaneLineWidth(chart.looks.lineWidth);
    m_drawAllPoints = chart.looks.drawAllPoints;
    ApplyLooks();
    FitLegend();
    SetLegendVisible(chart.looks.legendVisible);

    // The running index and frame end restart at the chart's largest x. ShowReadChart then shows
    // the newest page of the read chart.
    m_state.WaveSampleIndex = m_view.LargestX();
    m_frameEnd = m_view.LargestX();
    m_armedSeen.reset();
    m_stopLogged = false;
    m_view.ShowReadChart();
    ShowViewport();
}

void TForm_wave::SaveButton()
{
    const QString chosen = QFileDialog::getSaveFileName(
        this, m_buttons[0]->text(), ProposedChartName(QDateTime::currentDateTime()), QStringLiteral("*.tee (*.tee)"));
    if (!chosen.isEmpty()) {
        SaveChart(chosen);
    }
}

void TForm_wave::ReadButton()
{
    const QString chosen =
        QFileDialog::getOpenFileName(this, m_buttons[1]->text(), QString(), QStringLiteral("*.tee (*.tee)"));
    if (!chosen.isEmpty()) {
        ReadChart(chosen);
    }
}

}  // namespace telsoren::views
