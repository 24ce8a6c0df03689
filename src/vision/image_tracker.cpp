#include "vision/image_tracker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <cmath>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include <sched.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/one_euro_filter.h"
#include "vision/planar_tracking.h"
#include "vision/quad_check.h"
#include "vision/target_database.h"
#include "vision/target_detector.h"

namespace zk::vision {

const char* toString(TargetState state) {
    switch (state) {
        case TargetState::Detected: return "DETECTED";
        case TargetState::Tracked: return "TRACKED";
        case TargetState::Extrapolated: return "EXTENDED_TRACKED";
    }
    return "TRACKED";
}

Intrinsics Intrinsics::fromFieldOfView(int width, int height, double horizontalFovDegrees) {
    Intrinsics k;
    const double fov = std::clamp(horizontalFovDegrees, 1.0, 179.0) * 3.14159265358979323846 / 180.0;
    k.fx = k.fy = 0.5 * width / std::tan(0.5 * fov);
    k.cx = 0.5 * width;
    k.cy = 0.5 * height;
    return k;
}

namespace {

using Clock = std::chrono::steady_clock;


// Corner filter settings: still corners stay still, moving ones follow with little lag.
constexpr double kFilterMinCutoffHz = 2.0;
constexpr double kFilterBeta = 0.5;

struct Track {
    std::shared_ptr<const CompiledTarget> target;
    FollowedTarget followed;
    TargetState state = TargetState::Detected;
    double lostSince = 0;  // when extrapolation began
    std::array<OneEuroFilter, 8> filters;
    cv::Matx33d lastRotation = cv::Matx33d::eye();
    bool hasPose = false;
    void resetFilters() {
        for (auto& f : filters) f = OneEuroFilter(kFilterMinCutoffHz, kFilterBeta, 1.0);
    }
};

struct DetectionJob {
    std::shared_ptr<const TargetDatabase> db;
    cv::Mat grey;
    std::set<std::uint64_t> skip;
};

struct DetectionResult {
    std::shared_ptr<const TargetDatabase> db;
    cv::Mat grey;
    std::vector<Detection> detections;
};

// The detector's settings for a frame: a frame smeared by a fast pan is also matched against
// the targets' smeared features.
DetectorSettings settingsFor(const cv::Mat& grey) {
    DetectorSettings s;
    s.smeared = smearOf(grey) > kSmearedFrame;
    return s;
}

std::set<int> positionsOf(const TargetDatabase& db, const std::set<std::uint64_t>& ids) {
    std::set<int> out;
    for (std::size_t i = 0; i < db.targets.size(); ++i)
        if (ids.count(db.targets[i]->id)) out.insert(static_cast<int>(i));
    return out;
}

}  // namespace

struct ImageTracker::Impl {
    Options options;
    std::shared_ptr<const TargetDatabase> db = std::make_shared<TargetDatabase>();
    std::uint64_t nextId = 1;
    std::vector<Track> tracks;
    struct PendingSearch {
        std::shared_ptr<const TargetDatabase> db;
        Features features;
        Pyramid frame;
        DetectorSettings settings;
    };
    std::optional<PendingSearch> pending;  // a search begun on the previous frame (deterministic mode)
    Pyramid previous;
    std::vector<cv::Point2f> scenePoints;  // corners of the scene followed for the camera's motion
    long frameCount = 0;

    // The detection worker (background mode).
    std::thread worker;
    std::mutex mutex;
    std::condition_variable wake;
    std::optional<DetectionJob> job;
    std::optional<DetectionResult> result;
    bool busy = false;
    bool stopping = false;

    explicit Impl(Options o) : options(std::move(o)) { options.maxSimultaneous = std::max(1, options.maxSimultaneous); }

    ~Impl() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        if (worker.joinable()) worker.join();
    }

