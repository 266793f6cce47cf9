#pragma once

#include <QTextBrowser>
#include <QWidget>
#include <functional>

#include "app/web_addresses.h"

namespace telsoren::app {

// The help: one read-only text whose web addresses are links that open in the browser.
// Names fixed by the system: TForm_help, redt_help.
class TForm_help : public QWidget {
    Q_OBJECT

public:
    static const QString kCodeStart;
    static const QString kCodeEnd;

    explicit TForm_help(const WebAddresses& addresses);

    // Seam for opening a clicked address; the default is the desktop's handler.
    void SetUrlOpener(std::function<void(const QString&)> open) { m_openUrl = std::move(open); }

    // The help text with the addresses filled in.
    static QString HelpText(const WebAddresses& addresses);

protected:
    bool event(QEvent* event) override;

private:
    void MarkLinks();
    void SetCodeFont();

    QTextBrowser* m_text = nullptr;
    std::function<void(const QString&)> m_openUrl;
};

}  // namespace telsoren::app
