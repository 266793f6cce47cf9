#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "link/byte_source.h"

namespace telsoren::net {

// A source read as it is, with every chunk read also shown to a tap (the publisher of the raw link).
class TappedSource : public link::ByteSource {
public:
    using Tap = std::function<void(std::span<const uint8_t>)>;

    explicit TappedSource(Tap tap) : m_tap(std::move(tap)) {}
    void SetSource(link::ByteSource* source) { m_source = source; }

    bool IsOpen() const override { return m_source != nullptr && m_source->IsOpen(); }
    int BytesWaiting() override { return m_source != nullptr ? m_source->BytesWaiting() : 0; }
    int Read(uint8_t* dest, int count) override
    {
        const int n = m_source != nullptr ? m_source->Read(dest, count) : 0;
        if (n > 0) {
            m_tap({dest, static_cast<size_t>(n)});
        }
        return n;
    }

private:
    Tap m_tap;
    link::ByteSource* m_source = nullptr;
};

}  // namespace telsoren::net
