// A dialog built from one of the program's templates: its controls placed from dialog units,
// addressed by their identifiers, and reporting their commands to the dialog procedure.
#pragma once

#include <QDialog>
#include <functional>
#include <map>
#include <vector>

#include "platform/desktop_services.h"
#include "resources/resource_types.h"

namespace qtdesk {

// A control's text as the user reads it: "&x" shows x (its access key), "&&" shows "&".
QString withoutAccessKeys(const QString& text);

class TemplateDialog : public QDialog {
    Q_OBJECT
  public:
    // Command and notification hooks, set by the owner before the dialog is shown.
    std::function<void(int controlId)> onCommand;
    std::function<void(int controlId, platform::ControlNotification)> onNotification;

    TemplateDialog(const resources::DialogTemplate& dialog, QWidget* parent);

    QWidget* control(int id) const;
    resources::ControlKind kindOf(int id) const;
    const std::map<int, QWidget*>& controls() const { return controls_; }
    // The identifier of the control that has the focus; -1 when none of them has it.
    int focusedControl() const;

    // While the program itself fills a control, what the control reports is not a user's act.
    bool quiet = false;

    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* addControl(const resources::ControlTemplate& control, double unitX, double unitY);
    void giveLabelsTheirControls(const std::vector<QWidget*>& inOrder);

    int cancelId_ = 0;
    std::map<int, QWidget*> controls_;
    std::map<int, resources::ControlKind> kinds_;
};

}  // namespace qtdesk
