/*
 * Starts an asynchronous scene load through the World and copies its progress to the optional
 * progress bar, once at the start and again on every frame. The operation handle is the only
 * state: while it is null, nothing counts as loading and the progress reads 0.
 */
#include "app/scene_loader_view.h"

#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

void SceneLoaderView::LoadScene(std::string sceneName) {
    // A further call replaces the handle, so the bar follows the latest request.
    operation_ = world().loadSceneAsync(sceneName);
    showProgress();
}

bool SceneLoaderView::loading() const { return operation_ && !operation_->isDone(); }
float SceneLoaderView::progress() const { return operation_ ? operation_->progress() : 0.0f; }

void SceneLoaderView::onFrame() {
    // The handle is kept after the load is done, so the bar goes on showing the operation's last
    // progress.
    if (operation_) showProgress();
}

void SceneLoaderView::showProgress() {
    if (progressBar) progressBar->SetProgress(progress());
}

void SceneLoaderView::describe(TypeBuilder<SceneLoaderView>& t) {
    t.field("progressBar", &SceneLoaderView::progressBar)
        .property<bool>("loading", [](const SceneLoaderView& v) { return v.loading(); }, nullptr)
        .property<float>("progress", [](const SceneLoaderView& v) { return v.progress(); }, nullptr)
        .op("LoadScene", &SceneLoaderView::LoadScene);
}

}  // namespace zk
