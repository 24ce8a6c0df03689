#pragma once
// DownloadObjectHandler: the Behaviour on the AR scene's loading bar; turns the
// percentage the coordinator passes on into the bar's fill.

#include "platform/behaviour.h"

namespace zk {

class ProgressBar;

class DownloadObjectHandler : public Behaviour {
public:
    Ref<ProgressBar> progressor;

    // progress is a percentage, 0 to 100; the fill is limited to empty .. full.
    void UpdateProgress(float progress);

    static void describe(TypeBuilder<DownloadObjectHandler>& t);
};

}  // namespace zk
