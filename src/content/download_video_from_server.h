#pragma once
// DownloadVideoFromServer: plays a lesson video from the device when a copy is there;
// otherwise streams it from the content server while a copy is downloaded for next time.

#include <memory>
#include <string>

#include "platform/behaviour.h"
#include "platform/download.h"

namespace zk {

class VideoPlayer;

class DownloadVideoFromServer : public Behaviour {
public:
    std::string urlPath;
    std::string videoName;
    bool alreadyDownloaded = false;
    Ref<VideoPlayer> vp;
    std::shared_ptr<void> vc;  // a video clip; unused by the system
    std::string pathToSave;
    bool isDownloadVideoComplete = false;
    std::unique_ptr<LargeFileDownload> downloader;
    TransferEvent evt;

    ~DownloadVideoFromServer() override;

    bool HasLocalVideo(const std::string& vn);

    void onFirstFrame() override;
    void onDestroy() override;
    static void describe(TypeBuilder<DownloadVideoFromServer>& t);

private:
    void OnProgress(const TransferEvent& event);
    void OnDownloadComplete(const TransferEvent& event);
    void unsubscribe();

    SubscriptionId progressSubscription_ = 0;
    SubscriptionId completionSubscription_ = 0;
};

}  // namespace zk
