/*
 * Runs a chain of questions for each model and reacts to clicks on the answers. OpenQuiz picks the
 * model and its saved place, GenerateQuestion fills the text, footer image and answer slots, and a
 * correct click in QuizAnswerHandler calls NextQuestion, which marks the question answered and
 * unlocks the following one. currentQuestionModelObject and currentQuestionIndex together name the
 * current question, so OpenQuiz has to come before GenerateQuestion when the model changes. The
 * answer handlers hold no link to the manager and look it up in the world on each click.
 */
#include "lessons/quiz.h"

#include "lessons/any_comparison_sort.h"
#include "platform/random.h"
#include "platform/registry.h"
#include "platform/world.h"

namespace zk {

// ---- QuizManager

ModelObject& QuizManager::currentModel() { return modelObject.at(static_cast<std::size_t>(currentQuestionModelObject)); }
// Both lookups go through at(), so an index out of range throws std::out_of_range; a negative one
// becomes a huge size_t and throws too. A model without quizItems has no current question to
// return.
QuizItems& QuizManager::currentQuestion() { return currentModel().quizItems.at(static_cast<std::size_t>(currentQuestionIndex)); }

void QuizManager::lock(QuizItems& item) {
    item.lockAnimation->Play("Lock Anim");
    item.questionButton->setEnabled(false);
    item.questionButton->interactable = false;
}

// Also closes a button: GenerateQuestion passes false for the question it has just shown. No
// animation is played here, so NextQuestion plays the unlocking itself.
void QuizManager::unlockButton(QuizItems& item, bool on) {
    item.questionButton->setEnabled(on);
    item.questionButton->interactable = on;
}

void QuizManager::onCreate() { mainQuizAudio = sceneObject().getComponent<AudioSource>(); }

void QuizManager::onFirstFrame() {
    resetQuestionButton->setActive(false);
    // Every model's quiz starts locked at its first question, whatever state the scene gave its buttons.
    questionIndexOfModel_.assign(modelObject.size(), 0);
    for (std::size_t m = 0; m < modelObject.size(); ++m) {
        // The current model is handled after the loop because its open question is
        // currentQuestionIndex, which need not be 0; the others open at their first item.
        if (static_cast<int>(m) == currentQuestionModelObject) continue;
        auto& items = modelObject[m].quizItems;
        for (auto& item : items) lock(item);
        if (!items.empty()) unlockButton(items.front(), true);
    }
    for (auto& item : currentModel().quizItems) lock(item);
    unlockButton(currentQuestion(), true);
    StartRoutine(ClearAnswers());
}

// Does its work before its only suspension. GenerateQuestion relies on that work being done when
// StartRoutine returns: a later clear would wipe the new question's text, and a slot still holding
// its old answer would be passed over by the childCount test.
Routine QuizManager::ClearAnswers() {
    questionText->text.clear();
    questionImageFooter->sprite.reset();
    // An image without a sprite would be drawn as a plain white rectangle.
    questionImageFooter->setEnabled(false);
    for (auto& slot : answerParentHolder) {
        // At once, not at the end of the frame: the slot must count as empty for the caller.
        if (slot->childCount() > 0) world().destroyImmediate(slot->child(0));
    }
    co_await NextFrame{};
}

void QuizManager::OpenQuiz(int itemNumber) {
    quizView->Show(false);
    for (auto& m : modelObject) m.viewableModel->setActive(false);
    modelObject.at(static_cast<std::size_t>(itemNumber)).viewableModel->setActive(true);
    // Each model goes on at its own question: the index reached in one quiz is not another's.
    questionIndexOfModel_.resize(modelObject.size(), 0);
    // Saves the old model's place before the switch. With model 0 at question 2, opening model 1
    // stores 2 in entry 0 and loads entry 1; opening model 0 again brings the 2 back. Reopening
    // the current model writes and reads the same entry, so nothing changes.
    questionIndexOfModel_.at(static_cast<std::size_t>(currentQuestionModelObject)) = currentQuestionIndex;
    currentQuestionModelObject = itemNumber;
    currentQuestionIndex = questionIndexOfModel_[static_cast<std::size_t>(itemNumber)];
}

void QuizManager::GenerateQuestion() {
    StartRoutine(ClearAnswers());
    if (isRandomSort) {
        // Ignores the slots compared: "greater" with probability 1/6, "smaller" otherwise, never equal.
        sortWithAnyComparison(answerParentHolder, [](const Ref<SceneObject>&, const Ref<SceneObject>&) { return 1 - 2 * Random::Range(0, 6); });
    }
    QuizItems& q = currentQuestion();
    // Answers go to slots by position, so there must be at least as many slots as answers, or
    // at(i) throws; spare slots stay empty. With isRandomSort it is the slots that were reordered,
    // not the answers, and their new order carries over to the next question.
    for (std::size_t i = 0; i < q.answerItems.size(); ++i) {
        SceneObject* slot = answerParentHolder.at(i).get();
        if (slot->childCount() == 0) world().instantiate(*q.answerItems[i], slot, false);
    }
    questionText->text = q.questionString;
    questionImageFooter->sprite = q.questionFooterSprite;
    questionImageFooter->setEnabled(q.questionFooterSprite != nullptr);
    unlockButton(q, false);
}

void QuizManager::NextQuestion() {
    currentQuestion().isAnswered = true;
    // With three questions the last index is 2, equal to 3 - 1: the index stays there and the
    // reset button appears. An empty list has already thrown in currentQuestion() above.
    if (currentQuestionIndex == static_cast<int>(currentModel().quizItems.size()) - 1) {
        resetQuestionButton->setActive(true);
        return;
    }
    ++currentQuestionIndex;
    QuizItems& q = currentQuestion();
    unlockButton(q, true);
    q.lockAnimation->Play("Unlock Anim");
}

bool QuizManager::IsQuizAnswered(int questionNo) {
    return currentModel().quizItems.at(static_cast<std::size_t>(questionNo)).isAnswered;
}

void QuizManager::ResetQuestion() {
    StartRoutine(ClearAnswers());
    // Must precede unlockButton, which acts on currentQuestion(). The saved places of the other
    // models are left as they are.
    currentQuestionIndex = 0;
    for (auto& item : currentModel().quizItems) {
        lock(item);
        item.isAnswered = false;
    }
    unlockButton(currentQuestion(), true);
    resetQuestionButton->setActive(false);
}

void QuizManager::describe(TypeBuilder<QuizManager>& t) {
    using Q = QuizManager;
    t.field("mainQuizAudio", &Q::mainQuizAudio)
        .field("correctSound", &Q::correctSound)
        .field("wrongSound", &Q::wrongSound)
        .field("correctSpriteIcon", &Q::correctSpriteIcon)
        .field("wrongSpriteIcon", &Q::wrongSpriteIcon)
        .field("quizView", &Q::quizView)
        .field("resetQuestionButton", &Q::resetQuestionButton)
        .field("questionText", &Q::questionText)
        .field("questionImageFooter", &Q::questionImageFooter)
        .field("isRandomSort", &Q::isRandomSort)
        .field("answerParentHolder", &Q::answerParentHolder)
        .field("modelObject", &Q::modelObject)
        .field("currentQuestionIndex", &Q::currentQuestionIndex)
        .field("currentQuestionModelObject", &Q::currentQuestionModelObject)
        .op("OpenQuiz", &Q::OpenQuiz)
        .op("GenerateQuestion", &Q::GenerateQuestion)
        .op("NextQuestion", &Q::NextQuestion)
        .op("IsQuizAnswered", &Q::IsQuizAnswered)
        .op("ResetQuestion", &Q::ResetQuestion);
}

// ---- QuizAnswerHandler

void QuizAnswerHandler::onFirstFrame() {
    answerStatusIcon->setEnabled(false);
    button = sceneObject().getComponent<Button>();
    button->addListener(guard(std::function<void()>([this] { OnClickAnswer(); })));
}

void QuizAnswerHandler::OnClickAnswer() {
    QuizManager* manager = world().findObjectOfType<QuizManager>();
    if (isAnswerCorrect) {
        answerStatusIcon->sprite = manager->correctSpriteIcon;
        answerStatusIcon->setEnabled(true);
        manager->mainQuizAudio->clip = manager->correctSound;
        animatorStatus->Play("CorrectAnim");
        manager->mainQuizAudio->Play();
        button->interactable = false;
        // Moves on from the manager's own current question; answerForQuestionNo is not consulted
        // for a correct answer.
        manager->NextQuestion();
        return;
    }
    // Once the question is answered, its remaining wrong answers give neither icon nor sound.
    if (manager->IsQuizAnswered(answerForQuestionNo)) return;
    answerStatusIcon->sprite = manager->wrongSpriteIcon;
    answerStatusIcon->setEnabled(true);
    manager->mainQuizAudio->clip = manager->wrongSound;
    animatorStatus->Play("Cross shake");
    manager->mainQuizAudio->Play();
    // Uses up this answer only: the question stays current and its other answers can still be
    // tried.
    button->interactable = false;
}

void QuizAnswerHandler::describe(TypeBuilder<QuizAnswerHandler>& t) {
    t.field("answerStatusIcon", &QuizAnswerHandler::answerStatusIcon)
        .field("animatorStatus", &QuizAnswerHandler::animatorStatus)
        .field("answerForQuestionNo", &QuizAnswerHandler::answerForQuestionNo)
        .field("isAnswerCorrect", &QuizAnswerHandler::isAnswerCorrect)
        .field("button", &QuizAnswerHandler::button)
        .op("OnClickAnswer", &QuizAnswerHandler::OnClickAnswer);
}

void register_quiz(TypeRegistry& r) {
    r.record<QuizItems>("QuizItems")
        .field("question", &QuizItems::question)
        .field("questionButton", &QuizItems::questionButton)
        .field("lockAnimation", &QuizItems::lockAnimation)
        .field("questionString", &QuizItems::questionString)
        .field("questionFooterSprite", &QuizItems::questionFooterSprite)
        .field("answerItems", &QuizItems::answerItems)
        .field("isAnswered", &QuizItems::isAnswered);
    r.record<ModelObject>("ModelObject")
        .field("modelName", &ModelObject::modelName)
        .field("viewableModel", &ModelObject::viewableModel)
        .field("quizItems", &ModelObject::quizItems);
    r.add<QuizManager>("QuizManager");
    r.add<QuizAnswerHandler>("QuizAnswerHandler");
}

}  // namespace zk
