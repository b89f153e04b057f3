#pragma once

#include "core/container/container_controller.h"
#include "features/entries/entry_editor.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace rododav {

class Container;
class DialogOpener;
class RododavApi;
class SessionControl;
class ToastNotifier;
class WeekEntries;

// The actions of "This Week": the pencil and the bin ask on the window's
// dialog host, then send the change; the result is a toast, and the week
// (and every figure of the person) follows the change.
//
// QML sets `container` (the AppContainer singleton); tests use the second
// constructor.
class WeekEntriesController : public ContainerController {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit WeekEntriesController(QObject* parent = nullptr);
    WeekEntriesController(WeekEntries& week, RododavApi& api, ToastNotifier& toasts, SessionControl& session, DialogOpener& dialogs,
        QObject* parent = nullptr);

    // The pencil and the bin: "Edit Entry" and "Delete Entry?" on the dialog
    // host, then the change when confirmed.
    Q_INVOKABLE void edit(const QString& entryId);
    Q_INVOKABLE void remove(const QString& entryId);
    QCoro::Task<> _openEdit(QString entryId);
    QCoro::Task<> _openDelete(QString entryId);
    // The dialogs' answers: only exactly true goes on.
    Q_INVOKABLE void editEntry(const QString& entryId, const QVariant& dialogResult, const QString& description);
    Q_INVOKABLE void deleteEntry(const QString& entryId, const QVariant& dialogResult);
    QCoro::Task<> _editEntry(QString entryId, QVariant dialogResult, QString description);
    QCoro::Task<> _deleteEntry(QString entryId, QVariant dialogResult);

signals:
    void actionFinished();

private:
    void attach(Container* container) override;
    void attach(WeekEntries* week, RododavApi* api, ToastNotifier* toasts, SessionControl* session, DialogOpener* dialogs);
    QString descriptionOf(const QString& entryId) const;
    EntryEditor editor() const;

    QPointer<Container> m_scope; // the signed-in person's identity scope
    QPointer<WeekEntries> m_week;
    RododavApi* m_api = nullptr;
    ToastNotifier* m_toasts = nullptr;
    SessionControl* m_session = nullptr;
    QPointer<DialogOpener> m_dialogs;
};

} // namespace rododav
