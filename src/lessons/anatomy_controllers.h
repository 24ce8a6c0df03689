#pragma once
// The controllers of the anatomy models: each turns its model's buttons into a fixed
// list of changes (animation states, which button of each pair shows, label Views,
// label sequences, narration). They keep no state of their own.

#include <vector>

#include "lessons/interchange_audio_clip.h"
#include "lessons/reset_model_object.h"
#include "platform/animation.h"
#include "platform/audio_source.h"
#include "platform/behaviour.h"
#include "platform/graphics.h"
#include "platform/ui.h"
#include "platform/video.h"
#include "ui/enable_disable_objects.h"
#include "ui/enable_disable_views.h"

namespace zk {

class HeartController : public Behaviour {
public:
    Ref<Animator> _heartAnimator;
    Ref<InterchangeAudioClip> _interchangeAudioClip;
    Ref<View> _doubleTapView;
    Ref<View> _imageTargetView;
    Ref<Button> _openAnimationButton;
    Ref<Button> _closenAnimationButton;
    Ref<Button> _zoomInButton;
    Ref<Button> _zoomOutButton;

    void PlayHeartAnim();
    void StopHeartAnim();
    void ZoomInAnim();
    void ZoomOutAnim();
    void ResetAll();
    static void describe(TypeBuilder<HeartController>& t);
};

// The lungs switch between the model (exploded with labels, or joined) and a video on a
// screen beside it; the video stops the lesson's main audio.
class LungController : public Behaviour {
public:
    Ref<AudioSource> mainAudioSource;
    Ref<Animator> _lungAnimator;
    Ref<InterchangeAudioClip> _interchangeAudioClip;
    Ref<EnableDisableObjects> _enableDisableObjects;
    Ref<EnableDisableViews> _enableDisableViews;
    Ref<VideoPlayer> lungVideo;
    Ref<SceneObject> tv;
    Ref<SceneObject> lungModel;
    Ref<View> _lungsLabel;
    Ref<Button> _openAnimationButton;
    Ref<Button> _closenAnimationButton;
    // Held for the scene; no operation uses them.
    Ref<SceneObject> _pinchToScale;
    Ref<SceneObject> _dragToTurn;
    Ref<ResetModelObject> _resetModelObject;

    void PlayLungAnimation();
    void StopLungAnimation();
    void PlayVideo();
    void ResetAll();
    static void describe(TypeBuilder<LungController>& t);

private:
    void clearSequences();
};

class DigestiveController : public Behaviour {
public:
    Ref<Animator> _digestiveAnimator;
    Ref<Animator> _digestiveTextAnimator;
    Ref<Animator> _labelProcess;
    Ref<PathMover> pathMover;
    Ref<InterchangeAudioClip> _interchangeAudioClip;
    Ref<View> _doubleTapView;
    Ref<View> _imageTargetView;
    Ref<Button> _openAnimationButton;
    Ref<Button> _closenAnimationButton;

    void PlayAnimation();
    void StopAnimation();
    void ShowProcess();
    void ResetAll();
    void onFirstFrame() override;
    static void describe(TypeBuilder<DigestiveController>& t);
};

class SkeletonController : public Behaviour {
public:
    Ref<InterchangeAudioClip> _interchangeAudioClip;
    Ref<EnableDisableObjects> _enableDisableObjects;
    Ref<View> _skeletonLabel;
    Ref<Button> _openAnimationButton;
    Ref<Button> _closenAnimationButton;

    void OpenLabels();
    void CloseLabels();
    void ResetAll();
    static void describe(TypeBuilder<SkeletonController>& t);
};

class UrinarySystemController : public Behaviour {
public:
    Ref<SceneObject> urinarySystemModel;
    Ref<Animator> _urinaryAnimator;
    Ref<Animator> _urinaryTextAnimator;
    Ref<InterchangeAudioClip> _interchangeAudioClip;
    Ref<View> _urinaryLabel;
    Ref<View> _doubleTapView;
    Ref<View> _imageTargetView;
    Ref<Button> _openUrinaryAnimationButton;
    Ref<Button> _closeUrinaryAnimationButton;
    Ref<SceneObject> kidneyModel;
    Ref<View> _kidneyLabel;
    Ref<View> _zoomKidneyView;
    Ref<EnableDisableObjects> _enableDisableObjectsKidney;
    Ref<Button> _openKidneyAnimationButton;
    Ref<Button> _closeKidneyAnimationButton;
    Ref<SceneObject> nephronModel;
    Ref<View> _zoomNephronView;
    Ref<EnableDisableObjects> _enableDisableObjectsNephron;
    Ref<Button> _openNephronAnimationButton;
    Ref<Button> _closeNephronAnimationButton;

    void OpenUrinarySystem();
    void CloseUrinarySystem();
    void ZoomInKidney();
    void ZoomOutKidney();
    void ResetAll();
    static void describe(TypeBuilder<UrinarySystemController>& t);
};

// Plays the kidney's legacy clips: first clip on the first frame, then expand and join.
class AnimatorFix : public Behaviour {
public:
    Ref<LegacyAnimation> anim;
    std::vector<AnimationClip> animClip;  // first, expand, join

    void ExpandKidney() { playClip(1); }
    void JoinKidney() { playClip(2); }
    void onFirstFrame() override { playClip(0); }
    static void describe(TypeBuilder<AnimatorFix>& t);

private:
    void playClip(std::size_t index);
};

// Plays the clips "idle", "expand" and "join" of an expand/join model.
class actions : public Behaviour {
public:
    Ref<LegacyAnimation> anim;

    void BButt_expand() { anim->Play(std::string("expand")); }
    void BButt_join() { anim->Play(std::string("join")); }
    void onFirstFrame() override { anim->Play(std::string("idle")); }
    static void describe(TypeBuilder<actions>& t);
};

}  // namespace zk
