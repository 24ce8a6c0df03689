#pragma once
// DynamicDataSetLoader: loads and activates the image-target data sets that the scene
// names, from the tracker's data-set folder, as soon as the tracker has started.

#include <string>
#include <vector>

#include "platform/behaviour.h"
#include "platform/tracking.h"

namespace zk {

class DynamicDataSetLoader : public Behaviour {
public:
    static Ref<DynamicDataSetLoader> instance;
    std::vector<std::string> datasetsToLoad;
    std::vector<std::string> dataSetFileNames;

    // The tracker-started callback.
    void LoadDataSet();

    void onCreate() override;
    void onFirstFrame() override;
    void onDestroy() override;
    static void describe(TypeBuilder<DynamicDataSetLoader>& t);

private:
    Tracking::CallbackId callback_ = 0;
};

}  // namespace zk
