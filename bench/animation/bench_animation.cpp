// Sampling and skinning of 50 animated objects per frame: each has an Animator whose looping
// clip turns and moves the 16 joints of a chain, and a Skeleton that makes the chain's joint
// matrices. Ours is a World frame (the clips sampled in its animation phase) plus the joint
// matrices; the baseline is a plain loop that writes the same number of matrices from ready
// values (no sampling, no lookups). The two run interleaved on the same machine state.
// Ends with "RESULT animation_sampling_skinning ratio=<ours/baseline> target=2".
// Run: bench_animation [--frames N]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/animation.h"
#include "platform/animation/skeleton.h"
#include "platform/graphics.h"
#include "platform/registry.h"
#include "platform/ui.h"
#include "platform/world.h"

namespace {

// Both loops take their sizes from these counts, so a change here keeps the work matched: 50
// objects of 16 joints make 800 joint matrices a frame on either side.
constexpr int kObjects = 50;
constexpr int kJoints = 16;
// Must stay at 2 or more, because the key times are divided by kKeys - 1.
constexpr int kKeys = 24;
constexpr float kClipLength = 2.0f;

// Builds one clip with a rotation and a translation channel for each joint. Scene hands the same
// clip to every Animator, so the keys exist once for all objects.
std::shared_ptr<zk::KeyframeClip> chainClip() {
    auto clip = std::make_shared<zk::KeyframeClip>();
    clip->name = "wave";
    clip->length = kClipLength;
    std::string path;
    for (int j = 0; j < kJoints; ++j) {
        // The path grows from joint to joint: "J0", then "J0/J1", then "J0/J1/J2". It has to match
        // the object names and nesting that Scene builds below each root.
        path += (j ? "/J" : "J") + std::to_string(j);
        zk::AnimationChannel rot, move;
        rot.path = move.path = path;
        rot.property = zk::ChannelProperty::Rotation;
        rot.width = 4;
        move.property = zk::ChannelProperty::Translation;
        move.width = 3;
        for (int k = 0; k < kKeys; ++k) {
            // The first key falls on 0 and the last exactly on the clip's length: k = 23 gives 2 *
            // 23 / 23 = 2.
            const float t = kClipLength * static_cast<float>(k) / (kKeys - 1);
            // 6.283 is about two pi, so the swing makes one full turn over the clip and its ends
            // meet when it loops. Joint 0 reaches its peak of 0.4 radians a quarter of the way in,
            // at 0.5 s; each further joint is 0.3 radians ahead in phase.
            const glm::quat q = glm::angleAxis(0.4f * std::sin(6.283f * t / kClipLength + 0.3f * static_cast<float>(j)), glm::vec3(0, 0, 1));
            rot.times.push_back(t);
            move.times.push_back(t);
            // Four floats per key, in the order x, y, z, w, to agree with the width of 4 set
            // above.
            rot.values.insert(rot.values.end(), {q.x, q.y, q.z, q.w});
            move.values.insert(move.values.end(), {0.0f, 0.1f + 0.01f * std::cos(t), 0.0f});
        }
        rot.prepare();
        clip->channels.push_back(std::move(rot));
        clip->channels.push_back(std::move(move));
    }
    return clip;
}

// meshes and skeletons are parallel: index i in both belongs to object i. The registry is declared
// before the world, so it is built first and destroyed last.
struct Scene {
    zk::TypeRegistry registry;
    std::unique_ptr<zk::World> world;
    std::vector<zk::SceneObject*> meshes;
    std::vector<zk::Skeleton> skeletons;
    std::vector<glm::mat4> palette;

