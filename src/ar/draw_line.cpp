/*
 * Draws a line between two scene objects by copying their positions into a LineRenderer on every
 * frame. onCreate makes sure the renderer exists, onFirstFrame fills in missing references and
 * sets the widths, and placeEnds does the copying.
 */
#include "ar/draw_line.h"

#include "platform/graphics.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

void DrawLine::onCreate() {
    // A renderer already on the object is kept with its settings.
    if (sceneObject().getComponent<LineRenderer>()) return;
    auto* added = sceneObject().addComponent<LineRenderer>();
    world().registry().describe(*added);
}

void DrawLine::onFirstFrame() {
    // An end set in the scene wins; the child's name is only the fallback.
    if (!start) start = sceneObject().findChild("LineStart");
    if (!destination) destination = sceneObject().findChild("LineEnd");
    line = sceneObject().getComponent<LineRenderer>();
    placeEnds();
    if (line) {
        line->startWidth = actualWidth;
        // The default width of 10 tapers to 5. Widths are written once, so a later change of
        // actualWidth does not reach the line.
        line->endWidth = actualWidth / 2.0f;
    }
}

void DrawLine::onFrame() { placeEnds(); }

void DrawLine::placeEnds() {
    if (!line || !start || !destination) return;
    // Indices 0 and 1 need two points; a longer line keeps its further points.
    if (line->positionCount() < 2) line->setPositionCount(2);
    line->SetPosition(0, start->transform().position());
    line->SetPosition(1, destination->transform().position());
}

void DrawLine::describe(TypeBuilder<DrawLine>& t) {
    using S = DrawLine;
    t.field("line", &S::line)
        .field("counter", &S::counter)
        .field("dist", &S::dist)
        .field("start", &S::start)
        .field("destination", &S::destination)
        .field("actualWidth", &S::actualWidth);
}

}  // namespace zk
