#pragma once
// The quiz: QuizManager holds one quiz per model (a ModelObject with its QuizItems),
// shows the current question with copies of its answer templates in the answer slots,
// and unlocks the questions one after another; QuizAnswerHandler is the reaction of one
// answer copy to its button.

#include <memory>
#include <string>
#include <vector>

#include "platform/animation.h"
#include "platform/audio_source.h"
#include "platform/behaviour.h"
#include "platform/ui.h"

namespace zk {

class TypeRegistry;

struct QuizItems {
    std::string question;
    Ref<Button> questionButton;
    Ref<Animator> lockAnimation;
    std::string questionString;
    std::shared_ptr<Sprite> questionFooterSprite;
    std::vector<Ref<SceneObject>> answerItems;
    bool isAnswered = false;
};

struct ModelObject {
    std::string modelName;
    Ref<SceneObject> viewableModel;
    std::vector<QuizItems> quizItems;
};

class QuizManager : public Behaviour {
public:
    Ref<AudioSource> mainQuizAudio;
    std::shared_ptr<AudioClip> correctSound;
    std::shared_ptr<AudioClip> wrongSound;
    std::shared_ptr<Sprite> correctSpriteIcon;
    std::shared_ptr<Sprite> wrongSpriteIcon;
    Ref<View> quizView;
    Ref<SceneObject> resetQuestionButton;
    Ref<Text> questionText;
    Ref<Image> questionImageFooter;
    bool isRandomSort = false;
    std::vector<Ref<SceneObject>> answerParentHolder;
    std::vector<ModelObject> modelObject;
    int currentQuestionIndex = 0;
    int currentQuestionModelObject = 0;

    void OpenQuiz(int itemNumber);
    void GenerateQuestion();
    void NextQuestion();
    bool IsQuizAnswered(int questionNo);
    void ResetQuestion();

    void onCreate() override;
    void onFirstFrame() override;
    static void describe(TypeBuilder<QuizManager>& t);

private:
    Routine ClearAnswers();
    ModelObject& currentModel();
    QuizItems& currentQuestion();
    static void lock(QuizItems& item);
    static void unlockButton(QuizItems& item, bool interactable);

    // Where each model's quiz has got to: `currentQuestionIndex` is the current model's entry,
    // kept here while another model's quiz is open.
    std::vector<int> questionIndexOfModel_;
};

class QuizAnswerHandler : public Behaviour {
public:
    Ref<Image> answerStatusIcon;
    Ref<Animator> animatorStatus;
    int answerForQuestionNo = 0;
    bool isAnswerCorrect = false;
    Ref<Button> button;

    void OnClickAnswer();
    void onFirstFrame() override;
    static void describe(TypeBuilder<QuizAnswerHandler>& t);
};

void register_quiz(TypeRegistry& registry);

}  // namespace zk
