#pragma once
// DownloadManager: fetches a product's content bundle from the content server into
// the content folder, shows megabytes and percent while it runs, and raises the
// download-complete flag once no queued file is unfinished. Also answers whether a
// product's file is already on the device.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/download.h"
#include "platform/routine.h"

namespace zk {

class BundleManager;
class ProgressBar;
class Text;
class View;

class DownloadManager : public Behaviour {
public:
    // One requested file; Url is the key of the queue.
    struct QueueType {
        std::string PathToSave;
        std::string Url;
        bool CompletedFlag = false;
    };

    static Ref<DownloadManager> instance;

    float currentProgress = 0.0f;
    std::string currentDownloadItem = "default";
    Ref<ProgressBar> downloadSlider;
    Ref<Text> contentLength;
    std::shared_ptr<BundleManager> abm;
    std::unique_ptr<LargeFileDownload> downloader;
    TransferEvent evt;
    std::vector<QueueType> downloadQueue;
    Ref<View> downloadProgressPanel;
    Ref<Text> progressText;
    bool m_dsDownloadComplete = false;

    ~DownloadManager() override;

    Routine DownloadAssetsForProduct(std::string productName);
    bool CheckDownloadComplete() const { return m_dsDownloadComplete; }
    void Queue(const std::string& baseurl, const std::string& filename);
    void CancelDownload();
    bool HasLocal(const std::string& file);
    bool HasLocal(const std::string& category, const std::string& file);
    bool DoesRequireUpdate(const std::string& product);

    void onCreate() override;
    void onFirstFrame() override;
    void onDestroy() override;

    static double ConvertBytesToMegabytes(int64_t bytes);
    static void describe(TypeBuilder<DownloadManager>& t);

private:
    void OnBundleManagerInitialized(bool success);
    Routine WaitForDownloadComplete();
    void OnDownloadComplete(const TransferEvent& event);
    void OnProgress(const TransferEvent& event);
    void unsubscribe();

    SubscriptionId progressSubscription_ = 0;
    SubscriptionId completionSubscription_ = 0;
};

// The transfer options of the run (the stall timeout comes from the settings).
DownloadOptions downloadOptionsFromSettings();

}  // namespace zk
