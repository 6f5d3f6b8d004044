#pragma once

// The routines' questions and refusals, as the window's message boxes.

#include "operations/questions.h"
#include "operations/refusal.h"
#include "platform/dialogs.h"

namespace qrv::shell {

// A routine's question, shown as a box.
class BoxQuestions : public ops::Questions {
  public:
    explicit BoxQuestions(platform::Dialogs& dialogs) : dialogs_(dialogs) {}
    bool Confirm(const platform::MessageBox& question) override {
        return dialogs_.Confirmed(question);
    }

  private:
    platform::Dialogs& dialogs_;
};

// The box that tells the window's user why a command did not go ahead: a notice
// ("提示") or an error ("错误"); a damaged archive's names the window's own check.
inline platform::MessageBox RefusalBox(const ops::Refusal& refusal) {
    std::string text = refusal.text;
    if (refusal.suggestsCheck) {
        text += "（可用 编辑 › 检查QRV文件 检查）";
    }
    return refusal.kind == ops::Refusal::Kind::Notice ? platform::NoticeBox(std::move(text))
                                                      : platform::ErrorBox(std::move(text));
}

}  // namespace qrv::shell
