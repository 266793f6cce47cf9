#pragma once

#include "link/byte_source.h"
#include "link/link_record.h"

namespace telsoren::link {

// The port as the receive pass reads it, with every chunk read also handed to the recorder.
class RecordingSource : public ByteSource {
public:
    RecordingSource(ByteSource& port, LinkRecorder& recorder) : m_port(port), m_recorder(recorder) {}
    bool IsOpen() const override { return m_port.IsOpen(); }
    int BytesWaiting() override { return m_port.BytesWaiting(); }
    int Read(uint8_t* dest, int count) override
    {
        const int n = m_port.Read(dest, count);
        if (n > 0) {
            m_recorder.Append(LinkDirection::Received, {dest, static_cast<size_t>(n)});
        }
        return n;
    }

private:
    ByteSource& m_port;
    LinkRecorder& m_recorder;
};

}  // namespace telsoren::link
