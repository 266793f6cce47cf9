#pragma once

#include <complex>
#include <cstddef>
#include <memory>
#include <span>

// A forward transform of real samples, planned once per length and reused: spectra and step responses run
// the same length many times a second. FFTW's planner is not thread-safe, so planning (and only planning) is
// serialised inside; one RealFft is used by one thread at a time.
namespace telsoren::analysis {

class RealFft {
public:
    // `length` >= 2; any length works, powers of two are fastest.
    explicit RealFft(std::size_t length);
    ~RealFft();
    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;

    std::size_t Length() const { return length_; }
    // Length() / 2 + 1: the bins from DC to Nyquist.
    std::size_t BinCount() const { return length_ / 2 + 1; }

    // `in` holds Length() samples, `out` BinCount() bins; unnormalised (a constant 1 gives Length() at DC).
    void Forward(std::span<const double> in, std::span<std::complex<double>> out);
    // The inverse of Forward, unnormalised as well: Inverse(Forward(x)) is Length() times x.
    void Inverse(std::span<const std::complex<double>> in, std::span<double> out);

private:
    struct Plans;
    std::size_t length_;
    std::unique_ptr<Plans> plans_;
};

}  // namespace telsoren::analysis
