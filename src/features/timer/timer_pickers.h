#pragma once

#include "core/container/async_list_model.h"
#include "core/models/project.h"
#include "core/models/task.h"
#include "core/services/templates/entry_template.h"

#include <QColor>
#include <QString>

#include <memory>

namespace rododav {

// The lists behind the timer screen's pickers and templates bar, each a
// list model over the scope's data source.

// The project picker: "General" (no project) first, then the loaded
// projects. Roles `id`, `name`, `color`.
struct ProjectOption {
    QString id;
    QString name;
    QColor color;
    bool operator==(const ProjectOption&) const = default;
};
using ProjectOptionsModel = AsyncListModel<ProjectOption, Project>;
std::unique_ptr<ProjectOptionsModel> makeProjectOptions();

// The task picker of the selected project: "No task" first. Roles `id`, `title`.
struct TaskOption {
    QString id;
    QString title;
    bool operator==(const TaskOption&) const = default;
};
using TaskOptionsModel = AsyncListModel<TaskOption, Task>;
std::unique_ptr<TaskOptionsModel> makeTaskOptions();

// The saved templates. Roles `id`, `projectName`, `description` ("" without).
using TemplateOptionsModel = AsyncListModel<EntryTemplate>;
std::unique_ptr<TemplateOptionsModel> makeTemplateOptions();

} // namespace rododav
