/*
 * Turns a product's JSON sound recipes into WAV files by running a speech synthesiser and sox as
 * child processes. generateSounds checks the recipes and builds one Job per sound, each with its
 * list of commands; only when the whole document has been accepted does runJobs start any tool.
 * Worker threads share out the jobs and leave failures in Job::error, and the first failure in
 * recipe order is then thrown. All intermediate files lie in workDir, named after the job's number
 * so that parallel jobs cannot collide.
 */
#include "content/pack/generated_audio.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/bundle/entry_name.h"
#include "platform/cpu_cores.h"

// POSIX has programs declare this themselves. runCommand hands it on, so the tools run with this
// process's environment.
extern char** environ;

namespace zk::pack {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Counted in bytes, not characters: an accented letter in UTF-8 takes two or more. A text of
// exactly 4000 bytes still passes.
constexpr std::size_t kMaxTextBytes = 4000;
constexpr std::size_t kMaxNotes = 64;

enum class Synthesiser { EspeakNg, Festival };
// The best English voice Debian packages for festival (festvox-us-slt-hts, a free licence).
constexpr const char* kFestivalVoice = "cmu_us_slt_arctic_hts";

// One process to run. The arguments go to the tool as they are, with no shell between, so spaces
// and quotes in paths need no escaping.
struct Command {
    std::vector<std::string> argv;  // argv[0] is the tool's full path
    // A file the tool must have written; some tools (festival's text2wave) exit 0 after an error.
    std::filesystem::path produces = {};
};

// One sound: its commands run in order; the last one writes `output`.
struct Job {
    std::string label;  // "speech[2]" for messages
    std::vector<Command> commands;
    GeneratedAsset asset;
    // Empty means success. The worker that took the job writes it, and it is read only after all
    // threads have been joined.
    std::string error;
};

// Fixed notation with four decimals, so sox never sees an exponent: 0.0025 becomes "0.0025" and 2
// becomes "2.0000". to_chars ignores the locale, so the decimal sign is always a point.
std::string number(double v) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
    if (ec != std::errc()) throw std::runtime_error("number out of range");
    return std::string(buf, end);
}

// Reads and checks values from the recipe document, throwing with the file and the place of the
// mistake. It holds a reference to the document, which must outlive it.
class Recipes {
public:
    Recipes(const fs::path& file, const Json& doc) : file_(file.string()), doc_(doc) {}

    // Being noreturn, it lets the checks below end in a call to fail without a return value after
    // it.
    [[noreturn]] void fail(const std::string& where, const std::string& what) const {
        throw std::runtime_error(file_ + ": " + (where.empty() ? "" : where + ": ") + what);
    }

    // Refuses unknown keys, so that a misspelt "sped" is reported instead of silently leaving the
    // default speed in force.
    void onlyKeys(const Json& node, const std::string& where, std::initializer_list<const char*> keys) const {
        for (const auto& item : node.items()) {
            const std::string& key = item.key();
            if (std::none_of(keys.begin(), keys.end(), [&key](const char* k) { return key == k; }))
                fail(where, "unknown key \"" + key + "\"");
        }
    }

    double numberIn(const Json& node, const std::string& where, const char* key, double fallback, double lo, double hi) const {
        if (!node.contains(key)) return fallback;
        // The const operator[] needs the key to exist, which is why contains is asked first.
        const Json& v = node[key];
        if (!v.is_number()) fail(where, std::string("\"") + key + "\" must be a number");
        double d = v.get<double>();
        // Both limits are allowed. The fallback returned above is not checked against them, so
        // callers must pass one that suits.
        if (!(d >= lo && d <= hi)) fail(where, std::string("\"") + key + "\" must be between " + number(lo) + " and " + number(hi));
        return d;
    }

