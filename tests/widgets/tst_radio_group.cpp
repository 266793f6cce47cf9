/*
 * Tests RadioGroup, which lays out its entries as radio buttons in a grid. The fill order and
 * column count decide each entry's cell. SetCurrentIndex and the currentIndex property change the
 * selection and emit currentIndexChanged but not clicked, while Click emits both. An index outside
 * the entries unchecks every button. The Cells helper reads each button's cell back from the grid
 * layout.
 */
#include <QGridLayout>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

#include "widgets/radio_group.h"

using telsoren::widgets::RadioGroup;

namespace {

// Row and column of each entry in the group's grid.
QList<QPoint> Cells(const RadioGroup& group)
{
    auto* grid = qobject_cast<QGridLayout*>(group.layout());
    QList<QPoint> cells;
    // The result is compared entry by entry with the expected cells, so buttons are taken in the
    // order findChildren returns them.
    for (QRadioButton* button : group.findChildren<QRadioButton*>()) {
        int row = 0;
        int column = 0;
        int rowSpan = 0;
        int columnSpan = 0;
        // Spans are read but dropped; only row and column are kept.
        grid->getItemPosition(grid->indexOf(button), &row, &column, &rowSpan, &columnSpan);
        cells << QPoint(column, row);
    }
    return cells;
}

}  // namespace

class tst_RadioGroup : public QObject {
    Q_OBJECT

private slots:
    void fillOrder_data();
    void fillOrder();
    void onlyThePersonClicks();
    void indexOutsideTheEntriesChecksNone();
};

void tst_RadioGroup::fillOrder_data()
{
    QTest::addColumn<RadioGroup::Fill>("fill");
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<QPoint>>("cells");  // (column, row) of entries 0 to 4
    // Two columns, row by row: entries 0 and 1 fill row 0, and entry 2 wraps to row 1.
    QTest::addRow("row by row") << RadioGroup::Fill::RowByRow << 2
                                << QList<QPoint>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}};
    // Five entries in two columns need three rows: column 0 takes entries 0 to 2, and column 1
    // takes 3 and 4.
    QTest::addRow("column by column") << RadioGroup::Fill::ColumnByColumn << 2
                                      << QList<QPoint>{{0, 0}, {0, 1}, {0, 2}, {1, 0}, {1, 1}};
    // With one column, either order gives a single column of five rows.
    QTest::addRow("one column either way")
        << RadioGroup::Fill::ColumnByColumn << 1 << QList<QPoint>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
}

void tst_RadioGroup::fillOrder()
{
    QFETCH(RadioGroup::Fill, fill);
    QFETCH(int, columns);
    QFETCH(QList<QPoint>, cells);
    const RadioGroup group("group", {"1", "2", "3", "4", "5"}, columns, fill);
    QCOMPARE(group.Count(), 5);
    QCOMPARE(Cells(group), cells);
}

void tst_RadioGroup::onlyThePersonClicks()
{
    RadioGroup group("group", {"a", "b", "c"}, 3, RadioGroup::Fill::RowByRow);
    QSignalSpy clicked(&group, &RadioGroup::clicked);
    QSignalSpy changed(&group, &RadioGroup::currentIndexChanged);

    // A change from code emits currentIndexChanged but not clicked.
    group.SetCurrentIndex(1);
    QCOMPARE(group.CurrentIndex(), 1);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(changed.count(), 1);

    // Click acts as a user click: it emits clicked with the index, as well as the change.
    group.Click(2);
    QCOMPARE(group.CurrentIndex(), 2);
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toInt(), 2);
    QCOMPARE(changed.last().at(0).toInt(), 2);

    // setProperty returns true when a declared property is written, and it goes the same way as
    // SetCurrentIndex, with no click.
    QVERIFY(group.setProperty("currentIndex", 0));
    QCOMPARE(group.CurrentIndex(), 0);
    QCOMPARE(clicked.count(), 1);
}

void tst_RadioGroup::indexOutsideTheEntriesChecksNone()
{
    RadioGroup group("group", {"a", "b"}, 1, RadioGroup::Fill::RowByRow);
    group.SetCurrentIndex(1);
    QSignalSpy changed(&group, &RadioGroup::currentIndexChanged);
    // 5 lies past both entries, so the index becomes -1 and one change is reported with -1.
    group.SetCurrentIndex(5);
    QCOMPARE(group.CurrentIndex(), -1);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), -1);
    // Still one of a kind afterwards.
    group.Click(0);
    group.Click(1);
    QCOMPARE(group.CurrentIndex(), 1);
    QCOMPARE(group.findChildren<QRadioButton*>().at(0)->isChecked(), false);
}

QTEST_MAIN(tst_RadioGroup)
#include "tst_radio_group.moc"
