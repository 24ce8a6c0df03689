/*
 * Drives generator and tracker in step: a frame is rendered together with its truth, tracked at
 * time i / fps with the generator's own intrinsics, and stored, so that truth[i] and tracked[i]
 * describe the same frame. One tracker sees the whole sequence in rising order of time.
 */
#include "vision/synth/evaluation.h"

#include "vision/track_output.h"

namespace zk::vision::synth {

ReportedFrame reportedFrame(int index, const FrameResult& result) {
    ReportedFrame f;
    f.index = index;
    f.milliseconds = result.milliseconds;
    for (auto& t : result.targets) f.targets.push_back({t.name, toString(t.state), t.corners});
    return f;
}

SequenceRun runSequence(SequenceGenerator& generator, ImageTracker& tracker, std::ostream* lines) {
    SequenceRun run;
    const Intrinsics K = generator.intrinsics();
    for (int i = 0; i < generator.options().frames; ++i) {
        TruthFrame truth;
        cv::Mat frame = generator.render(i, &truth);
        const double t = i / generator.options().fps;
        FrameResult result = tracker.process(frame, t, K);
        if (lines) writeTrackLines(*lines, i, t, result);
        run.truth.push_back(std::move(truth));
        run.tracked.push_back(reportedFrame(i, result));
    }
    return run;
}

}  // namespace zk::vision::synth