    // Voice names of espeak-ng: letters, digits and - + _ ; never an option.
    std::string voiceIn(const Json& node, const std::string& where, const std::string& fallback) const {
        if (!node.contains("voice")) return fallback;
        if (!node["voice"].is_string()) fail(where, "\"voice\" must be a string");
        std::string v = node["voice"].get<std::string>();
        // The emptiness test comes first and guards the access to v[0]. The first character must
        // be a letter or digit, so "-v" is refused although "-" is allowed further on.
        bool ok = !v.empty() && v.size() <= 40 && std::isalnum(static_cast<unsigned char>(v[0]));
        for (char c : v) ok = ok && (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '_');
        if (!ok) fail(where, "\"voice\" must be a voice name such as \"en-us\"");
        return v;
    }

    Synthesiser synthesiserIn(const Json& node) const {
        if (!node.contains("synthesiser")) return Synthesiser::EspeakNg;
        const Json& v = node["synthesiser"];
        if (v.is_string() && v.get<std::string>() == "espeak-ng") return Synthesiser::EspeakNg;
        if (v.is_string() && v.get<std::string>() == "festival") return Synthesiser::Festival;
        fail("", "\"synthesiser\" must be \"espeak-ng\" or \"festival\"");
    }

    std::string entryIn(const Json& node, const std::string& where) {
        if (!node.contains("file") || !node["file"].is_string()) fail(where, "needs a \"file\" string (a path below assets/)");
        std::string file = node["file"].get<std::string>();
        std::string entry = "assets/" + file;
        std::string why;
        if (!bundle::isSafeEntryName(entry, &why)) fail(where, "\"file\" is not a usable path (" + why + ")");
        if (!file.ends_with(".wav")) fail(where, "\"file\" must end in .wav");
        // The set is shared by speech and tones, so a tone cannot claim a file that a narration
        // already makes.
        if (!entries_.insert(entry).second) fail(where, "\"" + file + "\" is made twice");
        return entry;
    }

    const Json& list(const char* key) const {
        // A static, because a reference to it is returned; a missing list then reads like an empty
        // one.
        static const Json empty = Json::array();
        if (!doc_.contains(key)) return empty;
        if (!doc_[key].is_array()) fail("", std::string("\"") + key + "\" must be a list");
        return doc_[key];
    }

private:
    std::string file_;
    const Json& doc_;
    std::set<std::string> entries_;
};

// Runs one tool to its end and throws unless it exited with 0 and left the file it promised. Input
// and normal output go to /dev/null; error output goes to errFile, whose first line is added to
// the message.
void runCommand(const Command& c, const fs::path& errFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (const auto& a : c.argv) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument array must end in a null pointer. Its other entries point into c.argv, which
    // outlives the call.
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, c.argv[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, hence rc in the message.
    if (rc != 0) throw std::runtime_error(c.argv[0] + " cannot be started (" + std::strerror(rc) + ")");
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means waiting again.
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) throw std::runtime_error(c.argv[0] + ": lost track of the process");
    const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::error_code ec;
    // On an error file_size returns the largest possible value, which would pass the "> 0" test;
    // the check of ec catches that.
    const bool wrote = c.produces.empty() || (fs::exists(c.produces, ec) && fs::file_size(c.produces, ec) > 0 && !ec);
    if (exitedWell && wrote) return;
    std::ifstream in(errFile);
    std::string first;
    std::getline(in, first);
    std::string how = !exitedWell ? (WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status)) : "killed by a signal")
                                  : "it wrote no sound";
    throw std::runtime_error(fs::path(c.argv[0]).filename().string() + " failed (" + how + ")" + (first.empty() ? "" : ": " + first));
}

