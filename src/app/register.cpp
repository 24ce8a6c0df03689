/*
 * Adds this folder's scene behaviours to the type registry passed in, one call for each type.
 * iOSCameraPermission is left out because it is a plain class with a static function, not a
 * Behaviour.
 */
#include "app/register.h"

#include "app/allow_screen_auto_rotate.h"
#include "app/android_application_exit.h"
#include "app/camera_permission_prompt.h"
#include "app/defines.h"
#include "app/first_run.h"
#include "app/internet_checker.h"
#include "app/link_website.h"
#include "app/loading_screen.h"
#include "app/open_other_app.h"
#include "app/permission_requester.h"
#include "app/permissions_handler.h"
#include "app/scene_loader_view.h"
#include "app/series_name.h"
#include "app/simple_scene_loader.h"
#include "platform/registry.h"

namespace zk {

// A new behaviour needs its header included above and a line here. The string is separate from the
// C++ type, so renaming a class does not change the name it is registered under.
void register_app(TypeRegistry& r) {
    r.add<Defines>("Defines");
    r.add<InternetChecker>("InternetChecker");
    r.add<SceneLoaderView>("SceneLoaderView");
    r.add<SeriesName>("SeriesName");
    r.add<LoadingScreen>("LoadingScreen");
    r.add<SimpleSceneLoader>("SimpleSceneLoader");
    r.add<FirstRun>("FirstRun");
    r.add<AllowScreenAutoRotate>("AllowScreenAutoRotate");
    r.add<AndroidApplicationExit>("AndroidApplicationExit");
    r.add<OpenOtherApp>("OpenOtherApp");
    r.add<LinkWebsite>("LinkWebsite");
    r.add<PermissionRequester>("PermissionRequester");
    r.add<PermissionsHandler>("PermissionsHandler");
    r.add<CameraPermissionPrompt>("CameraPermissionPrompt");
}

}  // namespace zk
