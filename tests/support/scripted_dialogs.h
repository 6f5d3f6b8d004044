#pragma once

#include <deque>
#include <ostream>
#include <vector>

#include "operations/questions.h"
#include "platform/dialogs.h"

namespace qrv::platform {

// Shows a box readably in test failures.
inline void PrintTo(const MessageBox& box, std::ostream* out) {
    *out << "[" << box.caption << "] " << box.text << " (icon " << static_cast<int>(box.icon)
         << ", buttons " << static_cast<int>(box.buttons) << ", default "
         << static_cast<int>(box.defaultAnswer) << ")";
}

}  // namespace qrv::platform

namespace qrv::ops {

// Shows a question readably in test failures.
inline void PrintTo(const Question& question, std::ostream* out) {
    *out << QuestionText(question);
}

}  // namespace qrv::ops

namespace qrv::test {

// Answers boxes and questions from one script (OK when the script has run out) and
// records each box shown and each question asked.
class ScriptedDialogs : public platform::Dialogs, public ops::Questions {
  public:
    void Answer(platform::BoxAnswer answer) { answers_.push_back(answer); }

    platform::BoxAnswer Show(const platform::MessageBox& box) override {
        shown_.push_back(box);
        return NextAnswer();
    }

    bool Confirm(const ops::Question& question) override {
        asked_.push_back(question);
        return NextAnswer() == platform::BoxAnswer::Ok;
    }

    const std::vector<platform::MessageBox>& Shown() const { return shown_; }
    const std::vector<ops::Question>& Asked() const { return asked_; }
    void Forget() {
        shown_.clear();
        asked_.clear();
    }

  private:
    platform::BoxAnswer NextAnswer() {
        if (answers_.empty()) {
            return platform::BoxAnswer::Ok;
        }
        const platform::BoxAnswer answer = answers_.front();
        answers_.pop_front();
        return answer;
    }

    std::deque<platform::BoxAnswer> answers_;
    std::vector<platform::MessageBox> shown_;
    std::vector<ops::Question> asked_;
};

}  // namespace qrv::test
