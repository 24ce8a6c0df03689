#pragma once
// DrawLine: keeps the line renderer on its SceneObject drawn between two points of the
// content, the start twice as wide as the end.

#include "platform/behaviour.h"

namespace zk {

class LineRenderer;

class DrawLine : public Behaviour {
public:
    Ref<LineRenderer> line;
    float counter = 0.0f;
    float dist = 0.0f;
    Ref<SceneObject> start;
    Ref<SceneObject> destination;
    float actualWidth = 10.0f;

    // The line renderer it draws with comes with it, as a scene would have to add it anyway.
    void onCreate() override;
    void onFirstFrame() override;
    void onFrame() override;
    static void describe(TypeBuilder<DrawLine>& t);

private:
    void placeEnds();
};

}  // namespace zk
