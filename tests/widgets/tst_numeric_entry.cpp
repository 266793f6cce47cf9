/*
 * Tests NumericEntry. Text typed and confirmed with Return is parsed, clamped to the range and
 * shown at the set precision, and ValueEdited reports it once. Text that does not parse leaves
 * both value and text as they were, with no signal. SetValue from code clamps and reformats
 * without emitting.
 */
#include <QSignalSpy>
#include <QTest>

#include "widgets/numeric_entry.h"

using telsoren::widgets::NumericEntry;

class tst_NumericEntry : public QObject {
    Q_OBJECT

private slots:
    void typedValueIsTaken_data();
    void typedValueIsTaken();
    void settingFromCodeDoesNotEmit();
};

void tst_NumericEntry::typedValueIsTaken_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("emitted");
    QTest::addRow("plain") << "12.6" << 12.6 << "12.60" << 1;
    // A comma is taken as the decimal point.
    QTest::addRow("comma decimal") << "3,5" << 3.5 << "3.50" << 1;
    QTest::addRow("spaces") << " 7 " << 7.0 << "7.00" << 1;
    // 0.2 clamps to 1 and still emits, because the value changed from 5.
    QTest::addRow("below the bounds") << "0.2" << 1.0 << "1.00" << 1;
    QTest::addRow("above the bounds") << "1500" << 999.0 << "999.00" << 1;
    // Rejected text is replaced by the old "5.00", and nothing is emitted.
    QTest::addRow("not a number") << "12v" << 5.0 << "5.00" << 0;
    QTest::addRow("empty") << "" << 5.0 << "5.00" << 0;
}

void tst_NumericEntry::typedValueIsTaken()
{
    QFETCH(QString, typed);
    QFETCH(double, value);
    QFETCH(QString, shown);
    QFETCH(int, emitted);
    NumericEntry entry;
    entry.SetRange(1, 999);
    entry.SetValue(5);
    QSignalSpy edited(&entry, &NumericEntry::ValueEdited);
    entry.show();
    entry.setFocus();
    // Selecting all and deleting clears the starting "5.00", so the typed text is the whole entry.
    entry.selectAll();
    QTest::keyClick(&entry, Qt::Key_Backspace);
    QTest::keyClicks(&entry, typed);
    QTest::keyClick(&entry, Qt::Key_Return);
    QCOMPARE(entry.Value(), value);
    QCOMPARE(entry.text(), shown);
    QCOMPARE(edited.count(), emitted);
    if (emitted) {
        // The signal carries the clamped value, not the typed one.
        QCOMPARE(edited.first().first().toDouble(), value);
    }
}

void tst_NumericEntry::settingFromCodeDoesNotEmit()
{
    NumericEntry entry;
    entry.SetRange(0, 10);
    // Precision 1 gives one decimal, so the clamped 10 shows as "10.0".
    entry.SetPrecision(1);
    QSignalSpy edited(&entry, &NumericEntry::ValueEdited);
    entry.SetValue(20);
    QCOMPARE(entry.Value(), 10.0);
    QCOMPARE(entry.text(), QStringLiteral("10.0"));
    QCOMPARE(edited.count(), 0);
}

QTEST_MAIN(tst_NumericEntry)
#include "tst_numeric_entry.moc"
