#pragma once
// The traffic light of the road-safety lesson: TrafficLightStateManager lights the lamps
// of its state every frame; TrafficLightStateTrigger, on the light's trigger volume, plays
// a sound when a colour card enters and takes the card's colour while it stays.

#include <memory>
#include <vector>

#include "platform/audio_source.h"
#include "platform/behaviour.h"
#include "platform/graphics.h"
#include "platform/physics.h"

namespace zk {

class TypeRegistry;

class TrafficLightStateManager : public Behaviour {
public:
    enum class State : int { Idle = 0, ColorRed = 1, ColorYellow = 2, ColorGreen = 3 };

    State trafficLightState = State::Idle;
    std::shared_ptr<Material> redLightMaterial;
    std::shared_ptr<Material> yellowLightMaterial;
    std::shared_ptr<Material> greenLightMaterial;
    Ref<Light> redLight;
    Ref<Light> yellowLight;
    Ref<Light> greenLight;

    void onFrame() override;
    static void describe(TypeBuilder<TrafficLightStateManager>& t);
};

class TrafficLightStateTrigger : public Behaviour, public TriggerReceiver {
public:
    Ref<TrafficLightStateManager> stateM;
    std::vector<Ref<Collider>> card;
    Ref<AudioSource> audioS;
    std::shared_ptr<AudioClip> clip1;  // green
    std::shared_ptr<AudioClip> clip2;  // red and yellow

    void onTriggerEnter(Collider& other) override;
    void onTriggerStay(Collider& other) override;
    static void describe(TypeBuilder<TrafficLightStateTrigger>& t);
};

void register_traffic_light(TypeRegistry& registry);

}  // namespace zk
