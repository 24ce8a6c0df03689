/*
 * Makes the content delivery types known to the type registry in one call. The registry stores
 * each under the string given here, which is separate from the C++ name.
 */
#include "content/register.h"

#include "content/asset_manager.h"
#include "content/bundle_scene_loader.h"
#include "content/download_manager.h"
#include "content/downloaded_content_directory.h"
#include "content/download_object_handler.h"
#include "content/download_video_from_server.h"
#include "platform/registry.h"

namespace zk {

void register_content(TypeRegistry& r) {
    // The record is described field by field here, while the types below are added by name alone.
    r.record<DownloadManager::QueueType>("QueueType")
        .field("PathToSave", &DownloadManager::QueueType::PathToSave)
        .field("Url", &DownloadManager::QueueType::Url)
        .field("CompletedFlag", &DownloadManager::QueueType::CompletedFlag);
    r.add<DownloadManager>("DownloadManager");
    r.add<DownloadVideoFromServer>("DownloadVideoFromServer");
    r.add<DownloadedContentDirectory>("DownloadedContentDirectory");
    r.add<BundleSceneLoader>("BundleSceneLoader");
    r.add<AssetManager>("AssetManager");
    r.add<DownloadObjectHandler>("DownloadObjectHandler");
}

}  // namespace zk
