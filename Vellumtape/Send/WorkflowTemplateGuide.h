#pragma once

#include <QDialog>

class QPushButton;

namespace vt {

// How to build a workflow the send can call: copies the example workflow (with a fresh
// webhook path) to the clipboard, links to the workflow server, and shows what a webhook
// receives and what the example derives from it.
class WorkflowTemplateGuide : public QDialog {
    Q_OBJECT
public:
    explicit WorkflowTemplateGuide(QWidget* parent = nullptr);

    QPushButton* copyButton() const { return copy_; }
    bool copied() const { return copied_; }
    void copyExample();

private:
    QPushButton* copy_ = nullptr;
    bool copied_ = false;
};

} // namespace vt
