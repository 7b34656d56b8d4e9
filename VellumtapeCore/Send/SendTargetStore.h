#pragma once

#include "VellumtapeCore/Config/Preferences.h"
#include "VellumtapeCore/Send/SendTargets.h"

#include <QList>
#include <QStringList>

#include <functional>

namespace vt {

// The send targets kept in the user preferences: prompts, workflows and the keys ticked
// for the user and for the attendees. Seeds the default prompts on first use and replaces
// the earlier generation of them once. Caches nothing.
class SendTargetStore {
public:
    static constexpr int currentGeneration = 2;

    using URLRule = std::function<bool(const QString&)>;

    // `workflowAllowed` empty: WorkflowURLRule::isAllowed.
    explicit SendTargetStore(Preferences& defaults, URLRule workflowAllowed = {});

    // The workflow URL rule of this store (ticked workflows it refuses are never returned).
    bool isWorkflowAllowed(const QString& url) const { return workflowAllowed_(url); }
    const URLRule& workflowRule() const { return workflowAllowed_; }

    QList<SendPrompt> prompts() const;
    QList<SendWorkflow> workflows() const;
    SendTargetKeys checked() const;
    SendTargetKeys attendeeChecked() const;

    void save(const QList<SendPrompt>& prompts) const;
    void save(const QList<SendWorkflow>& workflows) const;
    void saveChecked(const SendTargetKeys& keys) const;
    void saveAttendeeChecked(const SendTargetKeys& keys) const;

    static const QList<SendPrompt>& defaultPrompts();
    static QStringList legacyDefaultBodies();

private:
    void seedIfNeeded() const;
    void migrateToGeneration2IfNeeded() const;
    std::optional<QList<SendPrompt>> readPrompts() const;
    std::optional<QList<SendWorkflow>> readWorkflows() const;
    void writeKeys(const QString& key, const SendTargetKeys& keys,
                   Preferences::Change change = Preferences::Change::user) const;
    QStringList readTexts(const QString& key) const;
    SendTargetKeys pruned(const SendTargetKeys& keys) const;

    Preferences& defaults_;
    URLRule workflowAllowed_;
};

} // namespace vt
