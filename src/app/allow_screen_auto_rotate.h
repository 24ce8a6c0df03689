#pragma once
// Sets the screen's first orientation on start and which orientations automatic rotation
// may turn to; scene buttons switch between landscape, portrait and the default.

#include "platform/behaviour.h"

namespace zk {

class AllowScreenAutoRotate : public Behaviour {
public:
    bool landscapeLeft = true;
    bool landscapeRight = true;
    bool portrait = true;
    bool portraitUpsideDown = true;
    bool disableRotation = false;

    void SetOrientationLandscapeLeft();
    void SetOrientationPortrait();
    void SetDefault();

    void onFirstFrame() override;
    static void describe(TypeBuilder<AllowScreenAutoRotate>& t);

private:
    Routine StartUp();
    void allowAsConfigured();
};

}  // namespace zk
