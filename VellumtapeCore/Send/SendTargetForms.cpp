/*
 * Holds the editing state of the prompt and workflow editors apart from the model until commit().
 * opening() copies the item being edited into plain fields, canSave() judges them, and commit()
 * writes them back through SendModel. The commits do not check canSave() themselves, so the caller
 * asks first.
 */
#include "VellumtapeCore/Send/SendTargetForms.h"

#include "VellumtapeCore/Send/SendModel.h"

#include <algorithm>

namespace vt {

PromptForm PromptForm::opening(const std::optional<SendPrompt>& editing) {
    PromptForm form;
    form.editing = editing;
    if (!editing) {
        form.instructions = SendPromptRules::templateText(form.output);
        return form;
    }
    form.name = editing->name;
    form.instructions = editing->instructions;
    // Loading the stored output counts as a change from the initial one.
    form.setOutput(editing->output);
    form.note = editing->note;
    form.split = editing->split;
    form.selfOnly = editing->selfOnly;
    return form;
}

// The swap needs the old output to find the style line it replaces, so output is assigned last.
void PromptForm::setOutput(SendPromptOutput to) {
    instructions = SendPromptRules::swappingStyleLine(instructions, output, to);
    output = to;
}

bool PromptForm::canSave() const { return !name.trimmed().isEmpty() && !instructions.trimmed().isEmpty(); }

// Starts from the model's current list, not from one taken when the form opened, so changes made
// to other prompts meanwhile survive.
void PromptForm::commit(SendModel& send) const {
    QList<SendPrompt> prompts = send.prompts();
    if (!editing) {
        const SendPrompt added{QUuid::createUuid(), name.trimmed(), instructions, output, note.trimmed(), split, selfOnly};
        prompts.append(added);
        send.setPrompts(prompts);
        // Saved before the tick is set, because the store drops ticks whose prompt is not in the
        // stored list. The announcement comes last, when both are in place.
        send.store().save(prompts);
        send.toggle(SendTargetKey::prompt(added.id));
        send.postTargetsChanged();
        return;
    }
    // Found by id, since name and position may have changed while the form was open. Id and
    // position stay as they are, so existing ticks still match.
    const auto it = std::find_if(prompts.begin(), prompts.end(), [this](const SendPrompt& p) { return p.id == editing->id; });
    if (it == prompts.end()) return;
    it->name = name.trimmed();
    it->instructions = instructions;
    it->output = output;
    it->note = note.trimmed();
    it->selfOnly = selfOnly;
    it->split = split;
    send.setPrompts(prompts);
    send.store().save(prompts);
    send.postTargetsChanged();
}

WorkflowForm WorkflowForm::opening(const std::optional<SendWorkflow>& editing) {
    WorkflowForm form;
    form.editing = editing;
    if (editing) {
        form.name = editing->name;
        form.url = editing->url;
    }
    return form;
}

bool WorkflowForm::canSave(const SendModel& send) const {
    return !name.trimmed().isEmpty() && send.isWorkflowAllowed(url.trimmed());
}

// An empty field gives no warning, though canSave() still puts the empty URL to the rule.
bool WorkflowForm::hintWarns(const SendModel& send) const {
    const QString trimmed = url.trimmed();
    return !trimmed.isEmpty() && !send.isWorkflowAllowed(trimmed);
}

QString WorkflowForm::hint(const SendModel& send) const {
    return hintWarns(send) ? WorkflowURLRule::registrationHint(url.trimmed()) : WorkflowURLRule::registrationHint();
}

void WorkflowForm::commit(SendModel& send) const {
    if (editing) send.updateWorkflow(editing->id, name.trimmed(), url.trimmed());
    else send.addWorkflow(name.trimmed(), url.trimmed());
}

QString WorkflowForm::placeholder() {
    return WorkflowURLRule::allowedOrigin() + QStringLiteral("/webhook/…");
}

} // namespace vt
