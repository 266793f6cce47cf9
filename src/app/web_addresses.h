#pragma once

#include <QString>

namespace telsoren::platform {
class IniFile;
}

namespace telsoren::app {

// The maker's pages that the link buttons open. They are settings: section "网址" of MAINSET.INI
// overrides the defaults, and nothing writes them back.
struct WebAddresses {
    QString site = QStringLiteral("https://www.marudi.example");
    QString forum = QStringLiteral("https://bbs.marudi.example");
    QString shop = QStringLiteral("https://shop.marudi.example");
    QString news = QStringLiteral("https://www.marudi.example/news/");
};

WebAddresses LoadWebAddresses(const platform::IniFile& ini);
// The same from MAINSET.INI in the settings folder.
WebAddresses LoadWebAddresses(const QString& settingsFolder);

// Opens an address with the desktop's default handler; false when nothing could open it.
bool OpenUrl(const QString& address);

}  // namespace telsoren::app
