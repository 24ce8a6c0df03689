#pragma once
// Side-by-side measurement for the benchmarks: our code and its baseline run in turn in the
// same process (ours, baseline, ours, baseline ...), so that the machine's other load falls
// on both alike. Each comparison prints min / median / max of both sides and the ratio of
// the medians, ours / baseline, with its target; the program ends with one line per figure,
//   RESULT <name> ratio=<ours/baseline> target=<target>
//   RESULT <name> fps=<frames per second> target=<frames per second>
// for scripts to read. Pinning is left to the caller (taskset -c 0,1, LP_NUM_THREADS=2).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace zk::bench {

// Seconds that `f` takes.
template <class F>
double seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

struct Spread {
    double min = 0, median = 0, max = 0;
};

inline Spread spreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    return {v.front(), median, v.back()};
}

// One side of a comparison: runs once and returns the seconds of the part that counts
// (set-up and clean-up outside it are not counted).
using Sample = std::function<double()>;

class Report {
public:
    // Rounds of each comparison: `--rounds N` on the command line, else the default.
    Report(int argc, char** argv, int defaultRounds) : rounds_(defaultRounds) {
        for (int i = 1; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "--rounds") == 0) rounds_ = std::max(1, std::atoi(argv[i + 1]));
    }
    int rounds() const { return rounds_; }

    // Runs both sides in turn (one warm-up pair first, not counted) and prints the figures;
    // returns ours / baseline of the medians. A target of 0 is a figure without a target
    // (its RESULT line says target=none).
    double compare(const std::string& name, const std::string& oursLabel, const Sample& ours, const std::string& baseLabel,
                   const Sample& baseline, double target, double unit = 1e3, const char* unitName = "ms") {
        ours();
        baseline();
        std::vector<double> a, b;
        for (int r = 0; r < rounds_; ++r) {
            a.push_back(ours());
            b.push_back(baseline());
        }
        const Spread sa = spreadOf(a), sb = spreadOf(b);
        const double ratio = sb.median > 0 ? sa.median / sb.median : 0.0;
        std::printf("%s (%d rounds, interleaved)\n", name.c_str(), rounds_);
        std::printf("  %-44s min %9.3f  median %9.3f  max %9.3f %s\n", oursLabel.c_str(), sa.min * unit, sa.median * unit,
                    sa.max * unit, unitName);
        std::printf("  %-44s min %9.3f  median %9.3f  max %9.3f %s\n", baseLabel.c_str(), sb.min * unit, sb.median * unit,
                    sb.max * unit, unitName);
        if (target > 0)
            std::printf("  ours / baseline = %.3fx (target <= %.2fx)%s\n\n", ratio, target, ratio <= target ? "" : "  MISSED");
        else
            std::printf("  ours / baseline = %.3fx (no target: shown for the reader)\n\n", ratio);
        std::fflush(stdout);
        results_.push_back("RESULT " + name + " ratio=" + fixed(ratio, 3) + " target=" + (target > 0 ? fixed(target, 2) : "none"));
        return ratio;
    }

    // Frame times of one drawing path, measured `rounds` times; the rate is from the median.
    double frameRate(const std::string& name, const std::string& label, const Sample& frame, double targetFps, int framesPerRound = 30) {
        frame();
        std::vector<double> times;
        for (int r = 0; r < rounds_ * framesPerRound; ++r) times.push_back(frame());
        const Spread s = spreadOf(times);
        const double fps = s.median > 0 ? 1.0 / s.median : 0.0;
        std::printf("%s: %s\n  frame time min %.3f  median %.3f  max %.3f ms = %.1f fps", name.c_str(), label.c_str(), s.min * 1e3,
                    s.median * 1e3, s.max * 1e3, fps);
        if (targetFps > 0)
            std::printf(" (target >= %.0f fps)%s\n\n", targetFps, fps >= targetFps ? "" : "  MISSED");
        else
            std::printf(" (no target)\n\n");
        std::fflush(stdout);
        results_.push_back("RESULT " + name + " fps=" + fixed(fps, 1) + " target=" + (targetFps > 0 ? fixed(targetFps, 0) : "none"));
        return fps;
    }

    // Prints a plain figure (not compared) for the reader.
    void note(const std::string& text) {
        std::printf("%s\n", text.c_str());
        std::fflush(stdout);
    }

    // The RESULT lines, last in the output; the exit status is 0 either way (a benchmark
    // reports, it does not fail).
    int finish() const {
        for (const auto& line : results_) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        return 0;
    }

private:
    static std::string fixed(double v, int digits) {
        char text[64];
        std::snprintf(text, sizeof(text), "%.*f", digits, v);
        return text;
    }
    int rounds_;
    std::vector<std::string> results_;
};

}  // namespace zk::bench
