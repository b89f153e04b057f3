#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace rododav {

// One page of the consent wizard: one kind of data and the choice about it.
struct ConsentWizardStep {
    QString title;
    QString shortTitle;
    QString icon; // a TalvoIcon name
    QString description;
    QStringList points;
    bool required = false; // only the data usage acknowledgment must be accepted
};

// The five steps, in order: screenshots, activity, idle detection, webcam,
// data usage. Their texts say only what this app does.
const QList<ConsentWizardStep>& consentWizardSteps();

} // namespace rododav
