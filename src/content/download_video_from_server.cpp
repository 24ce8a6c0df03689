/*
 * Plays one lesson video and, when no local copy exists, fetches one in the background. The first
 * frame does the work: it builds the address and the save path, subscribes to transfer events,
 * then either plays the saved file or streams the address while the same address is queued for
 * download. The event handlers only record state in evt and isDownloadVideoComplete; they do not
 * touch the player. Both subscriptions are released on destroy.
 */
#include "content/download_video_from_server.h"

#include "app/defines.h"
#include "app/paths.h"
#include "content/download_manager.h"
#include "content/local_content.h"
#include "platform/files.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/video.h"

namespace zk {

DownloadVideoFromServer::~DownloadVideoFromServer() { unsubscribe(); }

void DownloadVideoFromServer::onDestroy() { unsubscribe(); }

// Runs from both onDestroy and the destructor. An id of 0 means "not subscribed", so zeroing the
// ids makes the second call do nothing.
void DownloadVideoFromServer::unsubscribe() {
    if (completionSubscription_) LargeFileDownload::unsubscribe(completionSubscription_);
    if (progressSubscription_) LargeFileDownload::unsubscribe(progressSubscription_);
    completionSubscription_ = progressSubscription_ = 0;
}

void DownloadVideoFromServer::onFirstFrame() {
    urlPath = Defines::defaultURL + Defines::currentContentVersion + "/video/" + videoName;

    downloader = std::make_unique<LargeFileDownload>(downloadOptionsFromSettings());
    // Both subscriptions are in place before anything is queued below, so no event of this
    // download can be missed.
    completionSubscription_ = LargeFileDownload::subscribeCompletion(
        guard(std::function<void(const TransferEvent&)>([this](const TransferEvent& e) { OnDownloadComplete(e); })));
    progressSubscription_ = LargeFileDownload::subscribeProgress(
        guard(std::function<void(const TransferEvent&)>([this](const TransferEvent& e) { OnProgress(e); })));

    const std::string persistent = folders().persistentData.string();
    log(persistent);
    // Only the last part of the address is kept: a videoName of "unit1/intro.mp4" is saved as
    // "intro.mp4" directly in the platform folder.
    const std::string fileName = lastPathComponent(urlPath);
    pathToSave = joinPath(persistent, "content/" + Defines::platformName + "/" + fileName);

    // The name comes from the scene: one that is not a plain file name (empty, "..") would
    // make the copy's path a folder or leave the content folder, so nothing is saved then.
    const bool saveable = files::isPlainFileName(fileName);
    const bool local = saveable && HasLocalVideo(videoName);
    if (local) {
        vp->SetFile(pathToSave);
        vp->Prepare();
        vp->setEnabled(true);
    } else {
        vp->SetUrl(urlPath);
        vp->Prepare();
        vp->setEnabled(true);
        if (saveable) {
            // The target folder is created before the transfer that writes into it is queued.
            files::createFolder(joinPath(persistent, "content/" + Defines::platformName));
            downloader->queue(urlPath, pathToSave);
        } else {
            logError("Not a video file name: \"" + videoName + "\"; the video is streamed only");
        }
    }
    logError("Path To Save" + pathToSave);
}

bool DownloadVideoFromServer::HasLocalVideo(const std::string& vn) { return hasLocalContent(vn); }

void DownloadVideoFromServer::OnProgress(const TransferEvent& event) { evt = event; }

void DownloadVideoFromServer::OnDownloadComplete(const TransferEvent& event) {
    // Any other status leaves the flag as it was; the event itself is stored either way, so evt
    // shows how the transfer ended.
    if (event.status == TransferStatus::COMPLETED) isDownloadVideoComplete = true;
    evt = event;
    if (event.error) log(*event.error);
}

void DownloadVideoFromServer::describe(TypeBuilder<DownloadVideoFromServer>& t) {
    t.field("urlPath", &DownloadVideoFromServer::urlPath)
        .field("videoName", &DownloadVideoFromServer::videoName)
        .field("alreadyDownloaded", &DownloadVideoFromServer::alreadyDownloaded)
        .field("vp", &DownloadVideoFromServer::vp)
        .field("pathToSave", &DownloadVideoFromServer::pathToSave)
        .field("isDownloadVideoComplete", &DownloadVideoFromServer::isDownloadVideoComplete);
}

}  // namespace zk
