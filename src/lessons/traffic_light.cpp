/*
 * Shows the state of a traffic light and lets tagged colliders change it. The two Behaviours meet
 * in one field: TrafficLightStateTrigger writes trafficLightState while a card is inside, and
 * TrafficLightStateManager reads it in onFrame and sets the lamps. The trigger does not touch the
 * lamps, so a new colour shows when onFrame next runs.
 */
#include "lessons/traffic_light.h"

#include "platform/registry.h"

namespace zk {

namespace {
// Switches a lamp's glowing material and its light source together, so that the two agree.
void lamp(Material& material, Light& light, bool lit) {
    if (lit) material.EnableKeyword("_EMISSION");
    else material.DisableKeyword("_EMISSION");
    light.setEnabled(lit);
}
}  // namespace

void TrafficLightStateManager::onFrame() {
    // Each case sets all three lamps and so needs no memory of the previous state: going from red
    // to green puts red out because the green case says so. There is no default, so a new State
    // without a case would leave the lamps as they were.
    switch (trafficLightState) {
        case State::Idle:
            lamp(*redLightMaterial, *redLight, false);
            lamp(*yellowLightMaterial, *yellowLight, false);
            lamp(*greenLightMaterial, *greenLight, false);
            break;
        case State::ColorRed:
            lamp(*redLightMaterial, *redLight, true);
            lamp(*yellowLightMaterial, *yellowLight, false);
            lamp(*greenLightMaterial, *greenLight, false);
            break;
        case State::ColorYellow:
            lamp(*yellowLightMaterial, *yellowLight, true);
            lamp(*redLightMaterial, *redLight, false);
            lamp(*greenLightMaterial, *greenLight, false);
            break;
        case State::ColorGreen:
            lamp(*greenLightMaterial, *greenLight, true);
            lamp(*redLightMaterial, *redLight, false);
            lamp(*yellowLightMaterial, *yellowLight, false);
            break;
    }
}

void TrafficLightStateManager::describe(TypeBuilder<TrafficLightStateManager>& t) {
    using M = TrafficLightStateManager;
    t.field("trafficLightState", &M::trafficLightState)
        .field("redLightMaterial", &M::redLightMaterial)
        .field("yellowLightMaterial", &M::yellowLightMaterial)
        .field("greenLightMaterial", &M::greenLightMaterial)
        .field("redLight", &M::redLight)
        .field("yellowLight", &M::yellowLight)
        .field("greenLight", &M::greenLight);
}

void TrafficLightStateTrigger::onTriggerEnter(Collider& other) {
    const std::string& tag = other.sceneObject().tag;
    // Tags are compared exactly, and a collider with another tag makes no sound.
    if (tag == "trafficlightred") audioS->PlayOneShot(clip2, 1.8f);
    else if (tag == "trafficlightyellow") audioS->PlayOneShot(clip2, 1.6f);
    else if (tag == "trafficlightgreen") audioS->PlayOneShot(clip1, 1.7f);
}

// Nothing here reacts to a card leaving, so the last colour stays lit after it is gone. With two
// cards inside, the call that comes last decides.
void TrafficLightStateTrigger::onTriggerStay(Collider& other) {
    const std::string& tag = other.sceneObject().tag;
    if (tag == "trafficlightred") stateM->trafficLightState = TrafficLightStateManager::State::ColorRed;
    else if (tag == "trafficlightyellow") stateM->trafficLightState = TrafficLightStateManager::State::ColorYellow;
    else if (tag == "trafficlightgreen") stateM->trafficLightState = TrafficLightStateManager::State::ColorGreen;
}

void TrafficLightStateTrigger::describe(TypeBuilder<TrafficLightStateTrigger>& t) {
    using T = TrafficLightStateTrigger;
    t.field("stateM", &T::stateM).field("card", &T::card).field("audioS", &T::audioS).field("clip1", &T::clip1).field("clip2", &T::clip2);
}

void register_traffic_light(TypeRegistry& r) {
    using S = TrafficLightStateManager::State;
    // Pairs each State with a name for the published trafficLightState field; a new State needs
    // its pair here as well as a case in onFrame.
    r.enumeration<S>("TrafficLightStateManager.State",
                     {{"Idle", S::Idle}, {"ColorRed", S::ColorRed}, {"ColorYellow", S::ColorYellow}, {"ColorGreen", S::ColorGreen}});
    r.add<TrafficLightStateManager>("TrafficLightStateManager");
    r.add<TrafficLightStateTrigger>("TrafficLightStateTrigger");
}

}  // namespace zk