    Scene() {
        zk::register_ui(registry);
        zk::register_graphics(registry);
        zk::register_animation(registry);
        world = std::make_unique<zk::World>(registry, std::make_unique<zk::DeterministicClock>());
        auto clip = chainClip();
        std::vector<std::string> paths;
        std::string path;
        // push_back copies the string as it stands while path itself keeps growing, so each entry
        // is the full path of one joint.
        for (int j = 0; j < kJoints; ++j) paths.push_back(path += (j ? "/J" : "J") + std::to_string(j));
        std::vector<glm::mat4> inverseBind;
        // Takes away the joint's rest height, with joints 0.1 apart: joint 0 moves down by 0.1,
        // joint 15 by 1.6.
        for (int j = 0; j < kJoints; ++j) inverseBind.push_back(glm::translate(glm::mat4(1.0f), glm::vec3(0, -0.1f * (j + 1), 0)));
        // Sized once up front, so no Skeleton is moved by vector growth after it has been bound.
        skeletons.resize(kObjects);
        for (int i = 0; i < kObjects; ++i) {
            zk::SceneObject& root = world->createObject("Model" + std::to_string(i));
            root.transform().localPosition = glm::vec3(static_cast<float>(i), 0, 0);
            auto* animator = root.addComponent<zk::Animator>();
            zk::AnimatorLayer layer;
            layer.name = "Base";
            layer.states.push_back({"Wave", kClipLength, true, 1.0f, clip});
            animator->layers = {layer};
            zk::SceneObject* parent = &root;
            // Each joint becomes the parent of the next, which gives a chain 16 deep instead of 16
            // siblings.
            for (int j = 0; j < kJoints; ++j) {
                zk::SceneObject& joint = world->createObject("J" + std::to_string(j));
                joint.setParent(parent, false);
                parent = &joint;
            }
            zk::SceneObject& mesh = world->createObject("Mesh");
            mesh.setParent(&root, false);
            meshes.push_back(&mesh);
            std::string error;
            // Binding comes after the joints exist under root, since it is given their paths. A
            // failure ends the run, as timings without a bound chain would mean nothing.
            if (!skeletons[static_cast<std::size_t>(i)].bind(root, paths, inverseBind, &error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                std::exit(1);
            }
        }
        // One frame before main starts its clock, so work done only on the first step stays out of
        // the samples.
        world->step();
    }
    void frame() {
        // The step comes first so that the matrices are made from this frame's pose, not the last
        // one's.
        world->step();
        for (int i = 0; i < kObjects; ++i) skeletons[static_cast<std::size_t>(i)].computeJointMatrices(*meshes[static_cast<std::size_t>(i)], palette);
    }
};

// The same number of matrices written from values ready in arrays.
struct Baseline {
    std::vector<glm::vec3> positions = std::vector<glm::vec3>(kObjects * kJoints, glm::vec3(0, 0.1f, 0));
    std::vector<glm::quat> rotations = std::vector<glm::quat>(kObjects * kJoints, glm::angleAxis(0.2f, glm::vec3(0, 0, 1)));
    std::vector<glm::mat4> inverseBind = std::vector<glm::mat4>(kJoints, glm::mat4(1.0f));
    // Holds the chain of one object at a time and is overwritten by the next, as is palette.
    std::vector<glm::mat4> world = std::vector<glm::mat4>(kJoints);
    std::vector<glm::mat4> palette = std::vector<glm::mat4>(kJoints);
    float checksum = 0.0f;

    void frame() {
        for (int i = 0; i < kObjects; ++i) {
            glm::mat4 parent = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i), 0, 0));
            for (int j = 0; j < kJoints; ++j) {
                // Objects lie one after another in the arrays: joint 3 of object 2 is at 2 * 16 +
                // 3 = 35.
                const std::size_t k = static_cast<std::size_t>(i * kJoints + j);
                const glm::mat4 local = glm::translate(glm::mat4(1.0f), positions[k]) * glm::mat4_cast(rotations[k]);
                // Each joint builds on the matrix just made for its parent, so the joints must be
                // visited from the root down.
                world[static_cast<std::size_t>(j)] = parent * local;
                parent = world[static_cast<std::size_t>(j)];
                palette[static_cast<std::size_t>(j)] = world[static_cast<std::size_t>(j)] * inverseBind[static_cast<std::size_t>(j)];
            }
            // Adds the x translation of the last joint (column 3, row 0). main prints the sum,
            // which keeps the matrix work from being optimised away.
            checksum += palette.back()[3][0];
        }
    }
};

// Takes a copy, so the caller's samples keep their order. The input must not be empty; for an even
// count it returns the upper of the two middle values, such as index 300 of 600.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int frames = 600;
    // Stops one short of the end so that argv[i + 1] exists; a trailing --frames without a number
    // is ignored. Small or unreadable numbers are raised to 11, so the sample vectors are never
    // empty.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--frames") == 0) frames = std::max(11, std::atoi(argv[i + 1]));
    Scene scene;
    Baseline baseline;
    using Clock = std::chrono::steady_clock;
    std::vector<double> ours, plain;
    for (int f = 0; f < frames; ++f) {
        const auto t0 = Clock::now();
        scene.frame();
        // Ends our sample and starts the baseline's, so the two are timed back to back in every
        // round.
        const auto t1 = Clock::now();
        baseline.frame();
        const auto t2 = Clock::now();
        ours.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        plain.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    // A check that the clips really moved the joints (and that the baseline's work is used).
    const glm::vec3 tip = scene.skeletons[0].jointCount() ? glm::vec3(scene.palette.back()[3]) : glm::vec3(0.0f);
    std::printf("objects %d, joints %d, channels %d per object, frames %d (tip %.3f %.3f, check %.1f)\n", kObjects, kJoints,
                2 * kJoints, frames, tip.x, tip.y, static_cast<double>(baseline.checksum));
    std::printf("ours     us/frame: min %.1f median %.1f max %.1f\n", *std::min_element(ours.begin(), ours.end()), median(ours),
                *std::max_element(ours.begin(), ours.end()));
    std::printf("baseline us/frame: min %.1f median %.1f max %.1f\n", *std::min_element(plain.begin(), plain.end()), median(plain),
                *std::max_element(plain.begin(), plain.end()));
    // The floor avoids a division by zero should the baseline's median come out as 0.
    const double ratio = median(ours) / std::max(1e-9, median(plain));
    std::printf("RESULT animation_sampling_skinning ratio=%.2f target=2\n", ratio);
    // The exit code does not depend on the ratio; whoever checks the target has to read the RESULT
    // line.
    return 0;
}
