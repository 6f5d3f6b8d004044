#pragma once

#include <string>

namespace qrv::platform {

enum class BoxIcon { Warning, Question, Error };
enum class BoxButtons { Ok, OkCancel };
enum class BoxAnswer { Ok, Cancel };

// A modal message box: until it is answered no other command can start.
struct MessageBox {
    std::string text;
    std::string caption;
    BoxIcon icon = BoxIcon::Warning;
    BoxButtons buttons = BoxButtons::Ok;
    BoxAnswer defaultAnswer = BoxAnswer::Ok;

    bool operator==(const MessageBox&) const = default;
};

// The program's four kinds of box.
// "提示": a notice, warning icon, OK.
MessageBox NoticeBox(std::string text);
// "提示": a question, OK and Cancel, OK the default.
MessageBox QuestionBox(std::string text);
// "警告": confirms a change, warning icon, OK and Cancel, Cancel the default.
MessageBox ConfirmBox(std::string text);
// "错误": error icon, OK.
MessageBox ErrorBox(std::string text);

// How the routines ask the user. The window shows real boxes; tests script answers.
class Dialogs {
  public:
    virtual ~Dialogs() = default;
    virtual BoxAnswer Show(const MessageBox& box) = 0;

    // Shows a box with OK and Cancel; true when OK was chosen.
    bool Confirmed(const MessageBox& box) { return Show(box) == BoxAnswer::Ok; }
};

}  // namespace qrv::platform
