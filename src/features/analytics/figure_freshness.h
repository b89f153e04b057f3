#pragma once

#include "core/container/provider.h"
#include "core/util/clock.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

namespace rododav {

class Container;

// Keeps the figures built from the entries true for the whole sign-in: the
// weekly report (the analytics tab and "This Week" on the timer), the
// dashboard (the analytics tab), the months (the calendar) and this week's
// entries (their page). Every change of an entry — made here (EntryChanges),
// replayed from the offline queue, or announced by the server's live events —
// marks them stale; a figure on screen is fetched again at once (keeping
// the old figures while it loads), one off screen when it is next shown.
// Nothing is fetched again without a change. A change this app made and the
// server's live event of it (which may come before the answer) are one
// change, counted once whichever arrives first.
// One per identity scope, over that scope's figures: it goes with the scope,
// so no mark or fetch of one person reaches another's.
class FigureFreshness : public QObject {
    Q_OBJECT

public:
    enum Figure { weeklyReport = 1, dashboard = 2, months = 4, weekEntries = 8 };

    // `scope`: the identity scope whose figures it keeps.
    explicit FigureFreshness(Container& scope, Clock clock = {}, QObject* parent = nullptr);

    // One change of the entry `entryId`: made here, or `fromEvent`, told by
    // a live event. The other side of a change counted in the last 30 s is
    // the same change.
    void entryChanged(const QString& entryId, bool fromEvent = false);

    int staleFigures() const { return m_stale; }
    // The figures on screen now (from the route and the tab).
    int shownFigures() const;

private:
    void followScreen();
    void refresh(int figures);

    QPointer<Container> m_container;
    Clock m_clock;
    int m_stale = 0;
    struct Recent {
        qint64 atMs = 0;
        bool fromEvent = false;
    };
    QHash<QString, Recent> m_recent; // entry id → its last change counted, not yet matched by its other side
};

// Of the identity scope; the app creates it with every scope (and tests
// read it) so it listens from the sign-in on.
extern const Provider<FigureFreshness> figureFreshnessProvider;

} // namespace rododav
