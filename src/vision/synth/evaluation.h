#pragma once
// Runs the tracker over generated sequences and scores it: what the tests and the
// `zarvik-synth evaluate` command measure.

#include <ostream>
#include <vector>

#include "vision/image_tracker.h"
#include "vision/synth/scorer.h"
#include "vision/synth/sequence_generator.h"

namespace zk::vision::synth {

struct SequenceRun {
    std::vector<TruthFrame> truth;
    std::vector<ReportedFrame> tracked;
};

// Feeds every frame of the sequence to the tracker (also writing the tracking lines when
// `lines` is given) and returns truth and reports side by side.
SequenceRun runSequence(SequenceGenerator& generator, ImageTracker& tracker, std::ostream* lines = nullptr);

// The reports of one FrameResult in the scorer's form.
ReportedFrame reportedFrame(int index, const FrameResult& result);

}  // namespace zk::vision::synth
