// zarvik-synth: synthetic test sequences for the image tracker, and their scoring.
//   zarvik-synth generate --out DIR [--motion NAME] [--seed N] [--frames N] [--clean]
//   zarvik-synth run DIR [--out FILE] [--max N]      (the tracker over DIR/frames)
//   zarvik-synth score --truth FILE --track FILE [--still]
//   zarvik-synth evaluate [--seeds N] [--frames N] [--motion NAME ...] [--max N]
// Targets come from the shipped data sets (--datasets DIR, --dataset NAME to choose).

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "vision/image_file.h"
#include "vision/image_tracker.h"
#include "vision/synth/data_sets.h"
#include "vision/synth/evaluation.h"
#include "vision/synth/scorer.h"
#include "vision/synth/sequence_generator.h"
#include "vision/track_output.h"

namespace fs = std::filesystem;
using namespace zk::vision;
using namespace zk::vision::synth;

namespace {

// Command-line front end that makes synthetic sequences, runs the image tracker over stored
// frames, scores tracking against truth, or does all of this in memory. main sorts the arguments
// into an Args and hands it to one command function, whose result becomes the exit code. The
// commands share the helpers that parse options, load targets and build a tracker; these print
// their own message on failure, so a caller only has to return. Results go to standard output or
// the chosen file and errors to standard error, which keeps piped tracking lines clean of
// messages.
struct Args {
    std::string command;
    std::vector<std::string> positional;
    std::map<std::string, std::vector<std::string>> values;
    std::vector<std::string> flags;
    bool has(const std::string& f) const { return std::find(flags.begin(), flags.end(), f) != flags.end(); }
    // A repeated option yields its last value here: with --out a --out b the result is b. Code
    // that needs every occurrence reads values directly, as targets and evaluate do.
    std::string value(const std::string& k, const std::string& fallback = "") const {
        auto it = values.find(k);
        return it == values.end() || it->second.empty() ? fallback : it->second.back();
    }
};

// Returns 2 so that a command can end with "return usage()" on bad arguments.
int usage() {
    std::cerr << "usage: zarvik-synth generate --out DIR [--motion NAME] [--seed N] [--frames N] [--clean]\n"
                 "       zarvik-synth run DIR [--out FILE] [--max N]\n"
                 "       zarvik-synth score --truth FILE --track FILE [--still]\n"
                 "       zarvik-synth evaluate [--seeds N] [--frames N] [--motion NAME ...] [--max N]\n"
                 "  common: --datasets DIR (default data/datasets), --dataset NAME (repeatable), --cache DIR\n"
                 "  motions:";
    for (Motion m : allMotions()) std::cerr << " " << toString(m);
    std::cerr << std::endl;
    return 2;
}

// Accepts decimal text within lo to hi, both inclusive, and leaves *out untouched on failure.
bool number(const std::string& text, long lo, long hi, long* out) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // The empty check is needed because strtol gives 0 with *end at the terminator for empty text,
    // which would pass whenever lo is 0, as for --seed. *end rejects trailing characters, so "12x"
    // fails. Overflow clamps to the limits of long, and the range check then has to turn it away.
    if (text.empty() || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool targets(const Args& a, std::vector<TargetSpec>* out) {
    const fs::path folder = a.value("--datasets", std::string(ZARVIK_SOURCE_DIR) + "/data/datasets");
    auto it = a.values.find("--dataset");
    // Naming any --dataset replaces the shipped list rather than adding to it.
    const std::vector<std::string> names = it == a.values.end() ? shippedDataSets() : it->second;
    std::string error;
    if (!readDataSets(folder, names, out, &error)) {
        std::cerr << "zarvik-synth: " << error << std::endl;
        return false;
    }
    return true;
}

// A null result means failure, already reported, so callers must test it before use.
std::unique_ptr<ImageTracker> tracker(const Args& a, const std::vector<TargetSpec>& specs) {
    long max = 6;
    if (!number(a.value("--max", "11"), 1, 100, &max)) {
        std::cerr << "zarvik-synth: --max must be a number from 1 to 100" << std::endl;
        return nullptr;
    }
    ImageTracker::Options o;
    o.maxSimultaneous = static_cast<int>(max);
    o.backgroundDetection = false;
    o.cacheDir = a.value("--cache", "");
    auto t = std::make_unique<ImageTracker>(o);
    std::string error;
    if (!t->addTargets(specs, &error)) {
        std::cerr << "zarvik-synth: " << error << std::endl;
        return nullptr;
    }
    return t;
}

// Fills only what the command line controls; size, frame rate and field of view keep the defaults
// of SequenceOptions, and so does the motion when --motion is absent.
bool options(const Args& a, SequenceOptions* o) {
    long seed = 1, frames = 90;
    // The bounds keep the later casts lossless: 1 << 30 is 1073741824, which fits both int and
    // unsigned.
    if (!number(a.value("--seed", "1"), 0, 1 << 30, &seed) || !number(a.value("--frames", "90"), 1, 100000, &frames)) {
        std::cerr << "zarvik-synth: --seed and --frames must be whole numbers" << std::endl;
        return false;
    }
    o->seed = static_cast<unsigned>(seed);
    o->frames = static_cast<int>(frames);
    o->effects = !a.has("--clean");
    if (!a.value("--motion").empty() && !motionFromString(a.value("--motion"), &o->motion)) {
        std::cerr << "zarvik-synth: unknown motion '" << a.value("--motion") << "'" << std::endl;
        return false;
    }
    return true;
}

int generate(const Args& a) {
    if (a.value("--out").empty()) return usage();
    SequenceOptions o;
    std::vector<TargetSpec> specs;
    // Options are checked first, so a mistyped number is reported before any data set is read.
    if (!options(a, &o) || !targets(a, &specs)) return 2;
    SequenceGenerator g(specs, o);
    std::string error;
    // The short circuit keeps writeSequence from running on a generator that failed to load its
    // images; the message below then picks whichever of the two errors applies.
    if (!g.ok() || !writeSequence(g, a.value("--out"), &error)) {
        std::cerr << "zarvik-synth: " << (g.ok() ? error : g.error()) << std::endl;
        return 1;
    }
    const Intrinsics K = g.intrinsics();
    std::cout << o.frames << " frames of '" << toString(o.motion) << "' (seed " << o.seed << ") in " << a.value("--out")
              << "; intrinsics " << K.fx << "," << K.fy << "," << K.cx << "," << K.cy << std::endl;
    return 0;
}

int run(const Args& a) {
    if (a.positional.empty()) return usage();
    std::vector<TargetSpec> specs;
    if (!targets(a, &specs)) return 2;
    auto t = tracker(a, specs);
    if (!t) return 1;
    fs::path dir = fs::path(a.positional[0]) / "frames";
    // DIR may be a generated sequence with a frames subfolder or a plain folder of images.
    if (!fs::is_directory(dir)) dir = a.positional[0];
    std::vector<fs::path> files;
    std::error_code ec;
    // With the error_code overload a folder that cannot be opened sets ec and yields no entries,
    // so it reaches the message below instead of throwing.
    for (auto& e : fs::directory_iterator(dir, ec))
        if (e.path().extension() == ".png" || e.path().extension() == ".jpg") files.push_back(e.path());
    if (ec || files.empty()) {
        std::cerr << "zarvik-synth: no frames in " << dir.string() << std::endl;
        return 1;
    }
    // Directory iteration has no defined order, and the tracker must see frames in time order.
    // Zero-padded names such as 000010.png sort correctly as text; unpadded ones would put 10
    // before 2.
    std::sort(files.begin(), files.end());
    std::ofstream file;
    if (!a.value("--out").empty()) {
        file.open(a.value("--out"), std::ios::trunc);
        if (!file) {
            std::cerr << "zarvik-synth: cannot write " << a.value("--out") << std::endl;
            return 1;
        }
    }
    // file is declared outside the if above so that this reference stays valid for the whole loop.
    std::ostream& out = a.value("--out").empty() ? std::cout : file;
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::string why;
        cv::Mat frame = readImageFile(files[i], ImageColour::Bgr, &why);
        if (frame.empty()) {
            std::cerr << "zarvik-synth: cannot read " << files[i].string() << ": " << why << std::endl;
            return 1;
        }
        // Index and time come from the position in the sorted list, not from the file name, at a
        // fixed 30 frames per second: position 45 is 1.5 s. If only 000005.png and 000007.png
        // exist, they become frames 0 and 1.
        const double time = static_cast<double>(i) / 30.0;
        writeTrackLines(out, static_cast<long>(i), time, t->process(frame, time, Intrinsics::fromFieldOfView(frame.cols, frame.rows)));
    }
    return 0;
}

int score(const Args& a) {
    std::ifstream truth(a.value("--truth")), track(a.value("--track"));
    // An unopened input exits with 2, while a file that opens but does not parse exits with 1.
    if (!truth || !track) {
        std::cerr << "zarvik-synth: cannot read " << (!truth ? a.value("--truth") : a.value("--track")) << std::endl;
        return 2;
    }
    std::vector<TruthFrame> t;
    std::vector<ReportedFrame> r;
    std::string error;
    if (!readTruth(truth, &t, &error) || !readTracking(track, &r, &error)) {
        std::cerr << "zarvik-synth: " << error << std::endl;
        return 1;
    }
    std::cout << formatScore(scoreSequence(t, r, a.has("--still")));
    return 0;
}

// Generates, tracks and scores each motion with each seed without writing frames to disk. Two
// --motion names with --seeds 3 and --frames 90 make 6 sequences, 540 frames in all.
int evaluate(const Args& a) {
    long seeds = 3;
    if (!number(a.value("--seeds", "3"), 1, 1000, &seeds)) return usage();
    SequenceOptions base;
    if (!options(a, &base)) return 2;
    std::vector<TargetSpec> specs;
    if (!targets(a, &specs)) return 2;
    std::vector<Motion> motions;
    // Every --motion counts here, and a name given twice is run twice and weighs twice in the
    // total.
    if (auto it = a.values.find("--motion"); it != a.values.end())
        for (auto& name : it->second) {
            Motion m;
            if (!motionFromString(name, &m)) return usage();
            motions.push_back(m);
        }
    if (motions.empty()) motions = allMotions();
    Score total;
    for (Motion m : motions) {
        Score perMotion;
        for (long s = 1; s <= seeds; ++s) {
            SequenceOptions o = base;
            o.motion = m;
            // Seeds run from 1 to the --seeds count, so repeated evaluations cover the same
            // deterministic sequences and their scores can be compared.
            o.seed = static_cast<unsigned>(s);
            SequenceGenerator g(specs, o);
            if (!g.ok()) {
                std::cerr << "zarvik-synth: " << g.error() << std::endl;
                return 1;
            }
            // A new tracker for each sequence keeps tracks from one from leaking into the next, at
            // the price of adding the targets again.
            auto t = tracker(a, specs);
            if (!t) return 1;
            SequenceRun r = runSequence(g, *t);
            perMotion.add(scoreSequence(r.truth, r.tracked, m == Motion::Still));
        }
        if (a.has("--each")) std::cout << "== " << toString(m) << "\n" << formatScore(perMotion) << std::endl;
        total.add(perMotion);
    }
    std::cout << "== all sequences (" << motions.size() << " motions x " << seeds << " seeds, " << base.frames
              << " frames each)\n"
              << formatScore(total);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    Args a;
    a.command = argv[1];
    for (int i = 2; i < argc; ++i) {
        std::string s = argv[i];
        // Options without a value must be matched before the general "--" case, which would
        // otherwise take the following argument as their value.
        if (s == "--clean" || s == "--still" || s == "--each")
            a.flags.push_back(s);
        else if (s.rfind("--", 0) == 0 && i + 1 < argc)
            a.values[s].push_back(argv[++i]);
        else if (s.rfind("--", 0) == 0)
            return usage();
        else
            a.positional.push_back(s);
    }
    if (a.command == "generate") return generate(a);
    if (a.command == "run") return run(a);
    if (a.command == "score") return score(a);
    if (a.command == "evaluate") return evaluate(a);
    return usage();
}
