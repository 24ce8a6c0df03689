/*
 * Turns the buttons of the anatomy models into fixed sequences of scene changes. Wherever a method
 * changes an open/close pair it sets both buttons, so the result does not depend on which mode was
 * left. The ResetAll methods also give the narration source its default clip back, and each
 * describe() registers the fields and operations by name. The methods use their references without
 * testing them, so the scene must set those they use. The two small classes at the end only start
 * clips.
 */
#include "lessons/anatomy_controllers.h"

#include "lessons/lesson_steps.h"
#include "platform/log.h"
#include "platform/registry.h"

namespace zk {

using lesson::showButton;
using lesson::showView;

// ---- HeartController

void HeartController::PlayHeartAnim() {
    // Opens the first label set. The zoom pair is set as well, so that coming here straight from
    // ZoomInAnim() does not leave the zoom-out button showing.
    _heartAnimator->Play("HeartLabel1Open");
    showButton(_openAnimationButton, false);
    showButton(_closenAnimationButton, true);
    showButton(_zoomInButton, true);
    showButton(_zoomOutButton, false);
}

// Ends with the same four button states as ZoomOutAnim(); the two differ only in the animator
// state they play, since each closes the label set that its counterpart opened.
void HeartController::StopHeartAnim() {
    _heartAnimator->Play("HeartLabel1Close");
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
    showButton(_zoomInButton, true);
    showButton(_zoomOutButton, false);
}

// Opens the second label set. The open button comes back because the first set no longer counts as
// open, so a press on it leads from the zoomed state directly to PlayHeartAnim().
void HeartController::ZoomInAnim() {
    _heartAnimator->Play("HeartLabel2Open");
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
    showButton(_zoomInButton, false);
    showButton(_zoomOutButton, true);
}

// Closes the second label set and leaves the buttons ready for either PlayHeartAnim() or
// ZoomInAnim().
void HeartController::ZoomOutAnim() {
    _heartAnimator->Play("HeartLabel2Close");
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
    showButton(_zoomInButton, true);
    showButton(_zoomOutButton, false);
}

// Returns to the state before the lesson was opened: the double tap View replaces the image target
// View, and both button pairs show their starting half, open and zoom in. The narration source
// gets its default clip but is not started.
void HeartController::ResetAll() {
    // The state name is spelled this way in the code and has to match the animator's own state
    // name, so correct the two together or not at all.
    _heartAnimator->Play("Hearbeat");
    _interchangeAudioClip->ChangeToDefaultAudioClip();
    showView(_imageTargetView, false);
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
    showButton(_zoomInButton, true);
    showButton(_zoomOutButton, false);
    showView(_doubleTapView, true);
}

// The strings are the registered names and are independent of the member names. A member can be
// renamed in C++ without touching its string, but a changed string no longer matches content that
// uses the old one.
void HeartController::describe(TypeBuilder<HeartController>& t) {
    t.field("_heartAnimator", &HeartController::_heartAnimator)
        .field("_interchangeAudioClip", &HeartController::_interchangeAudioClip)
        .field("_doubleTapView", &HeartController::_doubleTapView)
        .field("_imageTargetView", &HeartController::_imageTargetView)
        .field("_openAnimationButton", &HeartController::_openAnimationButton)
        .field("_closenAnimationButton", &HeartController::_closenAnimationButton)
        .field("_zoomInButton", &HeartController::_zoomInButton)
        .field("_zoomOutButton", &HeartController::_zoomOutButton)
        .op("PlayHeartAnim", &HeartController::PlayHeartAnim)
        .op("StopHeartAnim", &HeartController::StopHeartAnim)
        .op("ZoomInAnim", &HeartController::ZoomInAnim)
        .op("ZoomOutAnim", &HeartController::ZoomOutAnim)
        .op("ResetAll", &HeartController::ResetAll);
}

// ---- LungController

void LungController::clearSequences() {
    // Switches off both kinds of label sequence, the scene objects and the Views. They are held by
    // separate components, so clearing one would leave the other on screen.
    _enableDisableObjects->DisableAllObjectsInArray();
    _enableDisableViews->DisableAllObjectsInArray();
}

void LungController::PlayLungAnimation() {
    // The video and the model exclude each other. Coming from PlayVideo(), the screen has to go,
    // the video has to stop and the model has to return before its exploded state can be seen.
    tv->setActive(false);
    showButton(_openAnimationButton, false);
    showButton(_closenAnimationButton, true);
    // PlayVideo() deactivates the model, so it is activated again before the animator is asked to
    // play.
    lungModel->setActive(true);
    lungVideo->Stop();
    _lungAnimator->Play("LungsExploded");
    showView(_lungsLabel, true);
}

// Joins the lungs again. The sequences are cleared along with the main label, because a sequence
// opened while the lungs were apart would otherwise stay visible over the joined model.
void LungController::StopLungAnimation() {
    tv->setActive(false);
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
    clearSequences();
    _lungAnimator->Play("LungsJoin");
    showView(_lungsLabel, false);
}

// Switches from the model to the video. The open button is shown so that PlayLungAnimation() can
// lead back to the model, and everything that labels the hidden model is removed with it.
void LungController::PlayVideo() {
    tv->setActive(true);
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
    lungModel->setActive(false);
    lungVideo->Play();
    showView(_lungsLabel, false);
    clearSequences();
    // Stopped so that it does not sound over the video. No other method of this controller touches
    // this source, so leaving the video does not start it again.
    mainAudioSource->Stop();
}

// Goes back to the joined model without screen, labels or sequences, whichever of the three modes
// was active. Unlike the heart's reset it switches no double tap or image target View.
void LungController::ResetAll() {
    _lungAnimator->Play("Lungs Animation");
    _interchangeAudioClip->ChangeToDefaultAudioClip();
    clearSequences();
    tv->setActive(false);
    lungModel->setActive(true);
    showView(_lungsLabel, false);
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
}

// clearSequences() is left out of the operations: it is a private step shared by
// StopLungAnimation(), PlayVideo() and ResetAll().
void LungController::describe(TypeBuilder<LungController>& t) {
    using L = LungController;
    t.field("mainAudioSource", &L::mainAudioSource)
        .field("_lungAnimator", &L::_lungAnimator)
        .field("_interchangeAudioClip", &L::_interchangeAudioClip)
        .field("_enableDisableObjects", &L::_enableDisableObjects)
        .field("_enableDisableViews", &L::_enableDisableViews)
        .field("lungVideo", &L::lungVideo)
        .field("tv", &L::tv)
        .field("lungModel", &L::lungModel)
        .field("_lungsLabel", &L::_lungsLabel)
        .field("_openAnimationButton", &L::_openAnimationButton)
        .field("_closenAnimationButton", &L::_closenAnimationButton)
        .field("_pinchToScale", &L::_pinchToScale)
        .field("_dragToTurn", &L::_dragToTurn)
        .field("_resetModelObject", &L::_resetModelObject)
        .op("PlayLungAnimation", &L::PlayLungAnimation)
        .op("StopLungAnimation", &L::StopLungAnimation)
        .op("PlayVideo", &L::PlayVideo)
        .op("ResetAll", &L::ResetAll);
}

// ---- DigestiveController

void DigestiveController::onFirstFrame() {
    // The mover starts hidden and the process labels idle, so nothing of the process shows until
    // ShowProcess() is called.
    pathMover->sceneObject().setActive(false);
    _labelProcess->Play("DigestionProcessIdle");
}

// Starts the digestive animation with its text and takes down the process view if it was running,
// since the two are alternatives.
void DigestiveController::PlayAnimation() {
    _digestiveAnimator->Play("Digestive");
    _digestiveTextAnimator->Play("Text Anim");
    showButton(_openAnimationButton, false);
    showButton(_closenAnimationButton, true);
    // The mover goes back to its start before it is hidden, so the next ShowProcess() does not
    // begin with it part of the way along its path.
    pathMover->ResetToStart();
    pathMover->sceneObject().setActive(false);
    _labelProcess->Play("DigestionProcessIdle");
}

// Puts both animators in the state this controller uses for rest and clears the process view too,
// so it ends either display.
void DigestiveController::StopAnimation() {
    _digestiveAnimator->Play("New State");
    _digestiveTextAnimator->Play("New State");
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
    pathMover->ResetToStart();
    pathMover->sceneObject().setActive(false);
    _labelProcess->Play("DigestionProcessIdle");
}

// Shows the process in place of the plain animation: the process labels run while both digestive
// animators go to rest. The open button is offered again because PlayAnimation() is the way back.
void DigestiveController::ShowProcess() {
    _labelProcess->Play("DigestionProcess");
    _digestiveAnimator->Play("New State");
    _digestiveTextAnimator->Play("New State");
    // Activated before it is told to move, because every other method here leaves the mover's
    // object inactive.
    pathMover->sceneObject().setActive(true);
    pathMover->StartMoving();
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
}

// Does the work of StopAnimation() and then leaves the lesson itself: default narration clip,
// image target View hidden, double tap View shown.
void DigestiveController::ResetAll() {
    _digestiveAnimator->Play("New State");
    _digestiveTextAnimator->Play("New State");
    pathMover->ResetToStart();
    pathMover->sceneObject().setActive(false);
    _labelProcess->Play("DigestionProcessIdle");
    _interchangeAudioClip->ChangeToDefaultAudioClip();
    showView(_imageTargetView, false);
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
    showView(_doubleTapView, true);
}

// onFirstFrame() is not registered as an operation; it overrides a Behaviour hook and is not meant
// for a button.
void DigestiveController::describe(TypeBuilder<DigestiveController>& t) {
    t.field("_digestiveAnimator", &DigestiveController::_digestiveAnimator)
        .field("_digestiveTextAnimator", &DigestiveController::_digestiveTextAnimator)
        .field("_labelProcess", &DigestiveController::_labelProcess)
        .field("pathMover", &DigestiveController::pathMover)
        .field("_interchangeAudioClip", &DigestiveController::_interchangeAudioClip)
        .field("_doubleTapView", &DigestiveController::_doubleTapView)
        .field("_imageTargetView", &DigestiveController::_imageTargetView)
        .field("_openAnimationButton", &DigestiveController::_openAnimationButton)
        .field("_closenAnimationButton", &DigestiveController::_closenAnimationButton)
        .op("PlayAnimation", &DigestiveController::PlayAnimation)
        .op("StopAnimation", &DigestiveController::StopAnimation)
        .op("ShowProcess", &DigestiveController::ShowProcess)
        .op("ResetAll", &DigestiveController::ResetAll);
}

// ---- SkeletonController

void SkeletonController::OpenLabels() {
    // Opening only shows the main label and swaps the buttons. The objects of the label sequences
    // stay as they are, since CloseLabels() and ResetAll() have already switched them off.
    showView(_skeletonLabel, true);
    showButton(_openAnimationButton, false);
    showButton(_closenAnimationButton, true);
}

// Hiding the main label does not by itself switch off the sequence objects, so they are disabled
// separately.
void SkeletonController::CloseLabels() {
    showView(_skeletonLabel, false);
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
    _enableDisableObjects->DisableAllObjectsInArray();
}

// The same end state as CloseLabels(), plus the default narration clip. There is no animator to
// rewind and no double tap View to bring back.
void SkeletonController::ResetAll() {
    _interchangeAudioClip->ChangeToDefaultAudioClip();
    _enableDisableObjects->DisableAllObjectsInArray();
    showView(_skeletonLabel, false);
    showButton(_openAnimationButton, true);
    showButton(_closenAnimationButton, false);
}

// This controller has the smallest set of references, as it works through one label View, one
// button pair and the sequence objects.
void SkeletonController::describe(TypeBuilder<SkeletonController>& t) {
    t.field("_interchangeAudioClip", &SkeletonController::_interchangeAudioClip)
        .field("_enableDisableObjects", &SkeletonController::_enableDisableObjects)
        .field("_skeletonLabel", &SkeletonController::_skeletonLabel)
        .field("_openAnimationButton", &SkeletonController::_openAnimationButton)
        .field("_closenAnimationButton", &SkeletonController::_closenAnimationButton)
        .op("OpenLabels", &SkeletonController::OpenLabels)
        .op("CloseLabels", &SkeletonController::CloseLabels)
        .op("ResetAll", &SkeletonController::ResetAll);
}

// ---- UrinarySystemController

void UrinarySystemController::OpenUrinarySystem() {
    // Model and text run on separate animators, so both must be started here and both put to rest
    // by each method that leaves this state.
    _urinaryAnimator->Play("Urinary Rotate");
    _urinaryTextAnimator->Play("Text Anim");
    showView(_urinaryLabel, true);
    showButton(_openUrinaryAnimationButton, false);
    showButton(_closeUrinaryAnimationButton, true);
}

// "New State" is the state that this controller plays for rest on both animators.
void UrinarySystemController::CloseUrinarySystem() {
    _urinaryAnimator->Play("New State");
    _urinaryTextAnimator->Play("New State");
    showView(_urinaryLabel, false);
    showButton(_openUrinaryAnimationButton, true);
    showButton(_closeUrinaryAnimationButton, false);
}

// Swaps the whole system for the kidney model and its own View. The urinary labels and buttons are
// closed on the way, so that ZoomOutKidney() returns to a closed system even if the labels were
// open before.
void UrinarySystemController::ZoomInKidney() {
    _urinaryAnimator->Play("New State");
    _urinaryTextAnimator->Play("New State");
    urinarySystemModel->setActive(false);
    kidneyModel->setActive(true);
    showView(_zoomKidneyView, true);
    showView(_imageTargetView, false);
    showView(_urinaryLabel, false);
    showButton(_openUrinaryAnimationButton, true);
    showButton(_closeUrinaryAnimationButton, false);
}

// The reverse swap, which also closes everything that can be open on the kidney: its label, its
// sequence objects and its button pair. ZoomInKidney() does not set these, so it relies on this
// method to find them closed on the next visit.
void UrinarySystemController::ZoomOutKidney() {
    _urinaryAnimator->Play("New State");
    _urinaryTextAnimator->Play("New State");
    urinarySystemModel->setActive(true);
    kidneyModel->setActive(false);
    showView(_imageTargetView, true);
    showView(_zoomKidneyView, false);
    showView(_kidneyLabel, false);
    _enableDisableObjectsKidney->DisableAllObjectsInArray();
    showButton(_openUrinaryAnimationButton, true);
    showButton(_closeUrinaryAnimationButton, false);
    showButton(_openKidneyAnimationButton, true);
    showButton(_closeKidneyAnimationButton, false);
}

// Closes the urinary labels, clears the sequence objects of both kidney and nephron, and exchanges
// the image target View for the double tap View.
void UrinarySystemController::ResetAll() {
    showView(_imageTargetView, false);
    _urinaryAnimator->Play("New State");
    _urinaryTextAnimator->Play("New State");
    _interchangeAudioClip->ChangeToDefaultAudioClip();
    _enableDisableObjectsKidney->DisableAllObjectsInArray();
    _enableDisableObjectsNephron->DisableAllObjectsInArray();
    showView(_urinaryLabel, false);
    showButton(_openUrinaryAnimationButton, true);
    showButton(_closeUrinaryAnimationButton, false);
    showView(_doubleTapView, true);
}

// Fields fall into three groups, the whole system, the kidney and the nephron, each with its own
// model, Views and buttons.
void UrinarySystemController::describe(TypeBuilder<UrinarySystemController>& t) {
    using U = UrinarySystemController;
    t.field("urinarySystemModel", &U::urinarySystemModel)
        .field("_urinaryAnimator", &U::_urinaryAnimator)
        .field("_urinaryTextAnimator", &U::_urinaryTextAnimator)
        .field("_interchangeAudioClip", &U::_interchangeAudioClip)
        .field("_urinaryLabel", &U::_urinaryLabel)
        .field("_doubleTapView", &U::_doubleTapView)
        .field("_imageTargetView", &U::_imageTargetView)
        .field("_openUrinaryAnimationButton", &U::_openUrinaryAnimationButton)
        .field("_closeUrinaryAnimationButton", &U::_closeUrinaryAnimationButton)
        .field("kidneyModel", &U::kidneyModel)
        .field("_kidneyLabel", &U::_kidneyLabel)
        .field("_zoomKidneyView", &U::_zoomKidneyView)
        .field("_enableDisableObjectsKidney", &U::_enableDisableObjectsKidney)
        .field("_openKidneyAnimationButton", &U::_openKidneyAnimationButton)
        .field("_closeKidneyAnimationButton", &U::_closeKidneyAnimationButton)
        .field("nephronModel", &U::nephronModel)
        .field("_zoomNephronView", &U::_zoomNephronView)
        .field("_enableDisableObjectsNephron", &U::_enableDisableObjectsNephron)
        .field("_openNephronAnimationButton", &U::_openNephronAnimationButton)
        .field("_closeNephronAnimationButton", &U::_closeNephronAnimationButton)
        .op("OpenUrinarySystem", &U::OpenUrinarySystem)
        .op("CloseUrinarySystem", &U::CloseUrinarySystem)
        .op("ZoomInKidney", &U::ZoomInKidney)
        .op("ZoomOutKidney", &U::ZoomOutKidney)
        .op("ResetAll", &U::ResetAll);
}

// ---- AnimatorFix, actions

void AnimatorFix::playClip(std::size_t index) {
    // Clip numbers are 0 for the first frame, 1 for expand and 2 for join. With only two clips,
    // JoinKidney() asks for 2, and 2 >= 2 ends in the log entry while the current animation is
    // left alone.
    if (index >= animClip.size()) {
        // Three clips are a condition on the scene; say which one is missing rather than crash.
        logError("AnimatorFix on \"" + sceneObject().path() + "\" has no clip " + std::to_string(index) + " (it needs three)");
        return;
    }
    // The clip has to be assigned first, because Play() is called without naming one.
    anim->clip = animClip[index];
    anim->Play();
}

// playClip() stays private, so bindings reach only the expand and join clips and cannot pass an
// index of their own.
void AnimatorFix::describe(TypeBuilder<AnimatorFix>& t) {
    t.field("anim", &AnimatorFix::anim)
        .field("animClip", &AnimatorFix::animClip)
        .op("ExpandKidney", &AnimatorFix::ExpandKidney)
        .op("JoinKidney", &AnimatorFix::JoinKidney);
}

// Here the clips are chosen by name in the header, so no clip list is registered, only the
// animation component.
void actions::describe(TypeBuilder<actions>& t) {
    t.field("anim", &actions::anim).op("BButt_expand", &actions::BButt_expand).op("BButt_join", &actions::BButt_join);
}

}  // namespace zk
