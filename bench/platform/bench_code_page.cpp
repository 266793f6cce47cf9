// The terminal turns every serial read into text while text mode is on: up to 64 000 characters a second,
// arriving in reads of a few dozen to a few thousand bytes. These runs show how far above that the decoder
// stays; the counter chars_per_second is the figure to compare with 64 000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>

#include "platform/code_page.h"

using telsoren::platform::Cp936Decoder;
using telsoren::platform::EncodeCp936;

namespace {

std::string TerminalText(bool chinese)
{
    std::string text;
    while (text.size() < 64000) {
        text += chinese ? EncodeCp936("姿态 ROL=12.50 PIT=-3.25 高度=105 请先关闭串口！\r\n")
                        : std::string("ROL=12.50 PIT=-3.25 YAW=180.00 ALT=105 BAT=11.8V\r\n");
    }
    return text;
}

// Decodes one second's worth of bytes in reads of range(1) bytes, so reads often split a character.
void DecodeInReads(benchmark::State& state)
{
    const std::string bytes = TerminalText(state.range(0) != 0);
    const auto data = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const auto readSize = static_cast<size_t>(state.range(1));
    Cp936Decoder decoder;
    std::string last;
    for (auto _ : state) {
        std::string text;
        for (size_t at = 0; at < data.size(); at += readSize) {
            decoder.DecodeAppend(data.subspan(at, std::min(readSize, data.size() - at)), text);
        }
        text += decoder.Finish();
        benchmark::DoNotOptimize(text.data());
        last.swap(text);
    }
    // Characters, not bytes: a Chinese character is two bytes in and three out.
    const auto characters = static_cast<double>(
        std::count_if(last.begin(), last.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["chars_per_second"] =
        benchmark::Counter(characters * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(DecodeInReads)->ArgsProduct({{0, 1}, {7, 64, 4096}})->ArgNames({"chinese", "read"});

void Encode(benchmark::State& state)
{
    const std::string text = telsoren::platform::DecodeCp936(TerminalText(true));
    for (auto _ : state) {
        benchmark::DoNotOptimize(EncodeCp936(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

BENCHMARK(Encode);

}  // namespace

BENCHMARK_MAIN();
