/*
 * Wraps FFTW's one-dimensional real-to-complex and complex-to-real transforms for one fixed
 * length. The constructor allocates one real buffer and one bin buffer with fftw_malloc and plans
 * both directions over them. Forward and Inverse copy the caller's data into those buffers,
 * execute the stored plan and copy the result out. Creating and destroying plans goes through one
 * process-wide mutex, while executing a plan takes no lock.
 */
#include "analysis/real_fft.h"

#include <fftw3.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>

namespace telsoren::analysis {

namespace {

// A function-local static, so the mutex is constructed on first use and the static initialisation
// order does not matter.
std::mutex& PlannerMutex()
{
    static std::mutex m;
    return m;
}

struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

}  // namespace

struct RealFft::Plans {
    std::unique_ptr<double, FftwFree> real;
    std::unique_ptr<fftw_complex, FftwFree> bins;
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;

    // Destroying a plan touches planner state, so it takes the same lock as planning. The buffers
    // are freed only after this body, when the unique_ptr members are destroyed.
    ~Plans()
    {
        std::lock_guard lock(PlannerMutex());
        if (forward != nullptr) {
            fftw_destroy_plan(forward);
        }
        if (inverse != nullptr) {
            fftw_destroy_plan(inverse);
        }
    }
};

RealFft::RealFft(std::size_t length) : length_(length), plans_(std::make_unique<Plans>())
{
    if (length < 2) {
        throw std::invalid_argument("RealFft: length below 2");
    }
    // Example: length 1024 gives 513 bins from DC to Nyquist; length 5 gives 3.
    const std::size_t bins = length / 2 + 1;
    plans_->real.reset(static_cast<double*>(fftw_malloc(sizeof(double) * length)));
    plans_->bins.reset(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * bins)));
    if (!plans_->real || !plans_->bins) {
        throw std::bad_alloc();
    }
    const int n = static_cast<int>(length);
    // FFTW_ESTIMATE: measuring would take seconds for odd lengths and overwrite the buffers.
    std::lock_guard lock(PlannerMutex());
    plans_->forward = fftw_plan_dft_r2c_1d(n, plans_->real.get(), plans_->bins.get(), FFTW_ESTIMATE);
    plans_->inverse = fftw_plan_dft_c2r_1d(n, plans_->bins.get(), plans_->real.get(), FFTW_ESTIMATE);
    if (plans_->forward == nullptr || plans_->inverse == nullptr) {
        throw std::runtime_error("RealFft: FFTW could not plan");
    }
}

RealFft::~RealFft() = default;

void RealFft::Forward(std::span<const double> in, std::span<std::complex<double>> out)
{
    if (in.size() != length_ || out.size() != BinCount()) {
        throw std::invalid_argument("RealFft::Forward: wrong buffer sizes");
    }
    // The plans are bound to the internal buffers, so the input is copied in and the caller's span
    // never reaches FFTW.
    std::copy(in.begin(), in.end(), plans_->real.get());
    fftw_execute(plans_->forward);
    const fftw_complex* bins = plans_->bins.get();
    for (std::size_t k = 0; k < out.size(); ++k) {
        // An fftw_complex is a double[2] holding the real part and then the imaginary part.
        out[k] = {bins[k][0], bins[k][1]};
    }
}

void RealFft::Inverse(std::span<const std::complex<double>> in, std::span<double> out)
{
    if (in.size() != BinCount() || out.size() != length_) {
        throw std::invalid_argument("RealFft::Inverse: wrong buffer sizes");
    }
    fftw_complex* bins = plans_->bins.get();
    for (std::size_t k = 0; k < in.size(); ++k) {
        bins[k][0] = in[k].real();
        bins[k][1] = in[k].imag();
    }
    // c2r destroys its input; it is our copy.
    fftw_execute(plans_->inverse);
    // No scaling is applied here; the caller divides by Length() where it needs the normalised
    // result.
    std::copy(plans_->real.get(), plans_->real.get() + length_, out.begin());
}

}  // namespace telsoren::analysis
