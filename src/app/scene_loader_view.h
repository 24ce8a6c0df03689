#pragma once
// The UI kit's scene loader: loads a scene asynchronously, replacing the loaded scenes,
// and shows the load's progress on its own ProgressBar.

#include <memory>
#include <string>

#include "platform/behaviour.h"
#include "platform/ui.h"

namespace zk {

class SceneLoadOperation;

class SceneLoaderView : public Behaviour {
public:
    Ref<ProgressBar> progressBar;  // set in the scene; may be left empty

    // A name that is not part of the build is reported by the World and loads nothing.
    void LoadScene(std::string sceneName);

    bool loading() const;
    float progress() const;

    void onFrame() override;
    static void describe(TypeBuilder<SceneLoaderView>& t);

private:
    void showProgress();
    std::shared_ptr<SceneLoadOperation> operation_;
};

}  // namespace zk