// Runs the jobs on several threads. The vector must not change size meanwhile, because workers
// hold references into it; each job is touched by one worker only.
void runJobs(std::vector<Job>& jobs, const fs::path& workDir) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        // fetch_add hands out each index once, so no lock is needed. A worker stops when its index
        // reaches the number of jobs.
        for (std::size_t i; (i = next.fetch_add(1)) < jobs.size();) {
            Job& job = jobs[i];
            try {
                // A job's commands run in order on one thread, since later ones read files made by
                // earlier ones. The first failure skips the rest of that job, while other jobs
                // carry on.
                for (const auto& c : job.commands) runCommand(c, workDir / (std::to_string(i) + ".err"));
                std::error_code ec;
                if (fs::file_size(job.asset.file, ec) == 0 || ec) throw std::runtime_error("no sound was written");
            } catch (const std::exception& e) {
                // An exception leaving a thread would end the whole program, so it is stored as
                // text for generateSounds to throw.
                job.error = e.what();
            }
        }
    };
    unsigned n = std::clamp(usableCores(), 1u, 8u);
    // No more threads than jobs: 12 usable cores are limited to 8, and 3 jobs then need only 3
    // threads.
    n = static_cast<unsigned>(std::min<std::size_t>(n, jobs.size()));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < n; ++t) threads.emplace_back(worker);
    for (auto& t : threads) t.join();
}

fs::path requireTool(const std::string& name, const fs::path& recipes, const std::string& purpose) {
    fs::path tool = findTool(name);
    if (tool.empty())
        throw std::runtime_error(recipes.string() + ": " + name + " is not installed; it is needed to " + purpose +
                                 " (tools/setup.sh installs festival, espeak-ng and sox)");
    return tool;
}

}  // namespace

// Searches the PATH folders in order for an executable regular file and returns an empty path when
// there is none. A name containing "/" is refused, so the result always lies directly in a PATH
// folder.
fs::path findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path || name.empty() || name.find('/') != std::string::npos) return {};
    std::string all = path;
    std::size_t start = 0;
    // The last folder has no colon after it: end becomes the size and start then passes it, ending
    // the loop. "/usr/bin::/bin" gives starts 0, 9 and 10; the empty part at 9 is skipped.
    while (start <= all.size()) {
        std::size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string dir = all.substr(start, end - start);
        if (!dir.empty()) {
            fs::path candidate = fs::path(dir) / name;
            std::error_code ec;
            if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        start = end + 1;
    }
    return {};
}

