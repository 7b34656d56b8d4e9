#pragma once

#include <QString>

namespace vt {

// The texts of the workflow template guide: what a workflow's webhook receives and what
// the example workflow derives from it.
struct WorkflowTemplate {
    static constexpr const char* resourceName = "n8n-workflow-example.json";
    static constexpr const char* placeholder = "__WEBHOOK_PATH__";

    static QString exampleInput();
    static QString variablesTable();
    // A sample address of the organisation's account domain.
    static QString sampleEmail();
};

} // namespace vt
