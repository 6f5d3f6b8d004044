#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace qrv::shell {

// The About window: artwork, icon, program name and version, credits and a link to the
// program's manual. Non-modal; closing only hides it, and it reappears where it was left.
class TOKRightDlg : public QDialog {
    Q_OBJECT

  public:
    // `version` follows the program name in the bold title ("QRV Editor 1.0").
    explicit TOKRightDlg(const QString& version, QWidget* parent = nullptr);

    // Shows the window without blocking, in front and active; centred on the screen the
    // first time, afterwards wherever it was last.
    void ShowAbout();

  public slots:
    void CancelBtnClick();  // hides the window
    void Label3Click();     // opens the manual in the browser

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void CentreOnScreen();

    QLabel* image1_ = nullptr;
    QLabel* image2_ = nullptr;
    QLabel* label1_ = nullptr;
    QLabel* label2_ = nullptr;
    QLabel* label3_ = nullptr;
    QPushButton* cancelBtn_ = nullptr;
    bool placed_ = false;  // set once the first showing has centred the window
};

}  // namespace qrv::shell
