/*
 * Adapts the link's serial port service to the TransferPort interface by forwarding each call
 * unchanged, so the transfers depend only on TransferPort.
 */
#pragma once

#include "fcconfig/transfer_port.h"
#include "link/serial_port_service.h"

namespace telsoren::fcconfig {

// The serial port service as the transfers see it.
class SerialTransferPort : public TransferPort {
public:
    explicit SerialTransferPort(link::SerialPortService& port) : m_port(port) {}
    bool IsOpen() const override { return m_port.IsOpen(); }
    bool WritePlain(std::span<const uint8_t> bytes) override { return m_port.WritePlain(bytes); }
    bool SendBytes(std::span<const uint8_t> bytes) override { return m_port.SendBytes(bytes); }
    void SetInputWake(bool on) override { m_port.SetInputWake(on); }

private:
    // Held by reference: the service must outlive this adapter.
    link::SerialPortService& m_port;
};

}  // namespace telsoren::fcconfig
