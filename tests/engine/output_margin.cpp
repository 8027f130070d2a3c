// Each render of the output check against the stored reference: the worst difference of
// every case that comes within a tenth of the bound, largest first, how many pass it and the
// largest difference (0: the renders are the reference's to the bit). For a change meant to
// keep the output, before it is timed:
//   build/test/tests/engine/output_margin
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "tests/engine/output_check.h"

int main() {
    using namespace orvel::output_check;
    constexpr float kBound = 1e-5f; // the output check's
    std::vector<Summary> reference;
    if (!read_reference(ORVEL_OUTPUT_REFERENCE, reference)) {
        std::fprintf(stderr, "cannot read %s\n", ORVEL_OUTPUT_REFERENCE);
        return 2;
    }
    const std::vector<Case> all = cases();
    if (reference.size() != all.size()) {
        std::fprintf(stderr, "%zu references for %zu cases\n", reference.size(), all.size());
        return 2;
    }
    std::vector<float> worst(all.size(), 0.0f);
    std::atomic<size_t> next{0};
    std::vector<std::thread> workers(std::max(1u, std::thread::hardware_concurrency() / 2));
    for (std::thread& w : workers)
        w = std::thread([&] {
            for (size_t i; (i = next++) < all.size();)
                worst[i] = worst_difference(render(all[i]), reference[i]);
        });
    for (std::thread& w : workers)
        w.join();
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return worst[a] > worst[b]; });
    size_t over = 0;
    for (size_t i : order) {
        if (!(worst[i] <= kBound)) ++over;
        if (!(worst[i] < 0.1f * kBound)) std::printf("%-48s %.3g\n", describe(all[i]).c_str(), worst[i]);
    }
    std::printf("%zu of %zu cases within %g, the largest difference %g\n", all.size() - over, all.size(),
                kBound, worst[order[0]]);
    return over == 0 ? 0 : 1;
}
