#pragma once
// The One Euro filter: a low-pass filter whose cut-off rises with speed, so a still value is
// held still while a moving one follows with little lag.

#include <cmath>

namespace zk::vision {

class OneEuroFilter {
public:
    OneEuroFilter(double minCutoffHz = 1.0, double beta = 0.05, double derivativeCutoffHz = 1.0)
        : minCutoff_(minCutoffHz), beta_(beta), dCutoff_(derivativeCutoffHz) {}

    double filter(double value, double timestamp) {
        if (!started_ || !(timestamp > last_)) {
            const bool first = !started_;
            started_ = true;
            if (first) {
                x_ = value;
                dx_ = 0;
                last_ = timestamp;
            }
            return x_;  // the same instant twice: keep the value already given
        }
        const double dt = timestamp - last_;
        last_ = timestamp;
        const double dx = (value - x_) / dt;
        dx_ += alpha(dCutoff_, dt) * (dx - dx_);
        const double cutoff = minCutoff_ + beta_ * std::abs(dx_);
        x_ += alpha(cutoff, dt) * (value - x_);
        return x_;
    }
    void reset() { started_ = false; }

private:
    static double alpha(double cutoff, double dt) {
        const double tau = 1.0 / (2.0 * 3.14159265358979323846 * cutoff);
        return 1.0 / (1.0 + tau / dt);
    }
    double minCutoff_, beta_, dCutoff_;
    bool started_ = false;
    double x_ = 0, dx_ = 0, last_ = 0;
};

}  // namespace zk::vision