    void runWorker() {
        for (;;) {
            DetectionJob j;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || job.has_value(); });
                if (stopping) return;
                j = std::move(*job);
                job.reset();
            }
            DetectionResult r;
            r.detections = detectTargets(j.grey, *j.db, positionsOf(*j.db, j.skip), settingsFor(j.grey));
            r.db = j.db;
            r.grey = j.grey;
            std::lock_guard lock(mutex);
            result = std::move(r);
            busy = false;
        }
    }

    void submit(const cv::Mat& grey, std::set<std::uint64_t> skip) {
        {
            std::lock_guard lock(mutex);
            if (busy || result) return;
            busy = true;
            job = DetectionJob{db, grey.clone(), std::move(skip)};
        }
        if (!worker.joinable()) worker = std::thread([this] { runWorker(); });
        wake.notify_all();
    }

    std::optional<DetectionResult> takeResult() {
        std::lock_guard lock(mutex);
        std::optional<DetectionResult> r = std::move(result);
        result.reset();
        return r;
    }


    std::set<std::uint64_t> seenIds() const {
        std::set<std::uint64_t> ids;
        for (auto& t : tracks)
            if (t.state != TargetState::Extrapolated) ids.insert(t.target->id);
        return ids;
    }
    int seenCount() const { return static_cast<int>(seenIds().size()); }

    Track* trackOf(std::uint64_t id) {
        for (auto& t : tracks)
            if (t.target->id == id) return &t;
        return nullptr;
    }

    std::shared_ptr<const CompiledTarget> currentTarget(std::uint64_t id) const {
        for (auto& t : db->targets)
            if (t->id == id) return t;
        return nullptr;
    }

    // A panel cut by the frame edge is found on few features; where the camera's motion still
    // carries the same target, such a find must lie where the motion has it, else it is a
    // wrong fit of the few features that show.
    static bool agreesWithCarriedPlace(const Track& carried, const Detection& d, cv::Size frame) {
        const auto& corners = carried.target->referenceCorners();
        const auto a = projectCorners(carried.followed.homography, corners);
        const auto b = projectCorners(d.homography, corners);
        double error = 0;
        for (int i = 0; i < 4; ++i) error += cv::norm(a[i] - b[i]);
        return error / 4 < 0.15 * std::hypot(frame.width, frame.height);
    }

    // Adds a new detection (its points seeded in `at`, then followed to `now` when those
    // differ), replacing a lost target's extrapolation when all places are taken.
    void adopt(const std::shared_ptr<const CompiledTarget>& target, const Detection& d, const Pyramid& at,
               const Pyramid* now) {
        if (Track* existing = trackOf(target->id); existing && d.atEdge && existing->state == TargetState::Extrapolated &&
                                                    !agreesWithCarriedPlace(*existing, d, at.grey.size()))
            return;
        Track fresh;
        fresh.target = target;
        fresh.followed.homography = d.homography;
        seedPoints(fresh.followed, *target, at.grey, d.reference, d.frame);
        if (now && !followTarget(fresh.followed, *target, at, *now)) return;
        alignToReference(fresh.followed, *target, now ? *now : at);
        fresh.state = TargetState::Detected;
        fresh.resetFilters();
        if (Track* existing = trackOf(target->id)) {
            if (existing->state != TargetState::Extrapolated) return;
            *existing = std::move(fresh);
            return;
        }
        if (static_cast<int>(tracks.size()) >= options.maxSimultaneous) {
            // Give the place of the longest-lost extrapolated target to the one just seen.
            auto oldest = tracks.end();
            for (auto it = tracks.begin(); it != tracks.end(); ++it)
                if (it->state == TargetState::Extrapolated && (oldest == tracks.end() || it->lostSince < oldest->lostSince))
                    oldest = it;
            if (oldest == tracks.end()) return;
            tracks.erase(oldest);
        }
        tracks.push_back(std::move(fresh));
    }

    FrameResult process(const cv::Mat& frame, double timestamp, const Intrinsics& given) {
        const auto start = Clock::now();
        FrameResult out;
        cv::Mat grey;
        if (frame.empty() || frame.depth() != CV_8U) {
            resetTracking();
            return out;
        }
        if (frame.channels() == 1)
            grey = frame;
        else if (frame.channels() == 3)
            cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        else if (frame.channels() == 4)
            cv::cvtColor(frame, grey, cv::COLOR_BGRA2GRAY);
        else {
            resetTracking();
            return out;
        }
        if (!grey.isContinuous()) grey = grey.clone();
        if (!previous.empty() && previous.grey.size() != grey.size()) resetTracking();
        ++frameCount;
        const Intrinsics K = given.valid() ? given : Intrinsics::fromFieldOfView(grey.cols, grey.rows);
        Pyramid current = buildPyramid(grey.data == frame.data ? grey.clone() : grey);

        // Follow what was found, and carry what was lost by the camera's motion.
        std::optional<std::optional<cv::Matx33d>> motion;
        auto cameraMotion = [&]() -> const std::optional<cv::Matx33d>& {
            if (!motion) motion = estimateCameraMotion(previous, current, scenePoints);
            return *motion;
        };
        for (auto it = tracks.begin(); it != tracks.end();) {
            bool keep = true;
            const bool followed = it->state != TargetState::Extrapolated && !previous.empty() &&
                                  followTarget(it->followed, *it->target, previous, current);
            if (followed) {
                alignToReference(it->followed, *it->target, current);
                it->state = TargetState::Tracked;
            } else {
                if (it->state != TargetState::Extrapolated) {
                    it->state = TargetState::Extrapolated;
                    it->lostSince = timestamp;
                    it->followed.frame.clear();
                    it->followed.reference.clear();
                }
                const auto& m = cameraMotion();
                if (!m || timestamp - it->lostSince > options.extrapolationSeconds) {
                    keep = false;
                } else {
                    it->followed.homography = (*m) * it->followed.homography;
                    auto quad = projectCorners(it->followed.homography, it->target->referenceCorners());
                    cv::Point2f c = (quad[0] + quad[1] + quad[2] + quad[3]) * 0.25f;
                    keep = std::isfinite(c.x) && std::isfinite(c.y) && c.x > -grey.cols && c.x < 2 * grey.cols &&
                           c.y > -grey.rows && c.y < 2 * grey.rows;
                }
            }
            it = keep ? std::next(it) : tracks.erase(it);
        }

        // Detection: results of the worker, or a search in this very frame.
        if (options.backgroundDetection) {
            // A search of a frame of another size (the camera changed) is of no use now.
            if (auto r = takeResult(); r && r->grey.size() == grey.size()) {
                Pyramid at = buildPyramid(r->grey);
                for (auto& d : r->detections) {
                    auto target = currentTarget(r->db->targets[static_cast<std::size_t>(d.target)]->id);
                    if (!target || seenCount() >= options.maxSimultaneous) continue;
                    adopt(target, d, at, &current);
                }
            }
            if (seenCount() < options.maxSimultaneous && !db->targets.empty()) submit(grey, seenIds());
        } else if (pending) {
            // The second half of a search begun on the previous frame: its matches, then what
            // is found followed from that frame to this one.
            auto found = detectTargets(pending->features, pending->frame.grey, *pending->db,
                                       positionsOf(*pending->db, seenIds()), pending->settings);
            for (auto& d : found) {
                auto target = currentTarget(pending->db->targets[static_cast<std::size_t>(d.target)]->id);
                if (!target || seenCount() >= options.maxSimultaneous) continue;
                adopt(target, d, pending->frame, &current);
            }
            pending.reset();
        } else if (seenCount() < options.maxSimultaneous && !db->targets.empty()) {
            if (seenCount() == 0) {
                // Nothing to follow: the whole search in this frame.
                auto found = detectTargets(grey, *db, positionsOf(*db, seenIds()), settingsFor(grey));
                for (auto& d : found) {
                    if (seenCount() >= options.maxSimultaneous) break;
                    adopt(db->targets[static_cast<std::size_t>(d.target)], d, current, nullptr);
                }
            } else if (frameCount % 3 == 0) {
                // While something is followed, the search for more runs every third frame and
                // is spread over two, so that no frame pays for a whole search on top of the
                // following.
                const DetectorSettings settings = settingsFor(grey);
                pending = PendingSearch{db, detectionFeatures(grey, settings), current, settings};
            }
        }

        for (auto& t : tracks) out.targets.push_back(observe(t, timestamp, K));
        if (!motion) scenePoints.clear();  // not followed this frame: found afresh when next needed
        previous = std::move(current);
        out.milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return out;
    }

    TargetObservation observe(Track& t, double timestamp, const Intrinsics& K) {
        TargetObservation o;
        o.name = t.target->name;
        o.state = t.state;
        const auto raw = projectCorners(t.followed.homography, t.target->referenceCorners());
        for (int i = 0; i < 4; ++i)
            o.corners[i] = cv::Point2f(static_cast<float>(t.filters[2 * i].filter(raw[i].x, timestamp)),
                                       static_cast<float>(t.filters[2 * i + 1].filter(raw[i].y, timestamp)));
        std::vector<cv::Point3f> object;
        for (auto& c : t.target->referenceCorners()) object.push_back(t.target->toMetres(c));
        std::vector<cv::Point2f> image(o.corners.begin(), o.corners.end());
        // A plane seen nearly face-on has two poses that fit almost equally well; of two close
        // fits, keep the one nearer to the pose of the previous frame so it does not flip.
        std::vector<cv::Mat> rvecs, tvecs;
        cv::Mat errors;
        const int n = cv::solvePnPGeneric(object, image, cv::Mat(K.matrix()), cv::noArray(), rvecs, tvecs, false,
                                          cv::SOLVEPNP_IPPE, cv::noArray(), cv::noArray(), errors);
        if (n <= 0) return o;
        int pick = 0;
        std::vector<cv::Matx33d> rotations;
        for (int i = 0; i < n; ++i) {
            cv::Mat R;
            cv::Rodrigues(rvecs[static_cast<std::size_t>(i)], R);
            rotations.emplace_back(R);
        }
        if (n == 2 && t.hasPose) {
            const double e0 = errors.at<double>(0), e1 = errors.at<double>(1);
            if (e1 < 1.5 * e0 + 0.1) {
                auto distance = [&](const cv::Matx33d& R) {
                    cv::Matx33d d = t.lastRotation.t() * R;
                    return -(d(0, 0) + d(1, 1) + d(2, 2));
                };
                pick = distance(rotations[1]) < distance(rotations[0]) ? 1 : 0;
            }
        }
        o.rotation = rotations[static_cast<std::size_t>(pick)];
        const cv::Mat& tv = tvecs[static_cast<std::size_t>(pick)];
        o.translation = cv::Vec3d(tv.at<double>(0), tv.at<double>(1), tv.at<double>(2));
        t.lastRotation = o.rotation;
        t.hasPose = true;
        return o;
    }

    void resetTracking() {
        tracks.clear();
        previous = Pyramid();
        scenePoints.clear();
        pending.reset();
        std::lock_guard lock(mutex);
        result.reset();
    }
};

