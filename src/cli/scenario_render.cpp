// The scenario's screen and camera: the "screen", "camera_image" and "camera" start keys, the
// camera step, the screenshot step and the check that a video player's frame is what the
// screen shows.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include "cli/application.h"
#include "cli/scenario.h"
#include "platform/files.h"
#include "cli/camera_choice.h"
#include "platform/graphics.h"
#include "platform/scene_render/render_service.h"
#include "platform/services.h"
#include "platform/video.h"
#include "platform/video/full_screen_movie.h"
#include "platform/video/media_decoder.h"
#include "platform/world.h"

namespace zk {

using nlohmann::json;

namespace {
// A scenario's camera input, read from the scenario's folder; the same frames on every run.
// Either a path, or {"input": PATH, "intrinsics": "fx,fy,cx,cy" | FILE, "loop": false}.
void useScenarioCamera(ScenarioRun& run, const json& v, bool recognise) {
    // Used for errors in the shape of the value. Failures in reading the intrinsics or opening the
    // input carry the text in error instead.
    const char* form = "camera takes a video file, a folder of frames or an image file, or "
                       "{\"input\": PATH, \"intrinsics\": \"fx,fy,cx,cy\", \"loop\": false}";
    CameraChoice choice;
    // The one difference between the keys that call this: "camera_image" passes false, "camera"
    // passes true.
    choice.recognise = recognise;
    std::string error;
    if (v.is_string()) {
        // The path is taken relative to the scenario's folder, but an absolute path replaces that
        // folder.
        choice.input = (run.scenarioDir() / v.get<std::string>()).string();
    } else if (v.is_object() && v.contains("input") && v["input"].is_string()) {
        choice.input = (run.scenarioDir() / v["input"].get<std::string>()).string();
        if (v.contains("intrinsics")) {
            if (!v["intrinsics"].is_string()) throw ScenarioFormatError(form);
            std::string k = v["intrinsics"].get<std::string>();
            // Tells numbers from a file name by their characters. "500,500,320,240" holds only
            // digits and commas and stays as it is; "cam.txt" contains letters other than e and
            // becomes a path in the scenario's folder. A file whose name consists solely of these
            // characters, such as "1e3", would be read as numbers.
            if (k.find_first_not_of("0123456789.,+-eE ") != std::string::npos) k = (run.scenarioDir() / k).string();
            choice.intrinsics = parseIntrinsics(k, &error);
            if (!choice.intrinsics) throw ScenarioFormatError("camera: " + error);
        }
        // Without the key, the default in CameraChoice stands.
        if (v.contains("loop")) {
            if (!v["loop"].is_boolean()) throw ScenarioFormatError(form);
            choice.loop = v["loop"].get<bool>();
        }
    } else {
        throw ScenarioFormatError(form);
    }
    if (!useCamera(choice, &error)) throw ScenarioFormatError("camera: " + error);
}

// Makes a run without a render service a format error, so callers can use the result without a
// null check.
RenderService& service() {
    auto* s = Services::get<RenderService>();
    if (!s) throw ScenarioFormatError("this run has no screen");
    return *s;
}

// The camera that draws objects of this layer, the one drawn last (highest depth).
Camera* cameraFor(World& world, int layer) {
    // Stays null when no enabled camera draws the layer; the caller has to check for that.
    Camera* best = nullptr;
    for (Camera* c : world.findObjectsOfType<Camera>()) {
        // The layer is a bit position in the mask: layer 5 tests the bit of value 32. Clamping
        // keeps the shift within the 32 bits, since a larger or negative shift is undefined; layer
        // 40 is thus tested as layer 31.
        if (!c->isActiveAndEnabled() || !(c->cullingMask & (1u << std::clamp(layer, 0, 31)))) continue;
        // With equal depth the camera found later wins, because the comparison includes equality.
        if (!best || c->depth >= best->depth) best = c;
    }
    return best;
}

// The screen shows, on the player's quad, the frame of the clip that the player says it
// shows: that frame is decoded anew from the player's source and compared with the
// screen's pixels at points across the quad.
void expectVideoOnScreen(ScenarioRun& run, const json& v, std::map<std::string, long>& lastFrames) {
    if (!v.is_object() || !v.contains("object") || !v["object"].is_string())
        throw ScenarioFormatError("expect_video_on_screen takes {\"object\": PATH, \"later\": true|false}");
    const std::string path = v["object"].get<std::string>();
    const bool later = v.value("later", false);
    World& world = run.app().world();
    SceneObject* object = world.findByPath(path);
    if (!object) throw ExpectationFailed("no object " + path);
    auto* player = object->getComponent<VideoPlayer>();
    if (!player) throw ExpectationFailed(path + " has no VideoPlayer");
    // A negative frame number means that the player has no frame yet. The player's own error is
    // added when there is one, as it often tells why.
    if (player->frame() < 0 || !player->texture())
        throw ExpectationFailed(path + " shows no video frame" + (player->error().empty() ? "" : ": " + player->error()));
    const long shown = player->frame();
    // count comes before the lookup because operator[] would insert an entry of 0 for an unknown
    // path. The first check of an object therefore has nothing to compare with and passes. After
    // frame 12, another 12 fails and 13 passes.
    if (later && lastFrames.count(path) && shown <= lastFrames[path])
        throw ExpectationFailed(path + " shows frame " + std::to_string(shown) + ", not one after frame " +
                                std::to_string(lastFrames[path]));

    std::string error;
    // A separate decoder is opened on the same source, so seeking here doesn't move the player.
    auto clip = media::MediaDecoder::open(player->url, media::PixelFormat::RGB8, &error);
    if (!clip) throw ExpectationFailed("the clip itself: " + error);
    media::VideoFrame expected;
    // The frame decoded at the player's time must carry the number the player reports; otherwise
    // the pixel comparison would be made against the wrong picture.
    if (!clip->seek(player->time()) || !clip->next(expected) || expected.index != shown)
        throw ExpectationFailed("the clip has no frame " + std::to_string(shown) + " at " + std::to_string(player->time()) + " s");

    // Half a clip away the picture differs most from this one (a loop's far side): the screen
    // must be nearer to the frame the player shows than to that one.
    media::VideoFrame far;
    const double length = clip->duration();
    // The remainder wraps the time round the end of the clip: at 7 s of a 10 s clip it is 12
    // modulo 10, so 2 s. Clips of half a second or less skip this comparison, as does a failed
    // seek or read. It reuses the decoder, so it has to follow the reading of the expected frame.
    const bool compareFar = length > 0.5 && clip->seek(std::fmod(player->time() + length / 2, length)) && clip->next(far);

    auto screen = service().readScreen(&error);
    if (!screen) throw ExpectationFailed("expect_video_on_screen: " + error);
    Camera* camera = cameraFor(world, object->layer);
    if (!camera) throw ExpectationFailed("no camera draws " + path);
    double difference = 0, farDifference = 0;
    int samples = 0;
    // Finds the three colour bytes for a point on the quad. v grows upwards while rows are stored
    // from the top, hence 1 - v: in a 320x180 frame, u 0.5 and v 0.25 give column 160, row 135 and
    // byte (135 * 320 + 160) * 3 = 130080. min keeps u = 1 or v = 0 on the last column or row. The
    // pointer is valid only as long as the frame's pixels are.
    auto channelsAt = [](const media::VideoFrame& f, float u, float v) {
        const int x = std::min(f.width - 1, static_cast<int>(u * f.width));
        const int y = std::min(f.height - 1, static_cast<int>((1 - v) * f.height));
        return &f.pixels[(static_cast<std::size_t>(y) * f.width + x) * 3];
    };
    // Samples 15 columns by 9 rows, 135 points. Both counters start at 1 and stop short of the
    // end, which leaves out the quad's edges, where rounding could pick up the background.
    for (int j = 1; j < 10; ++j) {
        for (int i = 1; i < 16; ++i) {
            const float u = i / 16.0f, v = j / 10.0f;
            // The quad is one unit wide and high around its local origin, so u and v of 0.5 map to
            // its centre.
            const glm::vec3 p = camera->worldToScreenPoint(object->transform().transformPoint({u - 0.5f, v - 0.5f, 0}));
            // The projected y counts from the bottom and pixel rows from the top: on a screen 480
            // high, y 100 is row 379.
            const int sx = static_cast<int>(p.x), sy = screen->height - 1 - static_cast<int>(p.y);
            // A z of zero or less lies at or behind the camera. One such point, or one outside the
            // screen, fails the whole step, so the sampled part of the quad has to be fully in
            // view.
            if (p.z <= 0 || sx < 0 || sy < 0 || sx >= screen->width || sy >= screen->height)
                throw ExpectationFailed(path + " is not on the screen");
            const glm::u8vec4 got = screen->pixel(sx, sy);
            const std::uint8_t* want = channelsAt(expected, u, v);
            // Without a far frame the expected one stands in, so the pointer is valid and both
            // sums come out equal; compareFar keeps that tie from counting as a failure below.
            const std::uint8_t* other = compareFar ? channelsAt(far, u, v) : want;
            for (int c = 0; c < 3; ++c) {
                difference += std::abs(static_cast<int>(got[c]) - static_cast<int>(want[c]));
                farDifference += std::abs(static_cast<int>(got[c]) - static_cast<int>(other[c]));
            }
            samples += 3;
        }
    }
    // Any point that can't be sampled has already thrown, so samples is 405 here and not zero.
    const double mean = difference / samples, farMean = farDifference / samples;
    // Two conditions have to hold: the mean difference per channel is at most 20, and it is
    // smaller than the difference from the far frame. A mean of 12 against 30 passes; 12 against
    // 12 fails, since the screen is then no nearer to the right frame. The second test catches
    // clips whose pictures are so alike that the limit alone would accept a wrong one.
    if (mean > 20 || (compareFar && mean >= farMean))
        throw ExpectationFailed(path + " does not show frame " + std::to_string(shown) + " of its clip (mean difference " +
                                std::to_string(mean) + " of 255, " + std::to_string(farMean) + " from frame " +
                                std::to_string(far.index) + ")");
    // Stored only after the picture has passed, so a failed check doesn't move the mark that
    // "later" compares with.
    lastFrames[path] = shown;
}

// The full-screen movie's state: {"playing": B, "min_frame": N, "ended": "ended"|"cancelled"|"failed"}.
void expectFullScreenMovie(const json& v) {
    // Each key is optional and checked by itself, in the fixed order playing, min_frame, ended.
    if (!v.is_object()) throw ScenarioFormatError("expect_full_screen_movie takes {\"playing\": B, \"min_frame\": N, \"ended\": HOW}");
    auto* movie = Services::get<FullScreenMovie>();
    if (!movie) throw ScenarioFormatError("this run has no full-screen movie player");
    if (v.contains("playing")) {
        if (!v["playing"].is_boolean()) throw ScenarioFormatError("expect_full_screen_movie: \"playing\" is true or false");
        if (movie->isPlaying() != v["playing"].get<bool>())
            throw ExpectationFailed(std::string("the full-screen movie is ") + (movie->isPlaying() ? "playing" : "not playing"));
    }
    if (v.contains("min_frame")) {
        if (!v["min_frame"].is_number_integer()) throw ScenarioFormatError("expect_full_screen_movie: \"min_frame\" is a whole number");
        // A lower bound, not an exact frame, so the step also holds when playback has gone
        // further.
        if (movie->frame() < v["min_frame"].get<long>())
            throw ExpectationFailed("the full-screen movie shows frame " + std::to_string(movie->frame()));
    }
    if (v.contains("ended")) {
        static const std::map<std::string, FullScreenMovie::Ending> names = {
            {"ended", FullScreenMovie::Ending::Ended}, {"cancelled", FullScreenMovie::Ending::Cancelled}, {"failed", FullScreenMovie::Ending::Failed}};
        // A value that isn't a string is sent to end() as well, so it shares the error for unknown
        // words.
        auto it = v["ended"].is_string() ? names.find(v["ended"].get<std::string>()) : names.end();
        if (it == names.end()) throw ScenarioFormatError("expect_full_screen_movie: \"ended\" is \"ended\", \"cancelled\" or \"failed\"");
        if (movie->lastEnding() != it->second) throw ExpectationFailed("the full-screen movie did not end as \"" + it->first + "\"");
    }
}

}  // namespace

void registerRenderSteps() {
    auto& ext = ScenarioExtensions::instance();
    ext.addStartKey("screen", [](ScenarioRun&, const json& v) {
        // The type tests stand before get<int>(), and the bounds keep zero, negative and very
        // large sizes from reaching setSize.
        if (!v.is_array() || v.size() != 2 || !v[0].is_number_integer() || !v[1].is_number_integer() || v[0].get<int>() < 1 ||
            v[1].get<int>() < 1 || v[0].get<int>() > 8192 || v[1].get<int>() > 8192)
            throw ScenarioFormatError("\"screen\" takes [width, height] in pixels (1 to 8192)");
        service().setSize(v[0].get<int>(), v[1].get<int>());
    });
    // A picture behind the AR scene only; tracking stays with the scenario's tracking steps.
    ext.addStartKey("camera_image", [](ScenarioRun& run, const json& v) {
        useScenarioCamera(run, v, false);
    });
    // The camera sees this video, frames folder or still, and the real tracker runs on it.
    ext.addStartKey("camera", [](ScenarioRun& run, const json& v) {
        useScenarioCamera(run, v, true);
    });
    // The same handling as the start key, but carried out during the run, so a scenario can change
    // what the camera sees.
    ext.addStep("camera", [](ScenarioRun& run, const json& step) {
        useScenarioCamera(run, step["camera"], true);
    });
    // {"expect_pixel": {"at": [x, y], "rgb": [r, g, b], "within": N}} — the finished screen's pixel
    // (x from the left, y from the top, as in a screenshot); "not": true expects it to differ.
    ext.addStep("expect_pixel", [](ScenarioRun&, const json& step) {
        const json& v = step["expect_pixel"];
        const char* form = "expect_pixel is {\"at\": [x, y], \"rgb\": [r, g, b], \"within\": N, \"not\": false}";
        // Presence is tested before each lookup because operator[] on a const object requires the
        // key to exist.
        if (!v.is_object() || !v.contains("at") || !v["at"].is_array() || v["at"].size() != 2 || !v["at"][0].is_number_integer() ||
            !v["at"][1].is_number_integer() || !v.contains("rgb") || !v["rgb"].is_array() || v["rgb"].size() != 3)
            throw ScenarioFormatError(form);
        for (auto& c : v["rgb"])
            if (!c.is_number_integer()) throw ScenarioFormatError(form);
        // The defaults ask for an exact match: no deviation in any channel, and not negated.
        const int within = v.value("within", 0);
        const bool negate = v.value("not", false);
        std::string error;
        auto pixels = service().readScreen(&error);
        if (!pixels) throw ExpectationFailed("expect_pixel: " + error);
        const int x = v["at"][0].get<int>(), y = v["at"][1].get<int>();
        // Which coordinates exist depends on the screen's size, so this can only be checked once
        // the picture has been read.
        if (x < 0 || y < 0 || x >= pixels->width || y >= pixels->height)
            throw ScenarioFormatError("expect_pixel: [" + std::to_string(x) + ", " + std::to_string(y) + "] is off the screen");
        const glm::u8vec4 p = pixels->pixel(x, y);
        int worst = 0;
        // Takes the largest deviation of the three channels, not their sum, and leaves alpha out.
        // A pixel [100, 50, 20] against [104, 50, 10] gives 10, so it is near with "within" 10 and
        // not with 9.
        for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(static_cast<int>(p[c]) - v["rgb"][c].get<int>()));
        const bool near = worst <= within;
        // Fails in both unwanted cases: near although "not" was given, or not near although it
        // wasn't. The message puts in "not" only for the second.
        if (near == negate) {
            throw ExpectationFailed("the pixel at [" + std::to_string(x) + ", " + std::to_string(y) + "] is [" + std::to_string(p.r) + ", " +
                                    std::to_string(p.g) + ", " + std::to_string(p.b) + "], " + (negate ? "" : "not ") + "within " +
                                    std::to_string(within) + " of " + v["rgb"].dump());
        }
    });
    ext.addStep("screenshot", [](ScenarioRun& run, const json& step) {
        const json& v = step["screenshot"];
        if (!v.is_string() || v.get<std::string>().empty()) throw ScenarioFormatError("screenshot takes a PNG file name");
        // A location (cache:/shot.png, pictures:/shot.png) keeps the picture out of the scenario's folder.
        const std::string name = v.get<std::string>();
        // Checked on the name as written, before any path is worked out or folder created.
        if (name.starts_with("readonly:/")) throw ScenarioFormatError("screenshot cannot write into readonly:/");
        // As a plain name the picture goes below the scenario's folder; a name containing ":/" is
        // resolved as a location.
        const auto target = name.find(":/") != std::string::npos ? run.location(name) : run.scenarioDir() / name;
        std::string error;
        auto pixels = service().readScreen(&error);
        if (!pixels) throw ExpectationFailed("screenshot: " + error);
        auto png = pixels->encodePng(render::PngOptions{.compressionLevel = render::kFastPngLevel}, &error);
        if (png.empty()) throw ExpectationFailed("screenshot: " + error);
        // The folder has to exist before the write, and || skips the write if creating it fails,
        // so error still holds the first cause.
        if (!files::createFolder(target.parent_path(), &error) ||
            !files::writeAtomic(target, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()), &error))
            throw ExpectationFailed("screenshot: cannot write " + target.string() + ": " + error);
    });
    ext.addStep("expect_video_on_screen", [](ScenarioRun& run, const json& step) {
        // Per process: scenarios run one at a time.
        static std::map<std::string, long> lastFrames;
        if (run.app().world().time().frameCount <= 1) lastFrames.clear();
        expectVideoOnScreen(run, step["expect_video_on_screen"], lastFrames);
    });
    ext.addStep("expect_full_screen_movie", [](ScenarioRun&, const json& step) { expectFullScreenMovie(step["expect_full_screen_movie"]); });
}

}  // namespace zk
