#include "content/download_object_handler.h"

#include <algorithm>

#include "platform/registry.h"
#include "platform/ui.h"

namespace zk {

void DownloadObjectHandler::UpdateProgress(float progress) {
    if (!progressor) return;
    const float fraction = progress / 100.0f;
    // NaN fails every comparison: it empties the bar rather than reaching the bar as NaN.
    progressor->SetProgress(fraction >= 0.0f ? std::min(fraction, 1.0f) : 0.0f);
}

void DownloadObjectHandler::describe(TypeBuilder<DownloadObjectHandler>& t) {
    t.field("progressor", &DownloadObjectHandler::progressor).op("UpdateProgress", &DownloadObjectHandler::UpdateProgress);
}

}  // namespace zk
