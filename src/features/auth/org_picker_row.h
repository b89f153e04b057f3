#pragma once

#include <QJsonObject>
#include <QString>

namespace rododav {

// One organisation of the picker, read from the server's object: "_id" else
// "id", "name" else "Unknown", "role" else "userRole". A text or a number is
// taken (a number as its shortest exact text); any other kind counts as
// missing.
struct OrgPickerRow {
    QString id;
    QString name;
    QString role;
    QJsonObject organization; // as the server sent it, for the switch

    static OrgPickerRow from(const QJsonObject& organization);
    // The tile's letter: the first character upper-cased, "?" for no name.
    static QString initialOf(const QString& name);
};

} // namespace rododav
