/*
 * Builds the three list models the timer screen's pickers and templates bar read from, each with
 * its QML role names and one getter per role. The project and task models also get a function that
 * turns the loaded source list into rows. That function puts a fixed entry with an empty id first,
 * so row 0 stands for no project or no task. The template model gets no such function, and its
 * roles read the templates directly.
 */
#include "features/timer/timer_pickers.h"

#include "core/models/denormalized_project.h"
#include "features/timer/timer_format.h"

namespace rododav {

std::unique_ptr<ProjectOptionsModel> makeProjectOptions()
{
    return std::make_unique<ProjectOptionsModel>(
        QList<ProjectOptionsModel::Role> {
            { "id", [](const ProjectOption& o) { return QVariant(o.id); } },
            { "name", [](const ProjectOption& o) { return QVariant(o.name); } },
            { "color", [](const ProjectOption& o) { return QVariant(o.color); } },
        },
        [](const QList<Project>& projects) {
            // The empty id is what chooseProject treats as clearing the project selection.
            QList<ProjectOption> options { { QString(), noProjectName(), QColor::fromRgba(0xFF737373) } };
            for (const Project& p : projects) {
                // Colour text goes through _parseColor, so a missing or malformed value still
                // yields a colour.
                options << ProjectOption { p.id(), p.name(), timer_format::_parseColor(p.color()) };
            }
            return options;
        });
}

std::unique_ptr<TaskOptionsModel> makeTaskOptions()
{
    return std::make_unique<TaskOptionsModel>(
        QList<TaskOptionsModel::Role> {
            { "id", [](const TaskOption& o) { return QVariant(o.id); } },
            { "title", [](const TaskOption& o) { return QVariant(o.title); } },
        },
        [](const QList<Task>& tasks) {
            QList<TaskOption> options { { QString(), QStringLiteral("No task") } };
            for (const Task& t : tasks) {
                options << TaskOption { t.id(), t.title() };
            }
            return options;
        });
}

std::unique_ptr<TemplateOptionsModel> makeTemplateOptions()
{
    return std::make_unique<TemplateOptionsModel>(QList<TemplateOptionsModel::Role> {
        { "id", [](const EntryTemplate& t) { return QVariant(t.id); } },
        { "projectName", [](const EntryTemplate& t) { return QVariant(t.projectName); } },
        { "description", [](const EntryTemplate& t) { return QVariant(t.description.value_or(QString())); } },
    });
}

} // namespace rododav
