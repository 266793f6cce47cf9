/*
 * Checks that PidTable's names are all distinct and indexed in wire order, that SetValue clamps
 * values the way the spin edits do, and that the observer fires only for real changes. Each case
 * builds a fresh table, so no state carries between them.
 */
#include <QtTest>
#include <set>

#include "link/pid_table.h"

using telsoren::link::PidTable;

class tst_PidTable : public QObject {
    Q_OBJECT
private slots:
    void namesFollowTheWireOrder();
    void holdsValuesLikeTheSpinEdits_data();
    void holdsValuesLikeTheSpinEdits();
    void observerHearsOnlyChanges();
};

void tst_PidTable::namesFollowTheWireOrder()
{
    const auto& names = PidTable::Names();
    // Putting the names into a set drops duplicates, so an equal size means every one of the
    // kCount names is distinct.
    QCOMPARE(std::set<std::string_view>(names.begin(), names.end()).size(), size_t{PidTable::kCount});
    QCOMPARE(PidTable::IndexOf("spe_roll_p"), 0);
    QCOMPARE(PidTable::IndexOf("spe_yaw_d"), 8);
    QCOMPARE(PidTable::IndexOf("spe_pid1_p"), 15);
    QCOMPARE(PidTable::IndexOf("spe_pid12_d"), 50);
    // A name past the last group is unknown, and IndexOf returns -1 for it.
    QCOMPARE(PidTable::IndexOf("spe_pid13_p"), -1);
}

void tst_PidTable::holdsValuesLikeTheSpinEdits_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("held");
    QTest::addRow("in range") << 1234 << 1234;
    // A value below zero is held as 0, and one above the top is held as 65500.
    QTest::addRow("negative from the wire") << -1 << 0;
    QTest::addRow("largest int16") << 32767 << 32767;
    QTest::addRow("above the top") << 70000 << 65500;
}

void tst_PidTable::holdsValuesLikeTheSpinEdits()
{
    QFETCH(int, value);
    QFETCH(int, held);
    PidTable table;
    table.SetValue(20, value);
    QCOMPARE(table.Value(20), held);
}

void tst_PidTable::observerHearsOnlyChanges()
{
    PidTable table;
    QList<int> changed;
    table.SetObserver([&](int index) { changed << index; });
    table.SetValue(3, 10);
    // The second write repeats 10 and is not reported. Writing 0 to index 4 of a fresh table is no
    // change either, and indices kCount and -1 are out of range, so only index 3 is heard.
    table.SetValue(3, 10);
    table.SetValue(4, 0);
    table.SetValue(PidTable::kCount, 5);
    table.SetValue(-1, 5);
    QCOMPARE(changed, QList<int>{3});
}

QTEST_APPLESS_MAIN(tst_PidTable)
#include "tst_pid_table.moc"
