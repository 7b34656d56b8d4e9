#pragma once

#include "VellumtapeCore/Send/SendTargets.h"

#include <QString>

#include <optional>

namespace vt {

class SendModel;

// The form of the prompt editor: one field for each part of a prompt but its id. Adding
// starts from the template of the chosen output; editing starts from the prompt as it was.
struct PromptForm {
    std::optional<SendPrompt> editing;
    QString name;
    QString instructions;
    SendPromptOutput output = SendPromptOutput::markdown;
    QString note;
    bool split = false;
    bool selfOnly = false;

    static PromptForm opening(const std::optional<SendPrompt>& editing);
    // The style line of the instructions follows the chosen output.
    void setOutput(SendPromptOutput to);
    bool canSave() const;
    // Adds or edits the prompt on the model, saves the list and announces it. An edited
    // prompt that is no longer listed writes nothing.
    void commit(SendModel& send) const;
};

// The form of the workflow editor: a name and a webhook URL on the workflow server.
struct WorkflowForm {
    std::optional<SendWorkflow> editing;
    QString name;
    QString url;

    static WorkflowForm opening(const std::optional<SendWorkflow>& editing);
    bool canSave(const SendModel& send) const;
    // The registration hint turns red while a typed URL is refused.
    bool hintWarns(const SendModel& send) const;
    // The hint's text: why the typed URL is refused, or which webhooks may be registered.
    QString hint(const SendModel& send) const;
    void commit(SendModel& send) const;
    // The example address shown in the empty URL field.
    static QString placeholder();
};

} // namespace vt
