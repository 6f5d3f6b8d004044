/*
 * Builds the four standard boxes as plain values: nothing is shown until one is passed to
 * Dialogs::Show. The braces fill MessageBox in field order, and each caption goes through Tr on
 * every call.
 */
#include "platform/dialogs.h"
#include "platform/translate.h"

#include <utility>

namespace qrv::platform {

MessageBox NoticeBox(std::string text) {
    return {std::move(text), Tr("提示"), BoxIcon::Warning, BoxButtons::Ok, BoxAnswer::Ok};
}

MessageBox QuestionBox(std::string text) {
    return {std::move(text), Tr("提示"), BoxIcon::Question, BoxButtons::OkCancel, BoxAnswer::Ok};
}

MessageBox ConfirmBox(std::string text) {
    return {std::move(text), Tr("警告"), BoxIcon::Warning, BoxButtons::OkCancel, BoxAnswer::Cancel};
}

MessageBox ErrorBox(std::string text) {
    return {std::move(text), Tr("错误"), BoxIcon::Error, BoxButtons::Ok, BoxAnswer::Ok};
}

}  // namespace qrv::platform
