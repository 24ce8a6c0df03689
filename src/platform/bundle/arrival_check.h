#pragma once
// Checks a bundle while it downloads, so that its first open needs no full check. The zip
// archive is followed as its bytes arrive: each entry is inflated and hashed as it comes,
// against the manifest (the first entry of a packed bundle), and the central directory at the
// end must point at exactly the entries that were seen, with the same names, sizes and CRC.
// When everything holds, the verified record (verified_record.h) is written once the file is
// in place. Anything this does not follow (another entry order, data descriptors, ZIP64,
// encryption, a method other than store and deflate, an entry that does not match) means no
// record, nothing more: the first open then makes its full check and gives its own verdict.
// The hashing runs on a thread of its own, so that it overlaps the receiving instead of
// slowing it; at most a few MiB wait for it.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/bundle/verified_record.h"
#include "platform/download.h"

namespace zk::bundle {

class ArrivalCheck : public BodyObserver {
public:
    ArrivalCheck();
    ~ArrivalCheck() override;
    ArrivalCheck(const ArrivalCheck&) = delete;
    ArrivalCheck& operator=(const ArrivalCheck&) = delete;

    void onBytes(const char* data, std::size_t size) override;
    void onComplete(const std::filesystem::path& temporary) override;
    void onArrived(const std::filesystem::path& target) override;

    // True once onArrived wrote the record beside the file.
    bool recorded() const { return recorded_; }
    // Why no record was written (empty while none is known), for logs and tests.
    const std::string& whyNot() const { return whyNot_; }

private:
    struct Stream;
    void giveUp(std::string why);
    void hand(std::vector<char> piece);
    void follow();
    // Waits until every piece handed over is followed, and ends the thread.
    void drain();

    std::unique_ptr<Stream> stream_;
    // The pieces on their way to the thread that follows the stream.
    std::vector<char> gathering_;
    std::deque<std::vector<char>> pieces_;
    std::mutex mutex_;
    std::condition_variable wake_, room_;
    bool ending_ = false;
    std::string streamFailure_;  // set by the thread
    std::thread follower_;
    std::optional<FileIdentity> identity_;
    std::string manifestHash_;
    std::string whyNot_;
    bool recorded_ = false;
};

}  // namespace zk::bundle
