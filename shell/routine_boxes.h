#pragma once

// The routines' questions and refusals, as the window's message boxes.

#include <string>
#include <utility>

#include "operations/questions.h"
#include "operations/refusal.h"
#include "platform/dialogs.h"
#include "platform/translate.h"

namespace qrv::shell {

// The box that asks a routine's question: restoring the backup is asked plainly, OK
// the default; a change that cannot be undone is a warning, Cancel the default.
inline platform::MessageBox QuestionBoxFor(const ops::Question& question) {
    std::string text = ops::QuestionText(question);
    return question.topic == ops::Question::Topic::RestoreBackup
               ? platform::QuestionBox(std::move(text))
               : platform::ConfirmBox(std::move(text));
}

// A routine's question, shown as a box.
class BoxQuestions : public ops::Questions {
  public:
    explicit BoxQuestions(platform::Dialogs& dialogs) : dialogs_(dialogs) {}
    bool Confirm(const ops::Question& question) override {
        return dialogs_.Confirmed(QuestionBoxFor(question));
    }

  private:
    platform::Dialogs& dialogs_;
};

// The box that tells the window's user why a command did not go ahead: a notice
// ("提示") or an error ("错误"); a damaged archive's names the window's own check.
inline platform::MessageBox RefusalBox(const ops::Refusal& refusal) {
    std::string text = refusal.text;
    if (refusal.remedy == ops::Refusal::Remedy::CheckArchive) {
        text += Tr("（可用 编辑 › 检查QRV文件 检查）");
    }
    return refusal.kind == ops::Refusal::Kind::Notice ? platform::NoticeBox(std::move(text))
                                                      : platform::ErrorBox(std::move(text));
}

}  // namespace qrv::shell
