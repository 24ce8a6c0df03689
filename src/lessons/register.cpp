/*
 * Enters the lesson Behaviours in the type registry, each under a string equal to its class name.
 * It keeps no state of its own and only passes the caller's registry along.
 */
#include "lessons/register.h"

#include "lessons/anatomy_controllers.h"
#include "lessons/interchange_audio_clip.h"
#include "lessons/model_gestures.h"
#include "lessons/quiz.h"
#include "lessons/reset_model_object.h"
#include "lessons/solar_system.h"
#include "lessons/traffic_light.h"
#include "platform/registry.h"

namespace zk {

void register_lessons(TypeRegistry& r) {
    r.add<InterchangeAudioClip>("InterchangeAudioClip");
    r.add<HeartController>("HeartController");
    r.add<LungController>("LungController");
    r.add<DigestiveController>("DigestiveController");
    r.add<SkeletonController>("SkeletonController");
    r.add<UrinarySystemController>("UrinarySystemController");
    r.add<AnimatorFix>("AnimatorFix");
    r.add<actions>("actions");
    // The quiz and the traffic light have their own functions because they register more than
    // Behaviours: the quiz adds two record types, the traffic light an enumeration.
    register_quiz(r);
    register_traffic_light(r);
    r.add<RotateSkybox>("RotateSkybox");
    r.add<SolarSystemRaycaster>("SolarSystemRaycaster");
    r.add<RotateTowards>("RotateTowards");
    r.add<LaunchSequence>("LaunchSequence");
    r.add<ResetModelObject>("ResetModelObject");
    r.add<DragToTurn>("DragToTurn");
    r.add<PinchToScale>("PinchToScale");
}

}  // namespace zk
