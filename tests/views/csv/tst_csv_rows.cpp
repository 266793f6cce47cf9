/*
 * Checks that the CSV header and data row depend only on which box names are selected, and that
 * columns come out in the order of kCsvColumns rather than the order the names are listed. Each
 * case marks a CsvColumnSet by matching box names, then compares CsvHeaderLine and AppendCsvRow
 * with fixed text; an empty selection yields two empty strings.
 */
#include <QTest>
#include <string>

#include "link/telemetry_state.h"
#include "views/csv/csv_rows.h"

using namespace telsoren;

class tst_CsvRows : public QObject {
    Q_OBJECT

private slots:
    void rowText_data();
    void rowText();
};

void tst_CsvRows::rowText_data()
{
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("row");
    QTest::addRow("user value, sensor, angle")
        << QStringList{"sCheckBox1", "sCheckBox_accz", "sCheckBox_anglerol"} << "USER_DATA1,ACC_Z,Angle_ROL,"
        << "1.5,4096,-2.29999995231628,";
    QTest::addRow("file order, not click order")
        << QStringList{"sCheckBox_angleyaw", "sCheckBox_magx", "sCheckBox20", "sCheckBox_gyry"}
        << "USER_DATA20,GYR_Y,MAG_X,Angle_YAW,"
        << "-0.125,-7,-32768,180,";
    QTest::addRow("no column: empty lines") << QStringList{} << ""
                                            << "";
}

void tst_CsvRows::rowText()
{
    QFETCH(QStringList, boxes);
    QFETCH(QString, header);
    QFETCH(QString, row);
    link::TelemetryState t;
    t.USER_DATA[0] = 1.5f;
    // USER_DATA is indexed from zero, so slot 19 feeds the USER_DATA20 column.
    t.USER_DATA[19] = -0.125f;
    t.ACC_Z = 4096;
    t.GYRO_Y = -7;
    t.MAG_X = -32768;
    // -2.3f widened to double prints as -2.29999995231628, which is why the expected row shows
    // that text.
    t.ANGLE_X = -2.3f;
    t.ANGLE_Z = 180.0f;
    views::CsvColumnSet columns;
    for (size_t k = 0; k < views::kCsvColumns.size(); ++k) {
        columns.set(k, boxes.contains(QLatin1String(views::kCsvColumns[k].boxName.data())));
    }
    QCOMPARE(QString::fromStdString(views::CsvHeaderLine(columns)), header);
    std::string text;
    views::AppendCsvRow(t, columns, text);
    QCOMPARE(QString::fromStdString(text), row);
}

QTEST_APPLESS_MAIN(tst_CsvRows)
#include "tst_csv_rows.moc"
