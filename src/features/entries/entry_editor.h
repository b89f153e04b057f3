#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace rododav {

class Container;
class RododavApi;
class SessionControl;
class ToastNotifier;

// How one list of entries words the outcome of a change: the timer's list
// of today and "This Week" each say it their own way.
struct EntryEditWords {
    QString updated; // the success toast of an edit; empty: none
    QString updateFailed; // followed by the error's text
    QString deleted;
    QString deleteFailed; // followed by the error's text

    static EntryEditWords todayList();
    static EntryEditWords weekList();
};

// The one home of changing and deleting an entry, for every list that
// offers it (the dialogs that ask first stay with each list): the call
// (RododavApi::updateTimeEntry, deleteTimeEntry), the log line and the toast
// of its outcome in the list's words, and the news of the change: the
// person's figures follow it (EntryChanges), a deleted entry the session
// runs ends the session here as if the server had stopped it, and the list
// shows it (onChanged).
//
// A value: each call works on a copy of it, so the list that asked may go
// while the call runs.
class EntryEditor {
public:
    EntryEditWords words;
    RododavApi* api = nullptr;
    ToastNotifier* toasts = nullptr;
    SessionControl* session = nullptr; // may be null
    QPointer<Container> scope; // the identity scope of the person who asked; null: no one hears of the change
    // Set: the toasts show only while it lives (the list is on screen).
    QPointer<QObject> view;
    bool toastsNeedView = false;
    // After a change the server took: what the list does to show it.
    // `heard`: someone keeps the person's figures fresh, this week's list
    // among them.
    std::function<void(bool heard)> onChanged;

    // True when the server took the change. The description is sent as
    // given, also when empty; the project only when there is one.
    QCoro::Task<bool> update(QString entryId, QString description, std::optional<QString> projectId = std::nullopt) const;
    QCoro::Task<bool> remove(QString entryId) const;
};

} // namespace rododav
