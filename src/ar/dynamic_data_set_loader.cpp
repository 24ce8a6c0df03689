/*
 * Matches the data sets the scene asks for against the files in the data-set folder, then loads
 * and activates the matches when the tracker starts. onFirstFrame fills dataSetFileNames before it
 * registers LoadDataSet as the callback, so the list is ready whenever the callback runs.
 * onDestroy withdraws the callback.
 */
#include "ar/dynamic_data_set_loader.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/services.h"

namespace zk {

Ref<DynamicDataSetLoader> DynamicDataSetLoader::instance;

void DynamicDataSetLoader::onCreate() { instance = this; }

void DynamicDataSetLoader::onFirstFrame() {
    for (const auto& file : files::list(DataSet::folder())) {
        // "NAME.json" and its siblings "NAME.x.json" both stand for NAME.
        std::string name = file.filename().stem().stem().string();
        bool wanted = std::find(datasetsToLoad.begin(), datasetsToLoad.end(), name) != datasetsToLoad.end();
        // A name with several files is listed once: "T.json" and "T.x.json" add a single T. Names
        // already in the list count as known, and a wanted name without a file is not added.
        bool known = std::find(dataSetFileNames.begin(), dataSetFileNames.end(), name) != dataSetFileNames.end();
        if (wanted && !known) dataSetFileNames.push_back(name);
    }
    callback_ = Services::get<Tracking>()->RegisterTrackerStartedCallback([this] { LoadDataSet(); }, this);
}

void DynamicDataSetLoader::onDestroy() {
    // The tracking service may already be gone at this point, and an id of 0 means that nothing
    // was registered.
    if (auto* t = Services::get<Tracking>(); t && callback_) t->UnregisterCallback(callback_);
    callback_ = 0;
}

void DynamicDataSetLoader::LoadDataSet() {
    Tracking& tracking = *Services::get<Tracking>();
    for (const std::string& name : dataSetFileNames) {
        log("TRY: " + name);
        ObjectTracker& tracker = tracking.GetObjectTracker();
        auto dataSet = tracker.CreateDataSet();
        // A set that does not load is logged and skipped without stopping the tracker, and the
        // loop goes on with the next name.
        if (dataSet->Load(name)) {
            log(name);
            // The tracker is stopped only around the activation and started again whether or not
            // that succeeded, so one failed set does not keep the others from being tried.
            tracker.Stop();
            if (!tracker.ActivateDataSet(dataSet)) log("<color=yellow>Failed to Activate DataSet: " + name + "</color>");
            if (!tracker.Start()) log("<color=yellow>Tracker Failed to Start.</color>");
        } else {
            logError("<color=yellow>Failed to load dataset: '" + name + "'</color>");
        }
    }
}

void DynamicDataSetLoader::describe(TypeBuilder<DynamicDataSetLoader>& t) {
    t.field("datasetsToLoad", &DynamicDataSetLoader::datasetsToLoad)
        .field("dataSetFileNames", &DynamicDataSetLoader::dataSetFileNames)
        .property<int>(
            "activeDataSets",
            [](const DynamicDataSetLoader&) {
                // Asks the tracker on each read, so the number covers its active sets whoever
                // activated them.
                return static_cast<int>(Services::get<Tracking>()->GetObjectTracker().GetActiveDataSets().size());
            },
            nullptr)
        .op("LoadDataSet", &DynamicDataSetLoader::LoadDataSet);
}

}  // namespace zk
