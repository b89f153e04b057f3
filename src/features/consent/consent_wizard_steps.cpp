/*
 * Holds the fixed text of the consent wizard's five pages, built once on first call and returned
 * by reference for the controller to index by step. The list order is the index used for the
 * wizard's choices, so reordering entries changes which choice each page sets. The controller
 * requires the choice at index 4 before completing, and that is this list's last page.
 */
#include "features/consent/consent_wizard_steps.h"

namespace rododav {

namespace {
    // Where queued evidence lives: the database folder is owner-only, and the
    // sync service deletes a row once it has been delivered.
    const QString kStorageTruth = QStringLiteral(
        "Encrypted in transit (TLS). Anything waiting to be sent stays in this app's private folder on this computer and is "
        "deleted once it has been sent.");
} // namespace

const QList<ConsentWizardStep>& consentWizardSteps()
{
    // A function-local static is initialized once, thread-safely, on first use; each entry lists
    // title, short title, icon name, description, points and the required flag in the struct's
    // field order.
    static const QList<ConsentWizardStep> steps {
        { QStringLiteral("Screenshot Capture"), QStringLiteral("Screenshots"), QStringLiteral("screenshot_monitor"),
            QStringLiteral("Your organization may capture periodic screenshots during active work sessions. Screenshots are used to "
                           "verify work activity and may be visible to your team administrator."),
            { QStringLiteral("Screenshots are taken at configurable intervals"),
                QStringLiteral("A privacy blur option may be enabled by your admin"),
                QStringLiteral("Captures happen only while your timer runs; the tray icon shows when it does."), kStorageTruth },
            false },
        { QStringLiteral("Activity Tracking"), QStringLiteral("Activity"), QStringLiteral("keyboard"),
            QStringLiteral("Track keyboard, mouse, and application activity to measure productivity levels. No actual keystrokes or "
                           "personal data are recorded \u2014 only aggregate activity counts."),
            { QStringLiteral("Counts keystrokes and mouse clicks (not content)"),
                QStringLiteral("Tracks active application names and window titles"),
                QStringLiteral("Calculates activity percentage per interval"),
                QStringLiteral("No screen content or personal text is captured") },
            false },
        { QStringLiteral("Idle Detection"), QStringLiteral("Idle Detection"), QStringLiteral("timer_off"),
            QStringLiteral("Detect when you're away from the computer and optionally auto-pause or prompt you about idle time. This "
                           "helps ensure accurate time tracking."),
            { QStringLiteral("Monitors system idle time (no input activity)"),
                QStringLiteral("Configurable idle threshold (default: 5 minutes)"),
                QStringLiteral("Can auto-pause timer or send a notification"),
                QStringLiteral("Idle time can be kept, discarded, or deducted") },
            false },
        { QStringLiteral("Webcam Verification"), QStringLiteral("Webcam"), QStringLiteral("photo_camera"),
            QStringLiteral("Periodic identity verification using your webcam to confirm the person tracking time matches the account "
                           "holder. This is optional and can be skipped when prompted."),
            { QStringLiteral("Random verification prompts during work sessions"),
                QStringLiteral("Single photo capture \u2014 no continuous recording"),
                QStringLiteral("You can skip verification with a reason"),
                QStringLiteral("Photos are reviewed only by authorized admins") },
            false },
        { QStringLiteral("Data Usage & Privacy"), QStringLiteral("Data Usage"), QStringLiteral("storage"),
            QStringLiteral("All collected data is used solely for time tracking and productivity analysis within your organization. "
                           "Data is encrypted, stored securely, and never shared with third parties."),
            { kStorageTruth, QStringLiteral("Only authorized admins can access your data"),
                QStringLiteral("Data retention follows your organization's policy"),
                QStringLiteral("You can request data deletion at any time") },
            true },
    };
    return steps;
}

} // namespace rododav
