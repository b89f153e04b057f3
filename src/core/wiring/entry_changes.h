#pragma once

#include "core/container/provider.h"

#include <QMetaMethod>
#include <QObject>
#include <QString>

namespace rododav {

// Every change of a time entry made from this app lands here (a stop, a
// manual entry, an edit, a delete), so the figures built from the entries
// (the weekly report, the months, this week's list) know they are stale.
// Changes made elsewhere arrive as live events and replays; the keeper of
// those figures listens to them itself. One per identity scope: a change
// reaches only the figures of the person who made it, and a change that
// lands after that person's scope is gone reaches nobody.
class EntryChanges : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // True when someone keeps figures fresh; a caller without a listener
    // refreshes what it shows itself.
    bool note(const QString& entryId)
    {
        const bool heard = isSignalConnected(QMetaMethod::fromSignal(&EntryChanges::changed));
        emit changed(entryId);
        return heard;
    }

signals:
    void changed(const QString& entryId);
};

extern const Provider<EntryChanges> entryChangesProvider;

} // namespace rododav
