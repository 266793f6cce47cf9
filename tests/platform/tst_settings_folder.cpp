/*
 * Checks how the settings folder is chosen and created. The command-line option is parsed from the
 * argument list. The option wins over the environment variable, and the variable wins over the
 * default location. The folder itself appears only when a file path inside it is asked for. Every
 * test works below one temporary folder, and the variable is cleared after each test so that a
 * value set by one test cannot reach the next.
 */
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "platform/settings_folder.h"

using namespace telsoren::platform;

class tst_SettingsFolder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void pathFromArguments_data();
    void pathFromArguments();
    void optionBeatsEnvironmentBeatsDefault();
    void filePathCreatesTheFolder();
    void folderThatCannotBeCreated();

private:
    // Lives as long as the test object, so all tests share it; each test uses its own names below
    // it.
    QTemporaryDir m_dir;
};

void tst_SettingsFolder::initTestCase()
{
    // Keeps the default location away from the user's real configuration.
    QStandardPaths::setTestModeEnabled(true);
    QVERIFY(m_dir.isValid());
}

void tst_SettingsFolder::cleanup() { qunsetenv(SettingsFolder::kEnvironmentVariable); }

void tst_SettingsFolder::pathFromArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");
    QTest::addRow("separate value") << QStringList{"telsoren", "--settings-dir", "/tmp/a"} << "/tmp/a";
    QTest::addRow("joined value") << QStringList{"telsoren", "--settings-dir=/tmp/b"} << "/tmp/b";
    // The option may appear anywhere after the program name, and the unrelated arguments around it
    // are ignored.
    QTest::addRow("among others") << QStringList{"telsoren", "-x", "--settings-dir", "/tmp/c", "y"} << "/tmp/c";
    // With the option given twice, once in each form, the later one counts.
    QTest::addRow("last one wins") << QStringList{"telsoren", "--settings-dir=/tmp/d", "--settings-dir", "/tmp/e"}
                                   << "/tmp/e";
    QTest::addRow("none") << QStringList{"telsoren"} << QString();
    QTest::addRow("option without value") << QStringList{"telsoren", "--settings-dir"} << QString();
    QTest::addRow("empty value") << QStringList{"telsoren", "--settings-dir="} << QString();
    // The first argument is taken as the program name and is never read as the option, even when
    // it looks like one.
    QTest::addRow("program name is not an option") << QStringList{"--settings-dir=/tmp/f"} << QString();
}

void tst_SettingsFolder::pathFromArguments()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const std::optional<QString> path = SettingsFolder::PathFromArguments(arguments);
    // value_or turns an absent path into an empty string, so rows expecting QString() accept
    // either no path or an empty one.
    QCOMPARE(path.value_or(QString()), expected);
}

void tst_SettingsFolder::optionBeatsEnvironmentBeatsDefault()
{
    const QString fromOption = m_dir.filePath("option");
    const QString fromEnvironment = m_dir.filePath("environment");
    const QStringList withOption{"telsoren", "--settings-dir", fromOption};
    const QStringList without{"telsoren"};

    // Neither the option nor the variable is set yet, so the default location is used.
    QCOMPARE(SettingsFolder::FromStartup(without).Path(), SettingsFolder::DefaultPath());
    QVERIFY(SettingsFolder::DefaultPath().endsWith("/telsoren"));

    qputenv(SettingsFolder::kEnvironmentVariable, fromEnvironment.toLocal8Bit());
    QCOMPARE(SettingsFolder::FromStartup(without).Path(), fromEnvironment);
    // The option wins over the variable, which stays set until cleanup.
    QCOMPARE(SettingsFolder::FromStartup(withOption).Path(), fromOption);
    QCOMPARE(SettingsFolder::FromOption(fromOption).Path(), fromOption);
    // An empty option counts as none and falls back to the variable.
    QCOMPARE(SettingsFolder::FromOption(QString()).Path(), fromEnvironment);
}

void tst_SettingsFolder::filePathCreatesTheFolder()
{
    const QString folder = m_dir.filePath("nested/settings");
    const SettingsFolder settings(folder);
    // Constructing only records the path; the first FilePath call is what makes the folder, nested
    // parents included.
    QVERIFY(!QFileInfo::exists(folder));
    QCOMPARE(settings.FilePath("MAINSET.INI"), folder + "/MAINSET.INI");
    QVERIFY(QFileInfo(folder).isDir());

    // A relative folder is taken from the current folder at start-up.
    QCOMPARE(SettingsFolder("relative").Path(), QDir::current().absoluteFilePath("relative"));
}

void tst_SettingsFolder::folderThatCannotBeCreated()
{
    const QString file = m_dir.filePath("plain-file");
    {
        QFile plain(file);
        QVERIFY(plain.open(QIODevice::WriteOnly));
    }
    // The folder would have to be made inside a plain file, so creating it fails.
    const SettingsFolder settings(file + "/settings");
    QString error;
    QVERIFY(!settings.EnsureExists(&error));
    // The error text names the path that could not be made.
    QVERIFY(error.contains(file));
}

QTEST_GUILESS_MAIN(tst_SettingsFolder)
#include "tst_settings_folder.moc"