ImageTracker::ImageTracker(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}
ImageTracker::~ImageTracker() = default;

namespace {

// Runs job(0) .. job(count - 1) on up to as many threads as the process may use; the first
// exception a job throws is thrown again here once all of them have ended.
void runConcurrently(std::size_t count, const std::function<void(std::size_t)>& job) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const std::size_t cores = sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                  ? static_cast<std::size_t>(CPU_COUNT(&allowed))
                                  : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min(count, std::max<std::size_t>(1, cores));
    std::atomic<std::size_t> nextJob{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    auto work = [&] {
        for (std::size_t i; (i = nextJob++) < count;) {
            try {
                job(i);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
            }
        }
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    work();
    for (auto& h : helpers) h.join();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

bool ImageTracker::addTargets(const std::vector<TargetSpec>& specs, std::string* error) {
    auto next = std::make_shared<TargetDatabase>(*impl_->db);
    std::set<std::string> names;
    for (auto& t : next->targets) names.insert(t->name);
    // Every target whose name is not loaded yet is compiled, side by side (reading and decoding
    // the images is most of the work); then they are taken in the order given, and of a name
    // given twice the first that compiled is kept.
    std::vector<std::string> why(specs.size());
    std::vector<std::size_t> toCompile;
    for (std::size_t i = 0; i < specs.size(); ++i)
        if (!names.count(specs[i].name)) toCompile.push_back(i);
    std::vector<std::optional<CompiledTarget>> compiled(specs.size());
    const FeatureCaches caches{impl_->options.cacheDir, impl_->options.shippedCacheDir};
    runConcurrently(toCompile.size(), [&](std::size_t k) {
        const std::size_t i = toCompile[k];
        compiled[i] = compileTarget(specs[i], caches, &why[i]);
    });

    std::string errors;
    bool added = false;
    for (std::size_t i = 0; i < specs.size(); ++i) {
        if (names.count(specs[i].name)) {
            compiled[i].reset();
            why[i] = "target '" + specs[i].name + "': a target of this name is already loaded";
        }
        if (compiled[i]) {
            names.insert(compiled[i]->name);
            compiled[i]->id = impl_->nextId++;
            next->targets.push_back(std::make_shared<const CompiledTarget>(std::move(*compiled[i])));
            added = true;
            continue;
        }
        errors += (errors.empty() ? "" : "\n") + why[i];
    }
    if (added) {
        next->rebuildIndex();
        impl_->db = std::move(next);
    }
    if (error) *error = errors;
    return errors.empty();
}

void ImageTracker::removeTarget(const std::string& name) {
    auto next = std::make_shared<TargetDatabase>(*impl_->db);
    auto& ts = next->targets;
    auto it = std::find_if(ts.begin(), ts.end(), [&](auto& t) { return t->name == name; });
    if (it == ts.end()) return;
    const std::uint64_t id = (*it)->id;
    ts.erase(it);
    next->rebuildIndex();
    impl_->db = std::move(next);
    auto& tracks = impl_->tracks;
    tracks.erase(std::remove_if(tracks.begin(), tracks.end(), [&](auto& t) { return t.target->id == id; }), tracks.end());
}

void ImageTracker::clear() {
    impl_->db = std::make_shared<TargetDatabase>();
    impl_->resetTracking();
}

std::vector<std::string> ImageTracker::targetNames() const {
    std::vector<std::string> names;
    for (auto& t : impl_->db->targets) names.push_back(t->name);
    return names;
}

void ImageTracker::setMaxSimultaneous(int n) {
    impl_->options.maxSimultaneous = std::max(1, n);
    auto& tracks = impl_->tracks;
    // Seen targets keep their places before extrapolated ones.
    std::stable_sort(tracks.begin(), tracks.end(), [](auto& a, auto& b) {
        return (a.state != TargetState::Extrapolated) > (b.state != TargetState::Extrapolated);
    });
    if (static_cast<int>(tracks.size()) > impl_->options.maxSimultaneous)
        tracks.resize(static_cast<std::size_t>(impl_->options.maxSimultaneous));
}

int ImageTracker::maxSimultaneous() const { return impl_->options.maxSimultaneous; }

FrameResult ImageTracker::process(const cv::Mat& frame, double timestamp, const Intrinsics& intrinsics) {
    return impl_->process(frame, timestamp, intrinsics);
}

}  // namespace zk::vision
