/*
 * Checks TransferGate, which lets one kind of transfer, PID or firmware, run at a time. Claim
 * returns a token, or nothing while another kind holds the gate. A second claim of the running
 * kind gets a new token that takes over, and only releasing the newest token frees the gate. A
 * busy observer hears true on the first claim and false on the release that frees the gate, with
 * nothing in between.
 */
#include <QtTest>

#include "fcconfig/transfer_gate.h"

using telsoren::fcconfig::TransferGate;
using telsoren::fcconfig::TransferKind;

class tst_TransferGate : public QObject {
    Q_OBJECT

private slots:
    void oneKindAtATime();
    void supersededReleaseChangesNothing();
    void busyObserverSeesFirstStartAndLastEnd();
};

void tst_TransferGate::oneKindAtATime()
{
    TransferGate gate;
    QCOMPARE(gate.Running(), TransferKind::None);
    const auto pid = gate.Claim(TransferKind::Pid);
    QVERIFY(pid.has_value());
    // While one kind runs, a claim of the other kind returns an empty optional and leaves Running
    // unchanged.
    QVERIFY(!gate.Claim(TransferKind::Firmware).has_value());
    QCOMPARE(gate.Running(), TransferKind::Pid);
    gate.Release(*pid);
    QCOMPARE(gate.Running(), TransferKind::None);
    const auto firmware = gate.Claim(TransferKind::Firmware);
    QVERIFY(firmware.has_value());
    QVERIFY(!gate.Claim(TransferKind::Pid).has_value());
    gate.Release(*firmware);
    QVERIFY(gate.Claim(TransferKind::Pid).has_value());
}

// A new transfer of the running kind takes the claim over; the one it replaced ends later and must not
// free the gate under the new one.
void tst_TransferGate::supersededReleaseChangesNothing()
{
    TransferGate gate;
    const auto first = gate.Claim(TransferKind::Pid);
    const auto second = gate.Claim(TransferKind::Pid);
    QVERIFY(first && second && *first != *second);
    gate.Release(*first);
    QCOMPARE(gate.Running(), TransferKind::Pid);
    QVERIFY(!gate.Claim(TransferKind::Firmware).has_value());
    gate.Release(*second);
    QCOMPARE(gate.Running(), TransferKind::None);
}

void tst_TransferGate::busyObserverSeesFirstStartAndLastEnd()
{
    TransferGate gate;
    std::vector<bool> seen;
    gate.SetBusyObserver([&seen](bool busy) { seen.push_back(busy); });
    const auto first = gate.Claim(TransferKind::Firmware);
    const auto second = gate.Claim(TransferKind::Firmware);
    QVERIFY(!gate.Claim(TransferKind::Pid).has_value());
    // Release returns false for a superseded token and true for the one that frees the gate; so
    // far the observer has heard only the first start.
    QVERIFY(!gate.Release(*first));
    QCOMPARE(seen, std::vector<bool>{true});
    QVERIFY(gate.Release(*second));
    QCOMPARE(seen, (std::vector<bool>{true, false}));
}

QTEST_APPLESS_MAIN(tst_TransferGate)
#include "tst_transfer_gate.moc"