// Returns the finished files with their bundle entry names, or an empty list if the product has no
// recipes. workDir must exist, and the files in it must stay until the caller has used them.
std::vector<GeneratedAsset> generateSounds(const fs::path& productDir, const fs::path& workDir) {
    const fs::path recipesFile = productDir / kSoundRecipes;
    std::error_code ec;
    if (!fs::exists(recipesFile, ec)) return {};
    std::ifstream in(recipesFile, std::ios::binary);
    if (!in) throw std::runtime_error(recipesFile.string() + ": cannot be read");
    // With exceptions switched off, a syntax error gives a discarded value, so the message can
    // name the file.
    Json doc = Json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    if (doc.is_discarded()) throw std::runtime_error(recipesFile.string() + ": not valid JSON");
    if (!doc.is_object()) throw std::runtime_error(recipesFile.string() + ": not a JSON object");

    Recipes r(recipesFile, doc);
    r.onlyKeys(doc, "", {"synthesiser", "voice", "speed", "pitch", "rate", "speech", "tones"});
    const Synthesiser synth = r.synthesiserIn(doc);
    // These top-level values are the defaults for each speech item, which may override voice,
    // speed and pitch. The rate holds for every sound.
    const std::string voice = r.voiceIn(doc, "", synth == Synthesiser::Festival ? kFestivalVoice : "en-us");
    const double speed = r.numberIn(doc, "", "speed", 150, 80, 450);
    const double pitch = r.numberIn(doc, "", "pitch", 50, 0, 99);
    const int rate = static_cast<int>(r.numberIn(doc, "", "rate", 16000, 8000, 48000));
    const Json& speech = r.list("speech");
    const Json& tones = r.list("tones");
    // Returns before the tools are looked up, so a product without sounds builds on a machine that
    // lacks them.
    if (speech.empty() && tones.empty()) return {};

    fs::path sox = requireTool("sox", recipesFile, "make the sounds");
    fs::path speaker;
    if (!speech.empty())
        speaker = synth == Synthesiser::Festival ? requireTool("text2wave", recipesFile, "speak the narration texts with festival")
                                                 : requireTool("espeak-ng", recipesFile, "speak the narration texts");
    // Mono, 16 bits, at the chosen rate. sox applies format options to the file named after them,
    // so these must stand directly before an output file.
    const std::vector<std::string> soxOut = {"-r", std::to_string(rate), "-c", "1", "-b", "16"};

    std::vector<Job> jobs;
    for (std::size_t i = 0; i < speech.size(); ++i) {
        const Json& item = speech[i];
        std::string where = "speech[" + std::to_string(i) + "]";
        if (!item.is_object()) r.fail(where, "must be an object");
        r.onlyKeys(item, where, {"file", "text", "voice", "speed", "pitch"});
        Job job;
        job.label = where;
        job.asset.entry = r.entryIn(item, where);
        if (!item.contains("text") || !item["text"].is_string() || item["text"].get<std::string>().empty())
            r.fail(where, "needs a non-empty \"text\" string");
        std::string text = item["text"].get<std::string>();
        if (text.size() > kMaxTextBytes) r.fail(where, "\"text\" is longer than " + std::to_string(kMaxTextBytes) + " bytes");
        std::string v = r.voiceIn(item, where, voice);
        double s = r.numberIn(item, where, "speed", speed, 80, 450);
        double p = r.numberIn(item, where, "pitch", pitch, 0, 99);

        // The number this job will have in the list, taken before it is added. After two
        // narrations the first tone is number 2 and writes "2.wav".
        std::string base = std::to_string(jobs.size());
        fs::path textFile = workDir / (base + ".txt");
        fs::path raw = workDir / (base + ".raw.wav");
        job.asset.file = workDir / (base + ".wav");
        {
            // The text goes through a file, never the command line, so it is read as text only.
            std::ofstream out(textFile, std::ios::binary);
            out << text << "\n";
            if (!out) throw std::runtime_error(textFile.string() + ": cannot write");
        }
        if (synth == Synthesiser::Festival) {
            // The voice is chosen by a Scheme file of our own; the voice name was checked to be
            // a plain word, so it cannot make festival evaluate anything else.
            fs::path voiceFile = workDir / (base + ".scm");
            std::ofstream scm(voiceFile, std::ios::binary);
            scm << "(voice_" << v << ")\n";
            if (!scm) throw std::runtime_error(voiceFile.string() + ": cannot write");
            scm.close();
            job.commands.push_back({{speaker.string(), "-eval", voiceFile.string(), "-o", raw.string(), textFile.string()}, raw});
        } else {
            // espeak-ng gets whole numbers, so a speed of 150.9 is passed as "150".
            job.commands.push_back({{speaker.string(), "-v", v, "-s", std::to_string(static_cast<int>(s)), "-p",
                                     std::to_string(static_cast<int>(p)), "-w", raw.string(), "-f", textFile.string()},
                                    raw});
        }
        Command convert{{sox.string(), "-D", raw.string()}};
        convert.argv.insert(convert.argv.end(), soxOut.begin(), soxOut.end());
        // Normalises the narration to a peak of -1 dB, so texts spoken by different voices end up
        // at a similar level.
        convert.argv.insert(convert.argv.end(), {job.asset.file.string(), "gain", "-n", "-1"});
        job.commands.push_back(std::move(convert));
        jobs.push_back(std::move(job));
    }

    static const std::set<std::string> kWaves = {"sine", "square", "triangle", "sawtooth", "silence"};
    for (std::size_t i = 0; i < tones.size(); ++i) {
        const Json& item = tones[i];
        std::string where = "tones[" + std::to_string(i) + "]";
        if (!item.is_object()) r.fail(where, "must be an object");
        r.onlyKeys(item, where, {"file", "notes", "gain"});
        Job job;
        job.label = where;
        job.asset.entry = r.entryIn(item, where);
        double gain = r.numberIn(item, where, "gain", -3, -40, 0);
        if (!item.contains("notes") || !item["notes"].is_array() || item["notes"].empty() || item["notes"].size() > kMaxNotes)
            r.fail(where, "needs a \"notes\" list of 1 to " + std::to_string(kMaxNotes) + " notes");
        std::string base = std::to_string(jobs.size());
        // Collects the note files in order. sox plays several inputs one after another, which
        // needs equal rates and channels; soxOut gives every part the same ones.
        Command join{{sox.string(), "-D"}};
        const Json& notes = item["notes"];
        for (std::size_t n = 0; n < notes.size(); ++n) {
            const Json& note = notes[n];
            std::string nwhere = where + ".notes[" + std::to_string(n) + "]";
            if (!note.is_object()) r.fail(nwhere, "must be an object");
            r.onlyKeys(note, nwhere, {"wave", "frequency", "seconds"});
            if (!note.contains("wave") || !note["wave"].is_string() || !kWaves.count(note["wave"].get<std::string>()))
                r.fail(nwhere, "\"wave\" must be one of sine, square, triangle, sawtooth, silence");
            std::string wave = note["wave"].get<std::string>();
            // Tested here because numberIn would otherwise return its fallback of 0, which lies
            // below the smallest length allowed.
            if (!note.contains("seconds")) r.fail(nwhere, "needs \"seconds\"");
            double seconds = r.numberIn(note, nwhere, "seconds", 0, 0.01, 10);
            fs::path part = workDir / (base + "." + std::to_string(n) + ".wav");
            // "-n" stands for an input without a file; the effects added below create the sound or
            // the silence.
            Command make{{sox.string(), "-D", "-n"}};
            make.argv.insert(make.argv.end(), soxOut.begin(), soxOut.end());
            make.argv.push_back(part.string());
            if (wave == "silence") {
                // The null input is endless silence, so trim cuts the wanted length from its
                // start.
                make.argv.insert(make.argv.end(), {"trim", "0", number(seconds)});
            } else {
                if (!note.contains("frequency")) r.fail(nwhere, "needs \"frequency\"");
                double f = r.numberIn(note, nwhere, "frequency", 0, 20, 20000);
                // Short fades keep the note edges free of clicks.
                double edge = std::min(0.01, seconds / 4);
                make.argv.insert(make.argv.end(),
                                 {"synth", number(seconds), wave, number(f), "fade", "q", number(edge), number(seconds), number(edge)});
            }
            job.commands.push_back(std::move(make));
            join.argv.push_back(part.string());
        }
        job.asset.file = workDir / (base + ".wav");
        join.argv.push_back(job.asset.file.string());
        // Unlike the narration, a tone is not normalised: gain only lowers it, by 3 dB unless the
        // recipe says otherwise.
        join.argv.insert(join.argv.end(), {"gain", number(gain)});
        job.commands.push_back(std::move(join));
        jobs.push_back(std::move(job));
    }

    runJobs(jobs, workDir);
    std::vector<GeneratedAsset> made;
    for (const auto& job : jobs) {
        // Jobs are examined in recipe order, so with several failures the one reported does not
        // depend on which thread finished first.
        if (!job.error.empty()) throw std::runtime_error(recipesFile.string() + ": " + job.label + ": " + job.error);
        made.push_back(job.asset);
    }
    // Sorted by entry name, so moving recipes around in the file does not change the order of the
    // result.
    std::sort(made.begin(), made.end(), [](const GeneratedAsset& a, const GeneratedAsset& b) { return a.entry < b.entry; });
    return made;
}

}  // namespace zk::pack
